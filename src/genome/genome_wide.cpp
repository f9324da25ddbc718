#include "genome/genome_wide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "base/fatal.h"
#include "base/files.h"
#include "distance/summary.h"
#include "genome/window_run.h"
#include "tree/njtree.h"
#include "tree/partitions.h"

namespace gadrin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives NaN both for a zero denominator and for a quotient that is not finite, so callers never
// see an infinity: ratio(3, 4) is 0.75, ratio(3, 0) is NaN.
double ratio(double numerator, double denominator) {
  if (denominator == 0) return kNaN;
  const double r = numerator / denominator;
  return std::isfinite(r) ? r : kNaN;
}

// Where each population's, pair's and the pooled sample's components lie in
// a block's row. A population (and the pooled sample) holds no_sites, diffs,
// comparisons, then the segregating sites and the differences by number of
// called alleles n = 0 .. classes-1; a pair holds diffs, comparisons and
// Fst's terms (a, b, c for Weir and Cockerham; numerator, denominator and 0
// for Hudson).
struct ComponentLayout {
  // offset is where the group starts in a row; classes is the length of each of its two arrays
  // (segregating, then differences), placed after the three head components.
  struct Group {
    int offset = 0;
    int classes = 0;
  };
  std::vector<Group> populations;  // npop, then the pooled sample
  int pairs_offset = 0;
  int npairs = 0;
  int components = 0;
  // True selects the Weir and Cockerham terms for the pairs' last three slots; false selects
  // Hudson's numerator and denominator.
  bool wc = true;

  static constexpr int kGroupHead = 3;
  // Hudson fills only two of the three Fst slots, so its fifth slot keeps the zero that put_block
  // writes first.
  static constexpr int kPairWidth = 5;

  // k numbers the pairs as (0,1), (0,2) … (1,2) …; Estimator, tree_input and the summaries walk
  // the pairs in this same order.
  [[nodiscard]] int pair(int k) const { return pairs_offset + kPairWidth * k; }
};

// Takes the longer of the two arrays, so the slot reserved for the group holds both of them.
int class_length(const NeutralityClasses& c) {
  return static_cast<int>(std::max(c.segregating.size(), c.diffs.size()));
}

// Each group's class length is the largest over all blocks, so one layout fits every block. Groups
// are packed one after another, then the pairs. Example: npop = 2 with class lengths 5, 5 and 9
// for the pooled sample gives offsets 0, 13 and 26, pairs_offset 47 and 52 components.
ComponentLayout layout_of(const std::vector<WindowCounts>& blocks, int npop, bool wc) {
  ComponentLayout l;
  l.wc = wc;
  l.populations.resize(static_cast<std::size_t>(npop) + 1);
  for (const WindowCounts& b : blocks) {
    for (int p = 0; p < npop; ++p) {
      int& classes = l.populations[static_cast<std::size_t>(p)].classes;
      classes = std::max(classes, class_length(b.populations[static_cast<std::size_t>(p)].classes));
    }
    int& classes = l.populations.back().classes;
    classes = std::max(classes, class_length(b.whole.classes));
  }
  int at = 0;
  for (ComponentLayout::Group& g : l.populations) {
    g.offset = at;
    at += ComponentLayout::kGroupHead + 2 * g.classes;
  }
  l.npairs = npop * (npop - 1) / 2;
  l.pairs_offset = at;
  l.components = at + ComponentLayout::kPairWidth * l.npairs;
  return l;
}

// Writes only as many classes as this block has; the slots beyond them keep the zeros put_block
// filled in, which as counts mean nothing found.
void put_group(const ComponentLayout::Group& g, const PopulationWindow& w, double* row) {
  double* x = row + g.offset;
  x[0] = static_cast<double>(w.no_sites);
  x[1] = static_cast<double>(w.diffs);
  x[2] = static_cast<double>(w.comparisons);
  double* segregating = x + ComponentLayout::kGroupHead;
  double* diffs = segregating + g.classes;
  for (std::size_t n = 0; n < w.classes.segregating.size(); ++n)
    segregating[n] = static_cast<double>(w.classes.segregating[n]);
  for (std::size_t n = 0; n < w.classes.diffs.size(); ++n) diffs[n] = static_cast<double>(w.classes.diffs[n]);
}

