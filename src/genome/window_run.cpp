#include "genome/window_run.h"

#include <algorithm>
#include <unordered_map>

#include "base/fatal.h"
#include "base/files.h"
#include "input/popmap.h"

namespace gadrin {
namespace {

std::string read_whole(const std::string& path, const char* option) {
  FilePtr stream(std::fopen(path.c_str(), "rb"));
  if (!stream) fatal(stderr, "Can't open %s file:%s\n", option, path.c_str());
  std::string text;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream.get())) > 0) text.append(buffer, n);
  if (std::ferror(stream.get())) fatal(stderr, "Can't open %s file:%s\n", option, path.c_str());
  return text;
}

SiteTermsRequest terms_for(const WindowLayout& layout) {
  const bool fst = std::find(layout.stats.begin(), layout.stats.end(), "fst") != layout.stats.end();
  return {fst && layout.fst == FstEstimator::wc, fst && layout.fst == FstEstimator::hudson};
}

WindowPlan plan_of(const WindowOptions& o, const BedWindows* bed) {
  WindowPlan plan;
  plan.size = o.window;
  plan.step = o.step > 0 ? o.step : o.window;
  plan.bed = bed;
  return plan;
}

// Counts what the warnings at the end need, and passes records on.
class Counting : public RecordSink {
 public:
  Counting(const std::vector<WindowAccumulator*>& windows, const VcfReader& reader, bool whole)
      : windows_(windows), reader_(reader), whole_(whole) {}

  void chromosome(const std::string& name) override {
    ++chromosomes_;
    if (whole_) {
      for (WindowAccumulator* w : windows_) {
        if (started_) w->end();
        w->begin(name, reader_.contig_length(name));
      }
      started_ = true;
    }
  }
  void record(std::int64_t position, const SiteCounts* site) override {
    if (site != nullptr) {
      ++used_;
      other_genotypes_ += site->other_genotypes;
      if (!invariant_) invariant_ = site->kind == SiteKind::invariant || single_allele(*site);
    }
    for (WindowAccumulator* w : windows_) w->record(position, site);
  }
  void close() {
    if (started_)
      for (WindowAccumulator* w : windows_) w->end();
    started_ = false;
  }

  bool invariant_ = false;
  std::int64_t used_ = 0;
  std::int64_t other_genotypes_ = 0;
  std::int64_t chromosomes_ = 0;

 private:
  static bool single_allele(const SiteCounts& site) {
    int distinct = 0;
    const std::size_t alleles = static_cast<std::size_t>(site.alleles);
    for (std::size_t u = 0; u < alleles; ++u) {
      std::int64_t copies = 0;
      for (int p = 0; p < site.npop; ++p) copies += site.called[static_cast<std::size_t>(p) * alleles + u];
      distinct += copies > 0;
    }
    return distinct == 1;
  }

  std::vector<WindowAccumulator*> windows_;
  const VcfReader& reader_;
  bool whole_;
  bool started_ = false;
};

void end_warnings(const std::string& file, const WindowLayout& layout, const Counting& counting,
                  std::vector<std::string>& warnings) {
  if (counting.used_ > 0 && !counting.invariant_)
    warnings.push_back(formatted(
        "warning: %s holds no invariant site (ALT '.', or one allele among the calls): pi and dxy "
        "will be inflated; use a file of all sites\n",
        file.c_str()));
  const bool wc = std::find(layout.stats.begin(), layout.stats.end(), "fst") != layout.stats.end() &&
                  layout.fst == FstEstimator::wc;
  if (wc && counting.other_genotypes_ > 0)
    warnings.push_back(formatted(
        "warning: %lld genotypes are not diploid calls of two alleles: Weir and Cockerham's Fst "
        "leaves them out (--fst=hudson counts every called allele)\n",
        static_cast<long long>(counting.other_genotypes_)));
}

}  // namespace

void check_window_options(const WindowOptions& o) {
  if (o.bed.empty() && o.window <= 0)
    fatal(stderr, "invalid option --window=%lld (a number of bases, 1 or more; see gadrin --help)\n",
          static_cast<long long>(o.window));
  if (o.step < 0)
    fatal(stderr, "invalid option --step=%lld (a number of bases, 1 or more; see gadrin --help)\n",
          static_cast<long long>(o.step));
  if (o.threads < 1 || o.threads > 256)
    fatal(stderr, "invalid option --threads=%d (a number of threads from 1 to 256; see gadrin --help)\n",
          o.threads);
  for (const std::string& s : o.stats) {
    const std::vector<std::string>& all = window_statistics();
    if (std::find(all.begin(), all.end(), s) == all.end())
      fatal(stderr,
            "invalid option --window-stats: '%s' (pi, dxy, da, fst, watterson_theta, tajima_d; see "
            "gadrin --help)\n",
            s.c_str());
  }
  if (o.stats.empty())
    fatal(stderr, "invalid option --window-stats: no statistic (pi, dxy, da, fst, watterson_theta, tajima_d)\n");
}