void put_block(const ComponentLayout& l, const WindowCounts& b, double* row) {
  // The row is reused for every block, so it is cleared first; otherwise short class arrays and
  // Hudson's unused slot would keep the previous block's values.
  std::fill(row, row + l.components, 0.0);
  const std::size_t npop = b.populations.size();
  for (std::size_t p = 0; p < npop; ++p) put_group(l.populations[p], b.populations[p], row);
  put_group(l.populations.back(), b.whole, row);
  for (int k = 0; k < l.npairs; ++k) {
    const PairWindow& w = b.pairs[static_cast<std::size_t>(k)];
    double* x = row + l.pair(k);
    x[0] = static_cast<double>(w.diffs);
    x[1] = static_cast<double>(w.comparisons);
    if (l.wc) {
      x[2] = w.wc_a;
      x[3] = w.wc_b;
      x[4] = w.wc_c;
    } else {
      x[2] = w.hudson_numerator;
      x[3] = w.hudson_denominator;
    }
  }
}

// pi, theta_W and Tajima's D of one group from its summed components.
struct GroupValues {
  double pi, theta, tajima;
};

// Copies the summed class counts back into integer arrays in the reused `classes`, the form
// raw_watterson_theta and tajima_d_of take. pi comes from the summed diffs over the summed
// comparisons.
GroupValues group_values(const ComponentLayout::Group& g, const double* sums, NeutralityClasses& classes) {
  const double* x = sums + g.offset;
  const double* segregating = x + ComponentLayout::kGroupHead;
  const double* diffs = segregating + g.classes;
  classes.segregating.assign(static_cast<std::size_t>(g.classes), 0);
  classes.diffs.assign(static_cast<std::size_t>(g.classes), 0);
  for (int n = 0; n < g.classes; ++n) {
    classes.segregating[static_cast<std::size_t>(n)] = static_cast<std::int64_t>(segregating[n]);
    classes.diffs[static_cast<std::size_t>(n)] = static_cast<std::int64_t>(diffs[n]);
  }
  GroupValues v;
  v.pi = ratio(x[1], x[2]);
  // theta_W is per site with data; with no such site it is NaN rather than a division by zero.
  v.theta = x[0] > 0 ? ratio(raw_watterson_theta(classes), x[0]) : kNaN;
  v.tajima = tajima_d_of(classes);
  return v;
}

// The statistics of GenomeStatistics from a row of summed components.
class Estimator {
 public:
  Estimator(const ComponentLayout& layout, const GenomeStatistics& index) : l_(layout), index_(index) {}

  // Fills every slot of `out` that index_.count() covers, from one row of sums: the observed
  // totals or one resampled row.
  void operator()(const double* sums, double* out) {
    const int npop = index_.npop;
    pi_.resize(static_cast<std::size_t>(npop));
    for (int p = 0; p < npop; ++p) {
      const GroupValues v = group_values(l_.populations[static_cast<std::size_t>(p)], sums, classes_);
      pi_[static_cast<std::size_t>(p)] = v.pi;
      out[index_.pi(p)] = v.pi;
      out[index_.theta(p)] = v.theta;
      out[index_.tajima(p)] = v.tajima;
    }
    const GroupValues whole = group_values(l_.populations.back(), sums, classes_);
    out[index_.whole_pi()] = whole.pi;
    out[index_.whole_theta()] = whole.theta;
    out[index_.whole_tajima()] = whole.tajima;
    int k = 0;
    for (int p = 0; p < npop; ++p)
      for (int q = p + 1; q < npop; ++q, ++k) {
        const double* x = sums + l_.pair(k);
        const double dxy = ratio(x[0], x[1]);
        out[index_.dxy(k)] = dxy;
        out[index_.da(k)] = dxy - (pi_[static_cast<std::size_t>(p)] + pi_[static_cast<std::size_t>(q)]) / 2.0;
        // Weir and Cockerham: a / (a + b + c), e.g. a = 0.2, b = 0.5, c = 0.3 gives 0.2. Hudson:
        // NaN unless the summed denominator is positive.
        out[index_.fst(k)] = l_.wc ? ratio(x[2], x[2] + x[3] + x[4]) : (x[3] > 0 ? ratio(x[2], x[3]) : kNaN);
      }
  }

 private:
  const ComponentLayout& l_;
  const GenomeStatistics& index_;
  std::vector<double> pi_;
  NeutralityClasses classes_;
};

// The tree input from a set of statistics: da (or dxy) of every pair.
void tree_input(const GenomeStatistics& index, const double* values, bool use_dxy, bool allow_neg,
                DoubleMatrix& input) {
  const int npop = index.npop;
  int k = 0;
  // The diagonal is set here and the matrix is made symmetric, so a reused input matrix needs no
  // clearing.
  for (int p = 0; p < npop; ++p) input[p][p] = 0.0;
  for (int p = 0; p < npop; ++p)
    for (int q = p + 1; q < npop; ++q, ++k) {
      double x = values[use_dxy ? index.dxy(k) : index.da(k)];
      // Only negatives are clamped: NaN fails the comparison and passes through, which is why the
      // callers check the input for non-finite values.
      if (!allow_neg && x < 0.0) x = 0.0;
      input[p][q] = input[q][p] = x;
    }
}

// Checks only the two gzip magic bytes. A file that cannot be opened, or is shorter than two
// bytes, is reported as plain VCF.
std::string format_of(const std::string& path, bool bcf) {
  if (bcf) return "BCF";
  FilePtr f(std::fopen(path.c_str(), "rb"));
  unsigned char magic[4] = {0, 0, 0, 0};
  const std::size_t n = f ? std::fread(magic, 1, sizeof magic, f.get()) : 0;
  if (n >= 2 && magic[0] == 0x1f && magic[1] == 0x8b) return "VCF, gzip-compressed";
  return "VCF";
}

// Used only in the fewer-than-two-blocks error, which is reached only with resampling on, so any
// value other than jackknife names the bootstrap.
const char* resampling_option(const GenomeRequest& r) {
  return r.resampling == Resampling::jackknife ? "--jackknife" : "-b (block bootstrap)";
}

}  // namespace