std::vector<std::string> window_stats_of(const WindowOptions& o) {
  std::vector<std::string> stats;
  for (const std::string& s : window_statistics())
    if (std::find(o.stats.begin(), o.stats.end(), s) != o.stats.end()) stats.push_back(s);
  return stats;
}

VcfWindowRun::VcfWindowRun(const std::string& vcf, const std::string& popmap, const WindowOptions& options,
                           std::vector<std::string>& warnings)
    : vcf_(vcf), options_(options) {
  check_window_options(options);
  for (const std::string& r : options.regions) regions_.push_back(parse_region(r));
  check_regions(regions_);
  reader_ = std::make_unique<VcfReader>(vcf, options.threads);

  const std::string text = read_whole(popmap, "--popmap");
  const PopMap map = read_popmap(text, popmap.c_str());
  if (map.entries.empty()) fatal(stderr, "%s: the map names no sample\n", popmap.c_str());
  std::unordered_map<std::string_view, int> column;
  const std::vector<std::string>& samples = reader_->samples();
  for (std::size_t s = 0; s < samples.size(); ++s) column.emplace(samples[s], static_cast<int>(s));
  std::vector<int> population_of(samples.size(), -1);
  std::unordered_map<std::string, int> number;
  for (const PopMapEntry& e : map.entries) {
    const auto it = column.find(e.sequence);
    if (it == column.end())
      fatal(stderr, "%s:%d: sample '%s' is not in %s\n", popmap.c_str(), e.line, e.sequence.c_str(),
            vcf.c_str());
    const auto [p, added] = number.emplace(e.population, static_cast<int>(layout_.populations.size()));
    if (added) layout_.populations.push_back(e.population);
    population_of[static_cast<std::size_t>(it->second)] = p->second;
  }
  std::vector<std::string> left_out;
  members_.assign(layout_.populations.size(), 0);
  for (std::size_t s = 0; s < samples.size(); ++s) {
    if (population_of[s] < 0) left_out.push_back(samples[s]);
    else ++members_[static_cast<std::size_t>(population_of[s])];
  }
  if (!left_out.empty())
    warnings.push_back(formatted(
        "warning: %zu sample%s of %s %s not in the population map %s and left out: %s\n", left_out.size(),
        left_out.size() == 1 ? "" : "s", vcf.c_str(), left_out.size() == 1 ? "is" : "are", popmap.c_str(),
        first_names(left_out, 5).c_str()));

  layout_.stats = window_stats_of(options);
  layout_.fst = options.fst;
  layout_.fst_components = options.fst_components;
  if (!options.bed.empty()) bed_ = std::make_unique<BedWindows>(read_bed_windows(options.bed));
  if (!options.sites.empty()) sites_ = std::make_unique<SiteList>(SiteList::read(options.sites));
  reader_->select(std::move(population_of), static_cast<int>(layout_.populations.size()),
                  options.multiallelic, sites_.get());
}

VcfWindowRun::~VcfWindowRun() = default;

void VcfWindowRun::run(const WindowSink& sink, std::vector<std::string>& warnings) {
  run(sink, {}, warnings);
}

void VcfWindowRun::run(const WindowSink& sink, const std::vector<BlockPass>& blocks,
                       std::vector<std::string>& warnings) {
  const int npop = static_cast<int>(layout_.populations.size());
  std::vector<std::unique_ptr<WindowAccumulator>> passes;
  if (sink) passes.push_back(std::make_unique<WindowAccumulator>(plan_of(options_, bed_.get()), npop, terms_for(layout_), sink));
  for (const BlockPass& b : blocks)
    passes.push_back(std::make_unique<WindowAccumulator>(WindowPlan{b.size, b.size, nullptr}, npop, b.terms, b.sink));
  std::vector<WindowAccumulator*> windows;
  for (const auto& p : passes) windows.push_back(p.get());
  Counting counting(windows, *reader_, regions_.empty());
  if (regions_.empty()) {
    reader_->read_all(counting);
    counting.close();
  } else {
    for (const GenomeRegion& region : regions_) {
      for (WindowAccumulator* w : windows)
        w->begin(region.chromosome, reader_->contig_length(region.chromosome), region.start, region.end);
      reader_->read_region(region, counting);
      for (WindowAccumulator* w : windows) w->end();
    }
  }
  if (regions_.empty())
    for (WindowAccumulator* w : windows) w->finish();
  used_sites_ = counting.used_;
  chromosomes_ = regions_.empty() ? counting.chromosomes_ : static_cast<std::int64_t>(regions_.size());
  end_warnings(vcf_, layout_, counting, warnings);
}