GenomeWide genome_wide(const std::string& vcf, const std::string& popmap, const GenomeRequest& request,
                       std::vector<std::string>& warnings) {
  GenomeWide g;
  // Building the run reads the sample map, which gives the layout and members that `started`
  // receives before any site is read.
  VcfWindowRun run(vcf, popmap, request.windows, warnings);
  g.layout = run.layout();
  g.members = run.members();
  if (request.started) request.started(g.layout);
  const int npop = static_cast<int>(g.layout.populations.size());
  g.block = request.block;
  g.resampling = request.resampling;
  // Replicates are kept only for the bootstrap; with the jackknife, the block count plays that
  // part in genome_errors.
  g.replicates = request.resampling == Resampling::bootstrap ? request.replicates : 0;
  g.seed = request.seed;
  g.index.npop = npop;
  g.total.reset(npop);

  // The blocks, each kept as its window counts until the layout of the
  // components is known.
  std::vector<WindowCounts> blocks;
  const WindowSink take_block = [&](const Window& w) {
    // Blocks without a site are dropped here, so g.blocks, the table's rows and the totals count
    // only blocks with data.
    if (w.counts->sites == 0) return;
    blocks.push_back(*w.counts);
    g.total.add(*w.counts);
  };
  const bool wc = request.windows.fst == FstEstimator::wc;
  const SiteTermsRequest terms{wc, !wc};
  const WindowOptions& o = request.windows;
  // Fixed adjacent windows of the block size whose Fst terms are computed
  // serve as the blocks themselves.
  const bool windows_are_blocks = request.window_sink && o.bed.empty() && o.window == request.block &&
                                  (o.step == 0 || o.step == o.window) &&
                                  std::find(o.stats.begin(), o.stats.end(), "fst") != o.stats.end();
  std::int64_t windows = 0;
  if (windows_are_blocks) {
    run.run(
        [&](const Window& w) {
          ++windows;
          request.window_sink(w);
          take_block(w);
        },
        {}, warnings, request.others);
  } else {
    // Without a window sink, `counted` stays empty and `windows` stays 0.
    WindowSink counted;
    if (request.window_sink)
      counted = [&](const Window& w) {
        ++windows;
        request.window_sink(w);
      };
    run.run(counted, {VcfWindowRun::BlockPass{request.block, terms, take_block}}, warnings, request.others);
  }

  GenomeReading& r = g.reading;
  r.format = format_of(vcf, run.reader().is_bcf());
  r.samples_in_file = static_cast<std::int64_t>(run.reader().samples().size());
  std::int64_t mapped = 0;
  for (const int m : g.members) mapped += m;
  r.samples_left_out = r.samples_in_file - mapped;
  r.sites_used = run.used_sites();
  // Sites used minus sites where the pooled sample has data.
  r.sites_without_calls = g.total.sites - g.total.whole.no_sites;
  r.skipped = run.skipped();
  r.chromosomes = run.chromosomes();
  r.windows = windows;

  g.blocks = static_cast<int>(blocks.size());
  // These fatal() calls stop the run here. Resampling needs at least two blocks, since both
  // methods vary which blocks enter the sums.
  if (g.blocks == 0) fatal(stderr, "%s: no site used: nothing to analyse\n", vcf.c_str());
  if (request.resampling != Resampling::none && g.blocks < 2)
    fatal(stderr,
          "%s: %s needs 2 blocks or more with data; the sites used fill %d block%s of %lld bases (a "
          "smaller --block makes more)\n",
          vcf.c_str(), resampling_option(request), g.blocks, g.blocks == 1 ? "" : "s",
          static_cast<long long>(request.block));

  const ComponentLayout layout = layout_of(blocks, npop, wc);
  BlockTable table;
  table.components = layout.components;
  std::vector<double> row(static_cast<std::size_t>(layout.components));
  // Each block becomes one row weighted by its site count. Its counts are released as it is
  // packed, and the vector is freed afterwards, so the window counts and the table do not both
  // stay whole in memory.
  for (WindowCounts& b : blocks) {
    put_block(layout, b, row.data());
    table.add(row.data(), static_cast<double>(b.sites));
    b = WindowCounts{};
  }
  blocks.clear();
  blocks.shrink_to_fit();

  const int count = g.index.count();
  Estimator estimator(layout, g.index);
  const BlockEstimator estimate = [&](const double* sums, double* out) { estimator(sums, out); };
  // Everything starts as NaN, so without resampling the errors stay NaN, and so do the values if
  // the layout has no components.
  g.values.assign(static_cast<std::size_t>(count), kNaN);
  g.errors.assign(static_cast<std::size_t>(count), kNaN);
  if (layout.components > 0 && g.blocks > 0) {
    const std::vector<double> totals = block_totals(table);
    estimate(totals.data(), g.values.data());
  }

  // A tree needs three populations or more. The first non-finite pair input drops it with one
  // warning; the loop conditions on g.trees stop the scan there.
  if (npop >= 3) {
    g.trees = make_run_trees(npop);
    RunTrees& t = *g.trees;
    tree_input(g.index, g.values.data(), request.use_dxy, request.allow_neg, t.input);
    for (int p = 0; p < npop && g.trees; ++p)
      for (int q = p + 1; q < npop && g.trees; ++q)
        if (!std::isfinite(t.input[p][q])) {
          warnings.push_back(formatted("warning: %s between %s and %s is not a number (a population without "
                                       "data): no tree\n",
                                       request.use_dxy ? "dxy" : "da", g.layout.populations[static_cast<std::size_t>(p)].c_str(),
                                       g.layout.populations[static_cast<std::size_t>(q)].c_str()));
          g.trees.reset();
        }
  }
  if (g.trees) {
    RunTrees& t = *g.trees;
    njtree(npop, t.input, t.observed, t.nj);
    tree_to_nodes(npop, t.observed.join, t.work.nodes);
    tree_partitions(npop, t.work.nodes, t.observed_partitions, t.work);
    // A tree of npop leaves has npop - 3 internal branches; each count starts at zero and is
    // raised only by bootstrap replicates.
    for (int k = 0; k < npop - 3; ++k) t.support[k] = 0;
  }

  if (request.resampling == Resampling::jackknife) {
    g.errors = jackknife_errors(table, count, estimate);
  } else if (request.resampling == Resampling::bootstrap && request.replicates > 0) {
    std::function<void(const double*)> take;
    // Each replicate's tree, built as the observed one, adds to the support
    // of the observed branches it holds; a replicate whose tree input is
    // not a number everywhere builds no tree.
    DoubleMatrix input;
    NjTree tree;
    NjWorkspace nj;
    Partitions partitions;
    SupportWorkspace work;
    IntVector flags;
    // Without an observed tree, `take` stays empty and the workspaces stay unallocated.
    if (g.trees) {
      input = double_matrix(npop, npop);
      tree = make_nj_tree(npop);
      nj = make_nj_workspace(npop);
      partitions = make_partitions(npop);
      work = make_support_workspace(npop);
      flags = int_vector(npop - 3);
      // The lambda captures these locals by reference; they live until block_bootstrap_errors
      // returns, which is the last use of `take`.
      take = [&](const double* values) {
        tree_input(g.index, values, request.use_dxy, request.allow_neg, input);
        for (int p = 0; p < npop; ++p)
          for (int q = p + 1; q < npop; ++q)
            if (!std::isfinite(input[p][q])) return;
        njtree(npop, input, tree, nj);
        tree_to_nodes(npop, tree.join, work.nodes);
        tree_partitions(npop, work.nodes, partitions, work);
        for (int k = 0; k < npop - 3; ++k) flags[k] = 0;
        count_support(npop, g.trees->observed_partitions.partition, partitions.partition, flags, work);
        // A branch gains at most one per replicate, however large its flag.
        for (int k = 0; k < npop - 3; ++k) g.trees->support[k] += flags[k] != 0;
      };
    }
    g.errors = block_bootstrap_errors(table, count, estimate, request.replicates, request.seed, take);
    g.support_replicates = request.replicates;
  }
  return g;
}

// Samples are numbered from 1, in runs by population in the map's order: members 3 and 2 give runs
// 1–3 and 4–5, with sizes 3 and 2.
PopulationTable genome_population_table(const GenomeWide& g) {
  PopulationTable t;
  t.npop = static_cast<int>(g.layout.populations.size());
  t.maxpopnm = 0;
  for (const std::string& name : g.layout.populations)
    t.maxpopnm = std::max(t.maxpopnm, static_cast<int>(name.size()));
  allocate_populations(t);
  int first = 1;
  for (int p = 0; p < t.npop; ++p) {
    const std::string& name = g.layout.populations[static_cast<std::size_t>(p)];
    // Copies the name's terminating null as well.
    std::memcpy(t.names[p], name.c_str(), name.size() + 1);
    const int m = g.members[static_cast<std::size_t>(p)];
    t.pops[p][0] = first;
    t.pops[p][1] = first + m - 1;
    t.pops[p][2] = m;
    first += m;
  }
  return t;
}

// dxy goes below the diagonal and da above it; pair site counts are set only below it.
DistanceSummary genome_summary(const GenomeWide& g) {
  const int npop = g.index.npop;
  DistanceSummary s = make_distance_summary(npop, true);
  const std::vector<double>& v = g.values;
  for (int p = 0; p < npop; ++p) {
    s.within[p] = v[static_cast<std::size_t>(g.index.pi(p))];
    s.within_sites[p] = static_cast<double>(g.total.populations[static_cast<std::size_t>(p)].no_sites);
  }
  int k = 0;
  for (int p = 0; p < npop; ++p)
    for (int q = p + 1; q < npop; ++q, ++k) {
      s.between[q][p] = v[static_cast<std::size_t>(g.index.dxy(k))];
      s.between[p][q] = v[static_cast<std::size_t>(g.index.da(k))];
      s.between_sites[q][p] = static_cast<double>(g.total.pairs[static_cast<std::size_t>(k)].no_sites);
    }
  // whole_diversity() divides whole_sum by npairs, and the table's sites of
  // the whole sample are site_sum / npairs.
  s.whole_sum = v[static_cast<std::size_t>(g.index.whole_pi())];
  s.npairs = 1;
  s.site_sum = g.total.whole.no_sites;
  return s;
}