WindowLayout alignment_window_layout(const PopulationTable& pops, const WindowOptions& options) {
  WindowLayout layout;
  for (int p = 0; p < pops.npop; ++p) layout.populations.emplace_back(pops.names[p]);
  layout.stats = window_stats_of(options);
  layout.fst = options.fst;
  layout.fst_components = options.fst_components;
  return layout;
}

void alignment_window_run(const SequenceData& a, const PopulationTable& pops, const std::string& name,
                          const WindowOptions& options, const WindowSink& sink,
                          std::vector<std::string>& warnings) {
  check_window_options(options);
  if (!options.regions.empty())
    fatal(stderr, "--region reads a VCF or BCF file through its index, not an alignment\n");
  const WindowLayout layout = alignment_window_layout(pops, options);
  std::unique_ptr<BedWindows> bed;
  if (!options.bed.empty()) bed = std::make_unique<BedWindows>(read_bed_windows(options.bed));
  std::unique_ptr<SiteList> sites;
  if (!options.sites.empty()) {
    sites = std::make_unique<SiteList>(SiteList::read(options.sites));
    sites->begin(name);
  }
  WindowAccumulator windows(plan_of(options, bed.get()), pops.npop, terms_for(layout), sink);
  const std::optional<std::int64_t> length = a.nsite;
  windows.begin(name, length);

  SiteCounts site;
  GenotypeCounter counter(pops.npop);
  std::int64_t used = 0;
  bool invariant = false;
  for (int s = 0; s < a.nsite; ++s) {
    const char* row = a.seqs[s];
    const char first = a.nseq > 0 ? row[0] : '?';
    // The column's bases as allele numbers, in order of first appearance.
    int allele_of[4] = {-1, -1, -1, -1};
    int alleles = 0;
    const auto base = [&](int q) {
      char c = row[q];
      if (c == '.' && q != 0) c = first;
      switch (c) {
        case 'A': case 'a': return 0;
        case 'C': case 'c': return 1;
        case 'G': case 'g': return 2;
        case 'T': case 't': case 'U': case 'u': return 3;
        default: return -1;
      }
    };
    for (int p = 0; p < pops.npop; ++p)
      for (int q = pops.pops[p][0] - 1; q < pops.pops[p][1]; ++q) {
        const int b = base(q);
        if (b >= 0 && allele_of[b] < 0) allele_of[b] = alleles++;
      }
    const std::int64_t position = s + 1;
    if (alleles > 2 && !options.multiallelic) {
      windows.record(position, nullptr);
      continue;
    }
    if (sites && !sites->contains(position)) {
      windows.record(position, nullptr);
      continue;
    }
    const SiteKind kind = alleles <= 1 ? SiteKind::invariant : alleles == 2 ? SiteKind::biallelic : SiteKind::multiallelic;
    counter.begin(site, kind, std::max(alleles, 1));
    for (int p = 0; p < pops.npop; ++p)
      for (int q = pops.pops[p][0] - 1; q < pops.pops[p][1]; ++q) {
        const int b = base(q);
        const int allele = b < 0 ? -1 : allele_of[b];
        counter.add(site, p, &allele, 1);
      }
    counter.finish(site);
    ++used;
    invariant = invariant || alleles <= 1;
    windows.record(position, &site);
  }
  windows.end();
  windows.finish();
  if (used > 0 && !invariant)
    warnings.push_back(formatted(
        "warning: the alignment holds no invariant site: pi and dxy will be inflated\n"));
  if (terms_for(layout).wc)
    warnings.push_back(formatted(
        "warning: Weir and Cockerham's Fst needs diploid genotypes and an alignment's sequences are "
        "haploid: its windows are NA (--fst=hudson counts every allele)\n"));
}

}  // namespace gadrin