Summary genome_errors(const GenomeWide& g) {
  const int npop = g.index.npop;
  Summary s;
  // For the jackknife, the block count stands where the number of replicates goes.
  s.replicates = g.resampling == Resampling::jackknife ? g.blocks : g.replicates;
  s.within_se = double_vector(npop);
  s.between_se = double_matrix(npop, npop);
  const std::vector<double>& e = g.errors;
  for (int p = 0; p < npop; ++p) s.within_se[p] = e[static_cast<std::size_t>(g.index.pi(p))];
  int k = 0;
  for (int p = 0; p < npop; ++p)
    for (int q = p + 1; q < npop; ++q, ++k) {
      s.between_se[q][p] = e[static_cast<std::size_t>(g.index.dxy(k))];
      s.between_se[p][q] = e[static_cast<std::size_t>(g.index.da(k))];
    }
  s.whole_se = e[static_cast<std::size_t>(g.index.whole_pi())];
  return s;
}

std::vector<StatisticRow> genome_statistic_rows(const GenomeWide& g) {
  std::vector<StatisticRow> rows;
  // Standard errors appear in the rows only when the jackknife ran or the bootstrap had
  // replicates.
  const bool resampled = g.resampling != Resampling::none && (g.resampling == Resampling::jackknife || g.replicates > 0);
  const auto add = [&](const char* scope, const std::string& p1, const std::string& p2, const char* statistic,
                       double value, std::optional<double> se) {
    StatisticRow r;
    r.scope = scope;
    r.population = p1;
    r.population2 = p2;
    r.statistic = statistic;
    r.value = value;
    r.se = se;
    rows.push_back(std::move(r));
  };
  const auto group = [&](const char* scope, const std::string& name, int n, const PopulationWindow& w, int pi,
                         int theta, int tajima) {
    const auto se = [&](int i) {
      return resampled ? std::optional<double>(g.errors[static_cast<std::size_t>(i)]) : std::nullopt;
    };
    // n, sites and S come from the summed counts and carry no standard error; theta_W, pi and
    // tajima_D come from the estimates.
    add(scope, name, "", "n", n, std::nullopt);
    add(scope, name, "", "sites", static_cast<double>(w.no_sites), std::nullopt);
    add(scope, name, "", "S", static_cast<double>(segregating_sites(w.classes)), std::nullopt);
    add(scope, name, "", "theta_W", g.values[static_cast<std::size_t>(theta)], se(theta));
    add(scope, name, "", "pi", g.values[static_cast<std::size_t>(pi)], se(pi));
    add(scope, name, "", "tajima_D", g.values[static_cast<std::size_t>(tajima)], se(tajima));
  };
  const int npop = g.index.npop;
  int all = 0;
  for (int p = 0; p < npop; ++p) {
    const int m = g.members[static_cast<std::size_t>(p)];
    all += m;
    group("population", g.layout.populations[static_cast<std::size_t>(p)], m,
          g.total.populations[static_cast<std::size_t>(p)], g.index.pi(p), g.index.theta(p), g.index.tajima(p));
  }
  // The pooled sample's n is the sum of the members over all populations.
  group("whole", "", all, g.total.whole, g.index.whole_pi(), g.index.whole_theta(), g.index.whole_tajima());
  int k = 0;
  for (int p = 0; p < npop; ++p)
    for (int q = p + 1; q < npop; ++q, ++k) {
      const int i = g.index.fst(k);
      add("pair", g.layout.populations[static_cast<std::size_t>(p)], g.layout.populations[static_cast<std::size_t>(q)],
          "Fst", g.values[static_cast<std::size_t>(i)],
          resampled ? std::optional<double>(g.errors[static_cast<std::size_t>(i)]) : std::nullopt);
    }
  return rows;
}

}  // namespace gadrin
