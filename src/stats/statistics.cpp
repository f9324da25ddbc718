/*
 * Builds the run's population statistics: for each population and for all of them together,
 * diversity, neutrality tests and haplotype measures with coalescent p-values; for each pair of
 * populations Hudson's Fst, Kst*, Snn and PhiST with permutation p-values; and a one- or
 * three-level AMOVA. Pair values come from the engine's DistanceSummary, whose flat pair order
 * PairTable translates from sequence indices. Simulations draw from per-group generators seeded
 * off a separate stream, while every permutation test shares one generator in a fixed order (pairs
 * with p < q, then AMOVA), so results depend on that order.
 */
#include "stats/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "bootstrap/running_sums.h"
#include "distance/pair_order.h"
#include "stats/coalescent.h"
#include "stats/differentiation.h"
#include "stats/frequency_tests.h"
#include "stats/haplotypes.h"
#include "stats/neutrality.h"
#include "stats/permutation.h"
#include "stats/site_polymorphism.h"

namespace gadrin {
namespace {

// Reported for any value or p-value that cannot be formed, such as every p-value of a run with no
// permutations.
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Told apart from the permutations' seed: the simulations' stream.
constexpr std::uint64_t kCoalescentStream = 0x636f616c65736365ULL;

// A permuted value counts as at least the observed one when it is within
// 1e-9 of it, relative to the observed value and never less than 1e-9 in
// all: sums formed in another order must not break ties, and an observed 0
// (Fst of data whose every split gives 0) would otherwise leave no room.
bool at_least(double permuted, double observed) {
  // A NaN permuted value never counts as at least the observed one, yet still adds to the
  // permutations in the p-value's denominator.
  if (std::isnan(permuted)) return false;
  return permuted >= observed - 1e-9 * std::max(1.0, std::fabs(observed));
}

// Counts the observed value as one permutation: no exceeding values out of 999 permutations gives
// 1/1000, never 0.
double p_value(int count, int permutations) {
  return (1.0 + count) / (permutations + 1.0);
}

// Pairs among n items: n = 4 gives 6; n = 1 gives 0, so a population of one makes the means
// divided by it non-finite.
double pairs_of(int n) { return static_cast<double>(n) * (n - 1) / 2; }

// The distance and differences of any pair of sequences that belong to
// populations, looked up in the engine's pair order.
class PairTable {
 public:
  // Each pops.pops[p] gives a population's first and last sequence, 1-based and inclusive, then
  // its size; sequences in no population keep population -1 in pop_of_.
  PairTable(const PopulationTable& pops, int nseq, const DistanceSummary& observed)
      : pops_(pops), npop_(pops.npop), observed_(observed),
        pop_of_(static_cast<std::size_t>(nseq), -1),
        start_(static_cast<std::size_t>(npop_) * static_cast<std::size_t>(npop_), 0) {
    for (int p = 0; p < npop_; ++p)
      for (int i = pops.pops[p][0] - 1; i <= pops.pops[p][1] - 1; ++i)
        pop_of_[static_cast<std::size_t>(i)] = p;
    // Records where each block (p, q) of pairs begins in the engine's order, so index() adds only
    // an offset inside the block.
    for_each_pair_block(pops.pops, npop_, [this](const PairBlock& b) {
      start_[static_cast<std::size_t>(b.p) * npop_ + b.q] = b.start;
      return true;
    });
  }

  int population_of(int i) const { return pop_of_[static_cast<std::size_t>(i)]; }

  // Both i and j must belong to populations and differ; pairs are taken unordered.
  std::size_t index(int i, int j) const {
    int pi = population_of(i), pj = population_of(j);
    // Within one population pairs run row by row over the upper triangle: with m = 4, (0,1),
    // (0,2), (0,3) take 0 to 2, (1,2) takes 3 and (1,3) takes 1·(8-1-1)/2 + 1 = 4.
    if (pi == pj) {
      if (i > j) std::swap(i, j);
      const std::uint64_t first = pops_.pops[pi][0] - 1;
      const std::uint64_t m = pops_.pops[pi][2];
      const std::uint64_t a = i - first, b = j - first;
      return start_[static_cast<std::size_t>(pi) * npop_ + pi] + a * (2 * m - a - 1) / 2 + (b - a - 1);
    }
    // Between populations only the block with the lower population first is stored, row-major over
    // its members: with 3 members in the second population, local pair (1, 2) lies at start + 1·3
    // + 2 = 5.
    if (pi > pj) {
      std::swap(pi, pj);
      std::swap(i, j);
    }
    const std::uint64_t a = i - (pops_.pops[pi][0] - 1);
    const std::uint64_t b = j - (pops_.pops[pj][0] - 1);
    return start_[static_cast<std::size_t>(pi) * npop_ + pj] + a * static_cast<std::uint64_t>(pops_.pops[pj][2]) + b;
  }
  double distance(int i, int j) const { return observed_.pair_distances[index(i, j)]; }
  std::int64_t differences(int i, int j) const { return observed_.pair_differences[index(i, j)]; }
  // Differences per compared site when each pair has its own sites
  // (pairwise deletion), else the number of differences.
  double differences_per_site(int i, int j) const {
    const std::size_t k = index(i, j);
    const double d = observed_.pair_differences[k];
    return observed_.pair_sites.empty() ? d : d / observed_.pair_sites[k];
  }

 private:
  const PopulationTable& pops_;
  int npop_;
  const DistanceSummary& observed_;
  std::vector<int> pop_of_;
  std::vector<std::uint64_t> start_;  // [p * npop + q]: first pair of block (p, q)
};

// Lists the 0-based indices of population p's inclusive range.
std::vector<int> members_of(const PopulationTable& pops, int p) {
  std::vector<int> m;
  for (int i = pops.pops[p][0] - 1; i <= pops.pops[p][1] - 1; ++i) m.push_back(i);
  return m;
}

// The sites a group uses: the run's complete sites, or under pairwise
// deletion the listed sites where every member has data.
std::vector<int> sites_of(const StatisticsInput& in, const std::vector<int>& members) {
  const SequenceData& a = in.alignment;
  std::vector<int> sites;
  for (int k = 0; k < a.ncomplete; ++k) {
    const int s = a.complete[k];
    bool all = true;
    // Without pairwise deletion every complete site is kept unchecked.
    if (in.pairwise)
      for (const int q : members) all = all && static_cast<unsigned char>(a.seqs[s][q]) < in.code_limit;
    if (all) sites.push_back(s);
  }
  return sites;
}

// Fu's Fs, Fu and Li's D* and F*, R2 on the group's sites, and their
// p-values from `in.coalescent` simulated samples drawn from `rng`.
void frequency_tests(const StatisticsInput& in, const std::vector<int>& members,
                     const std::vector<int>& sites, PermutationGenerator& rng, GroupStatistics& g) {
  const MutationCounts m = mutation_counts(in.alignment.seqs, members, sites);
  g.eta = m.mutations;
  g.eta_s = m.singletons;
  const FuFs fs(m.n);
  // Reads g.haplotypes, so the haplotype count must be set before this runs.
  g.fu_fs = fs(g.haplotypes, m.mean_differences);
  g.d_star = fu_li_d_star(m.n, m.mutations, m.singletons);
  g.f_star = fu_li_f_star(m.n, m.mutations, m.singletons, m.mean_differences);
  g.r2 = ramos_onsins_rozas_r2(m.singletons_of, m.mean_differences, m.segregating);
  // The same FuFs object built for m.n scores both the observed data and each simulated sample.
  const SimulatedPValues p = coalescent_p_values(
      ObservedTests{m.n, m.segregating, g.fu_fs, g.d_star, g.f_star, g.r2}, fs, in.coalescent, rng);
  g.fu_fs_p = p.fs;
  g.d_star_p = p.d_star;
  g.f_star_p = p.f_star;
  g.r2_p = p.r2;
}

GroupStatistics group_statistics(const StatisticsInput& in, const std::vector<int>& members,
                                 PermutationGenerator& coalescent) {
  const std::vector<int> sites = sites_of(in, members);
  GroupStatistics g;
  // Under pairwise deletion theta, pi and D use every listed site, each over its called members,
  // whereas haplotypes and the frequency tests below use only the sites where all members have
  // data.
  if (in.pairwise) {
    // Every listed site, each over the members with data there.
    const SequenceData& a = in.alignment;
    const SitePolymorphism poly = site_polymorphism(
        a.seqs, members, std::span<const int>(&a.complete[0], static_cast<std::size_t>(a.ncomplete)),
        in.code_limit);
    g.n = poly.n;
    g.sites = poly.sites;
    g.segregating = poly.segregating;
    g.theta_w = poly.theta_w;
    g.pi = poly.pi;
    g.tajima_d = poly.tajima_d;
  } else {
    const Polymorphism poly = polymorphism(in.alignment.seqs, members, sites);
    g.n = poly.n;
    g.sites = poly.sites;
    g.segregating = poly.segregating;
    g.theta_w = watterson_theta(poly);
    g.pi = nucleotide_diversity(poly);
    g.tajima_d = tajima_d(poly);
  }
  // Tajima's p-value is taken from D and n alike in both branches.
  g.tajima_p = tajima_d_p_value(g.tajima_d, g.n);
  const Haplotypes h = haplotypes(in.alignment.seqs, members, sites);
  g.haplotypes = h.count;
  g.hd = h.diversity;
  g.hd_se = h.se;
  frequency_tests(in, members, sites, coalescent, g);
  return g;
}

// Sums over the pairs of the given sequences, in (a, b) order of positions.
template <class Value>
auto sum_within(const std::vector<int>& seqs, int first, int last, Value value) {
  // The sum takes value's return type, so differences stay exact integers and distances are summed
  // as doubles.
  decltype(value(0, 0)) sum{};
  for (int a = first; a < last; ++a)
    for (int b = a + 1; b < last; ++b) sum += value(seqs[static_cast<std::size_t>(a)], seqs[static_cast<std::size_t>(b)]);
  return sum;
}

PairStatistics pair_statistics(const StatisticsInput& in, const PairTable& table, int p, int q,
                               PermutationGenerator& rng) {
  const DistanceSummary& o = in.observed;
  PairStatistics r;
  r.p = p;
  r.q = q;
  // Between-population values sit at between[q][p] with q > p.
  r.fst = hudson_fst(o.within[p], o.within[q], o.between[q][p]);
  // NaN unless bootstrap sums exist and at least one replicate was run.
  r.fst_se = in.fst_sums != nullptr && in.replicates > 0
                 ? fst_standard_error(*in.fst_sums, p, q, in.replicates)
                 : kUndefined;

  // The two populations' sequences: p's first, then q's.
  std::vector<int> seqs = members_of(in.populations, p);
  // Local positions below np are p's sequences, the rest q's; the permutations below relabel these
  // positions.
  const int np = static_cast<int>(seqs.size());
  for (const int i : members_of(in.populations, q)) seqs.push_back(i);
  const int n = static_cast<int>(seqs.size());
  const int nq = n - np;
  const auto k = [&table](int i, int j) { return table.differences(i, j); };

  const std::int64_t k_pp = sum_within(seqs, 0, np, k);
  const std::int64_t k_qq = sum_within(seqs, np, n, k);
  const std::int64_t k_all = sum_within(seqs, 0, n, k);
  // The pooled mean k_t does not depend on labels, so permutations reuse it.
  const double k_t = static_cast<double>(k_all) / pairs_of(n);
  r.kst = kst_star(static_cast<double>(k_pp) / pairs_of(np), np, static_cast<double>(k_qq) / pairs_of(nq), nq, k_t);

  // Neighbours depend on distances only, so they are found once over local positions and each
  // permutation merely relabels them.
  const NearestNeighbours nn = nearest_neighbours(n, [&](int a, int b) {
    return table.differences_per_site(seqs[static_cast<std::size_t>(a)], seqs[static_cast<std::size_t>(b)]);
  });
  std::vector<int> labels(static_cast<std::size_t>(n));
  for (int a = 0; a < n; ++a) labels[static_cast<std::size_t>(a)] = a < np ? 0 : 1;
  r.snn = snn(nn, labels);

  const auto distance = [&table](int i, int j) { return table.distance(i, j); };
  const int sizes[2] = {np, nq};
  // PhiST from SSD_total = sum over all pairs / n and SSD_within = each population's pair sum /
  // its size; sizes 2 and 3 divide their sums by 2 and 3.
  r.phi_st = amova_phi_st(sum_within(seqs, 0, n, distance) / n,
                          sum_within(seqs, 0, np, distance) / np + sum_within(seqs, np, n, distance) / nq,
                          sizes);

  r.fst_p = r.kst_p = r.snn_p = r.phi_st_p = kUndefined;
  // Without permutations the p-values stay NaN and rng is not drawn, so later tests see the same
  // stream.
  if (in.permutations == 0) return r;

  // The two populations' distances and differences as dense matrices over
  // the n local indices, read by every permutation.
  const std::size_t size = static_cast<std::size_t>(n);
  // Symmetric n×n copies, zero on the diagonal, so each permutation reads pairs by local index
  // without the table lookup; differences are narrowed to 32 bits.
  std::vector<double> local_d(size * size, 0.0);
  std::vector<std::int32_t> local_k(size * size, 0);
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      const int i = seqs[static_cast<std::size_t>(a)], j = seqs[static_cast<std::size_t>(b)];
      const std::size_t ab = static_cast<std::size_t>(a) * size + static_cast<std::size_t>(b);
      const std::size_t ba = static_cast<std::size_t>(b) * size + static_cast<std::size_t>(a);
      local_d[ab] = local_d[ba] = table.distance(i, j);
      local_k[ab] = local_k[ba] = static_cast<std::int32_t>(table.differences(i, j));
    }
  // Sums over the pairs of positions first..last-1 of `order`.
  const auto sums = [&](const std::vector<int>& order, int first, int last, double& d,
                        std::int64_t& k) {
    d = 0.0;
    k = 0;
    for (int a = first; a < last; ++a) {
      const std::size_t row = static_cast<std::size_t>(order[static_cast<std::size_t>(a)]) * size;
      const double* drow = &local_d[row];
      const std::int32_t* krow = &local_k[row];
      for (int b = a + 1; b < last; ++b) {
        const std::size_t col = static_cast<std::size_t>(order[static_cast<std::size_t>(b)]);
        d += drow[col];
        k += krow[col];
      }
    }
  };

  std::vector<int> order(size);
  std::iota(order.begin(), order.end(), 0);
  double d_all;
  std::int64_t k_unused;
  // The sum over all pairs is the same under any relabelling, so it is taken once; its k total is
  // not needed.
  sums(order, 0, n, d_all, k_unused);
  int fst_count = 0, kst_count = 0, snn_count = 0, phi_count = 0;
  for (int t = 0; t < in.permutations; ++t) {
    // Each permutation shuffles a fresh identity order, so it depends only on the generator's
    // state.
    std::iota(order.begin(), order.end(), 0);
    rng.shuffle(order);
    // labels is indexed by local position: the sequences landing in the first np places of order
    // form pseudo-population 0.
    for (int a = 0; a < n; ++a)
      labels[static_cast<std::size_t>(order[static_cast<std::size_t>(a)])] = a < np ? 0 : 1;
    double d_aa, d_bb;
    std::int64_t k_aa, k_bb;
    sums(order, 0, np, d_aa, k_aa);
    sums(order, np, n, d_bb, k_bb);
    // Between-pair sum = all pairs minus both within sums; np = 2 and nq = 3 leave 6 between pairs
    // to average over.
    const double dxy = (d_all - d_aa - d_bb) / (static_cast<double>(np) * nq);
    // The permuted Fst is built from mean pair distances, the observed one from the engine's
    // within and between values.
    fst_count += at_least(hudson_fst(d_aa / pairs_of(np), d_bb / pairs_of(nq), dxy), r.fst);
    kst_count += at_least(kst_star(static_cast<double>(k_aa) / pairs_of(np), np,
                                   static_cast<double>(k_bb) / pairs_of(nq), nq, k_t),
                          r.kst);
    snn_count += at_least(snn(nn, labels), r.snn);
    phi_count += at_least(amova_phi_st(d_all / n, d_aa / np + d_bb / nq, sizes), r.phi_st);
  }
  // A NaN observed statistic keeps a NaN p-value; Snn's p-value is always formed.
  if (!std::isnan(r.fst)) r.fst_p = p_value(fst_count, in.permutations);
  if (!std::isnan(r.kst)) r.kst_p = p_value(kst_count, in.permutations);
  r.snn_p = p_value(snn_count, in.permutations);
  if (!std::isnan(r.phi_st)) r.phi_st_p = p_value(phi_count, in.permutations);
  return r;
}

// One-level AMOVA over all populations and the p-value of PhiST with sequences permuted among
// populations.
void amova_statistics(const StatisticsInput& in, const PairTable& table, PermutationGenerator& rng,
                      PopulationStatistics& out) {
  const PopulationTable& pops = in.populations;
  const DistanceSummary& o = in.observed;
  std::vector<int> sizes;
  std::vector<int> all;
  for (int p = 0; p < pops.npop; ++p) {
    sizes.push_back(pops.pops[p][2]);
    for (const int i : members_of(pops, p)) all.push_back(i);
  }
  const double N = static_cast<double>(all.size());
  // The engine's sums, in its order: all pairs, and each population's.
  const double ssd_total = o.whole_sum / N;
  double ssd_within = 0.0;
  std::vector<double> block_sum(static_cast<std::size_t>(pops.npop), 0.0);
  // Each within-population block's pair distances are summed and later divided by that
  // population's size to give SSD_within.
  for_each_pair_block(pops.pops, pops.npop, [&](const PairBlock& b) {
    if (!b.within()) return false;
    double sum = 0.0;
    for (std::uint64_t k = 0; k < b.size(); ++k) sum += o.pair_distances[b.start + k];
    block_sum[static_cast<std::size_t>(b.p)] = sum;
    return true;
  });
  for (int p = 0; p < pops.npop; ++p) ssd_within += block_sum[static_cast<std::size_t>(p)] / sizes[static_cast<std::size_t>(p)];
  out.amova = amova(ssd_total, ssd_within, sizes);
  out.has_amova = true;
  out.phi_st_p = kUndefined;
  // A NaN observed PhiST skips the permutations entirely and draws nothing from rng.
  if (in.permutations == 0 || std::isnan(out.amova.phi_st)) return;

  const auto d = [&table](int i, int j) { return table.distance(i, j); };
  std::vector<int> shuffled = all;
  int count = 0;
  for (int t = 0; t < in.permutations; ++t) {
    // Every permutation restarts from the observed order, and consecutive runs of the shuffled
    // list, of the populations' sizes, become the permuted populations.
    shuffled = all;
    rng.shuffle(shuffled);
    double within = 0.0;
    int first = 0;
    for (const int size : sizes) {
      within += sum_within(shuffled, first, first + size, d) / size;
      first += size;
    }
    count += at_least(amova_phi_st(ssd_total, within, sizes), out.amova.phi_st);
  }
  out.phi_st_p = p_value(count, in.permutations);
}

// Sums of the pair distances of each population (at [p][p]) and between
// each two (at [p][q], p < q), from the engine's pairs in its order.
std::vector<std::vector<double>> block_sums(const PopulationTable& pops, const DistanceSummary& o) {
  std::vector<std::vector<double>> sums(static_cast<std::size_t>(pops.npop),
                                        std::vector<double>(static_cast<std::size_t>(pops.npop), 0.0));
  for_each_pair_block(pops.pops, pops.npop, [&](const PairBlock& b) {
    double sum = 0.0;
    for (std::uint64_t k = 0; k < b.size(); ++k) sum += o.pair_distances[b.start + k];
    sums[static_cast<std::size_t>(b.p)][static_cast<std::size_t>(b.q)] = sum;
    return true;
  });
  return sums;
}

// SSD_WG from the block sums, for populations in groups `group_of` whose
// groups hold `group_size` sequences.
double within_groups_from_blocks(const std::vector<std::vector<double>>& blocks,
                                 const std::vector<int>& group_of, const std::vector<double>& group_size) {
  // Each group sums its populations' own blocks and the blocks between them (p <= q); populations
  // 0 and 1 of sizes 3 and 2 in one group give (B00 + B01 + B11) / 5.
  std::vector<double> sum(group_size.size(), 0.0);
  const std::size_t npop = group_of.size();
  for (std::size_t p = 0; p < npop; ++p)
    for (std::size_t q = p; q < npop; ++q)
      if (group_of[p] == group_of[q]) sum[static_cast<std::size_t>(group_of[p])] += blocks[p][q];
  double ssd = 0.0;
  for (std::size_t g = 0; g < sum.size(); ++g) ssd += sum[g] / group_size[g];
  return ssd;
}

// The three-level AMOVA and its three permutation tests (Excoffier, Smouse
// and Quattro 1992), drawn from `rng` in this order, `in.permutations` each:
// PhiST with the sequences permuted among all populations, PhiSC with the
// sequences permuted among the populations of their group, PhiCT with whole
// populations permuted among the groups (each group keeping its number of
// populations).
void hierarchical_statistics(const StatisticsInput& in, const PairTable& table,
                             PermutationGenerator& rng, PopulationStatistics& out) {
  const PopulationTable& pops = in.populations;
  const DistanceSummary& o = in.observed;
  const auto npop = static_cast<std::size_t>(pops.npop);
  // pops.group gives each population's group, which must be below the number of group names.
  const int ngroup = static_cast<int>(pops.group_names.size());
  std::vector<int> sizes(npop);
  std::vector<int> all;
  for (std::size_t p = 0; p < npop; ++p) {
    sizes[p] = pops.pops[p][2];
    for (const int i : members_of(pops, static_cast<int>(p))) all.push_back(i);
  }
  const std::vector<int>& group_of = pops.group;
  // Sequences per group under a given assignment of populations to groups.
  const auto group_sizes = [&](const std::vector<int>& groups) {
    std::vector<double> size(static_cast<std::size_t>(ngroup), 0.0);
    for (std::size_t p = 0; p < npop; ++p) size[static_cast<std::size_t>(groups[p])] += sizes[p];
    return size;
  };
  const double N = static_cast<double>(all.size());
  const double ssd_total = o.whole_sum / N;
  const std::vector<std::vector<double>> blocks = block_sums(pops, o);
  double ssd_wp = 0.0;
  // SSD_WP divides each population's within sum by its size, SSD_WG each group's pooled sum by the
  // group's sequence count.
  for (std::size_t p = 0; p < npop; ++p) ssd_wp += blocks[p][p] / sizes[p];
  const double ssd_wg = within_groups_from_blocks(blocks, group_of, group_sizes(group_of));
  out.hierarchical = hierarchical_amova(ssd_total, ssd_wg, ssd_wp, sizes, group_of);
  out.has_groups = true;
  const HierarchicalAmova& observed = out.hierarchical;
  out.phi_st_p = out.phi_sc_p = out.phi_ct_p = kUndefined;
  if (in.permutations == 0) return;

  const auto distance = [&table](int i, int j) { return table.distance(i, j); };
  // SSD_WP and SSD_WG of the sequences `order`, the populations taking
  // consecutive runs of it in their order.
  std::vector<int> members;
  // Rebuilds each group from its populations' runs of order; members lives outside the lambda so
  // its storage is reused.
  const auto within = [&](const std::vector<int>& order, double& wp, double& wg) {
    wp = 0.0;
    std::vector<int> first(npop);
    int at = 0;
    for (std::size_t p = 0; p < npop; ++p) {
      first[p] = at;
      wp += sum_within(order, at, at + sizes[p], distance) / sizes[p];
      at += sizes[p];
    }
    wg = 0.0;
    for (int g = 0; g < ngroup; ++g) {
      members.clear();
      for (std::size_t p = 0; p < npop; ++p)
        if (group_of[p] == g)
          members.insert(members.end(), order.begin() + first[p], order.begin() + first[p] + sizes[p]);
      wg += sum_within(members, 0, static_cast<int>(members.size()), distance) /
            static_cast<double>(members.size());
    }
  };

  std::vector<int> shuffled;
  double wp = 0.0, wg = 0.0;
  int count = 0;
  // This loop runs even when the observed PhiST is NaN, so the PhiSC and PhiCT tests always start
  // from the same point in rng.
  for (int t = 0; t < in.permutations; ++t) {
    shuffled = all;
    rng.shuffle(shuffled);
    within(shuffled, wp, wg);
    count += at_least(hierarchical_amova(ssd_total, wg, wp, sizes, group_of).phi_st, observed.phi_st);
  }
  if (!std::isnan(observed.phi_st)) out.phi_st_p = p_value(count, in.permutations);

  // Each group's sequences, in the order of its populations.
  std::vector<std::vector<int>> observed_pools(static_cast<std::size_t>(ngroup));
  // Each group's pool lists its populations' sequences in population order, the starting state of
  // every PhiSC permutation.
  for (std::size_t p = 0; p < npop; ++p)
    for (const int i : members_of(pops, static_cast<int>(p)))
      observed_pools[static_cast<std::size_t>(group_of[p])].push_back(i);
  std::vector<std::vector<int>> pooled;
  count = 0;
  for (int t = 0; t < in.permutations; ++t) {
    // next[g] counts how many of group g's shuffled sequences have already been dealt to its
    // earlier populations.
    std::vector<std::size_t> next(static_cast<std::size_t>(ngroup), 0);
    pooled = observed_pools;
    for (std::vector<int>& group : pooled) rng.shuffle(group);
    shuffled.clear();
    for (std::size_t p = 0; p < npop; ++p) {
      const std::vector<int>& group = pooled[static_cast<std::size_t>(group_of[p])];
      std::size_t& from = next[static_cast<std::size_t>(group_of[p])];
      shuffled.insert(shuffled.end(), group.begin() + static_cast<std::ptrdiff_t>(from),
                      group.begin() + static_cast<std::ptrdiff_t>(from) + sizes[p]);
      from += static_cast<std::size_t>(sizes[p]);
    }
    // Sequences never leave their group, so the observed SSD_WG holds and only SSD_WP is
    // recomputed.
    wp = 0.0;
    int at = 0;
    for (std::size_t p = 0; p < npop; ++p) {
      wp += sum_within(shuffled, at, at + sizes[p], distance) / sizes[p];
      at += sizes[p];
    }
    count += at_least(hierarchical_amova(ssd_total, ssd_wg, wp, sizes, group_of).phi_sc, observed.phi_sc);
  }
  if (!std::isnan(observed.phi_sc)) out.phi_sc_p = p_value(count, in.permutations);

  // The k-th population of a shuffled order takes the group of the k-th
  // observed population.
  std::vector<int> order(npop);
  std::vector<int> permuted(npop);
  count = 0;
  for (int t = 0; t < in.permutations; ++t) {
    std::iota(order.begin(), order.end(), 0);
    rng.shuffle(order);
    // Example: group_of {0, 0, 1} and order {2, 0, 1} give permuted {0, 1, 0}; each group keeps
    // its number of populations, though its sequence count can change.
    for (std::size_t k = 0; k < npop; ++k) permuted[static_cast<std::size_t>(order[k])] = group_of[k];
    // Populations stay whole, so the observed SSD_WP holds and only SSD_WG is recomputed from the
    // block sums.
    const double permuted_wg = within_groups_from_blocks(blocks, permuted, group_sizes(permuted));
    count += at_least(hierarchical_amova(ssd_total, permuted_wg, ssd_wp, sizes, permuted).phi_ct,
                      observed.phi_ct);
  }
  if (!std::isnan(observed.phi_ct)) out.phi_ct_p = p_value(count, in.permutations);
}

}  // namespace

bool populations_overlap(const PopulationTable& pops) {
  std::vector<std::pair<int, int>> ranges;
  for (int p = 0; p < pops.npop; ++p) ranges.emplace_back(pops.pops[p][0], pops.pops[p][1]);
  // After sorting by first sequence, any overlap shows between neighbours; ranges are inclusive,
  // so [1,3] and [3,5] overlap while [1,4] and [5,8] do not.
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t k = 1; k < ranges.size(); ++k)
    if (ranges[k].first <= ranges[k - 1].second) return true;
  return false;
}

// Zeroed; add_replicate_fst keeps the sum of Fst at [p][q] and the sum of squares at [q][p], p <
// q.
DoubleMatrix make_fst_sums(int npop) {
  DoubleMatrix sums = double_matrix(npop, npop);
  for (int p = 0; p < npop; ++p)
    for (int q = 0; q < npop; ++q) sums[p][q] = 0;
  return sums;
}

double fst_standard_error(const DoubleMatrix& fst_sums, int p, int q, int B) {
  // Passes the sum and sum of squares of the B replicates' Fst to the bootstrap variance.
  return standard_error(bootstrap_stat(fst_sums[p][q], fst_sums[q][p], B).variance);
}

void add_replicate_fst(DoubleMatrix& fst_sums, int npop, const DistanceSummary& replicate) {
  for (int p = 0; p < npop - 1; ++p) {
    for (int q = p + 1; q < npop; ++q) {
      // Same Hudson form and [q][p] between layout as the observed Fst in pair_statistics.
      const double f = hudson_fst(replicate.within[p], replicate.within[q], replicate.between[q][p]);
      fst_sums[p][q] += f;
      fst_sums[q][p] += f * f;
    }
  }
}

PopulationStatistics population_statistics(const StatisticsInput& in) {
  const PopulationTable& pops = in.populations;
  PopulationStatistics out;
  out.permutations = in.permutations;
  // A flag here: standard errors exist only when bootstrap replicates were run.
  out.fst_se = in.replicates > 0;
  out.coalescent = in.coalescent;
  // Each group's simulations draw from their own generator, seeded in turn
  // from one generator of the run's seed that only the simulations use.
  PermutationGenerator seeds(static_cast<std::uint64_t>(static_cast<std::int64_t>(in.seed)) ^
                             kCoalescentStream);
  std::vector<int> everyone;
  for (int p = 0; p < pops.npop; ++p) {
    const std::vector<int> members = members_of(pops, p);
    // Generators are taken in population order, then one for the whole sample, so each group's
    // simulations are fixed by the seed and its place.
    PermutationGenerator coalescent(seeds.next());
    out.populations.push_back(group_statistics(in, members, coalescent));
    everyone.insert(everyone.end(), members.begin(), members.end());
  }
  // The whole sample is listed by sequence index, whatever the order of the populations.
  std::sort(everyone.begin(), everyone.end());
  PermutationGenerator coalescent(seeds.next());
  out.whole = group_statistics(in, everyone, coalescent);

  const PairTable table(pops, in.alignment.nseq, in.observed);
  // The permutation tests share this generator, seeded straight from the run's seed.
  PermutationGenerator rng(static_cast<std::uint64_t>(static_cast<std::int64_t>(in.seed)));
  // Pairs are visited in (p, q) order with p < q, which fixes both the result order and each
  // test's share of the stream.
  for (int p = 0; p < pops.npop - 1; ++p)
    for (int q = p + 1; q < pops.npop; ++q) out.pairs.push_back(pair_statistics(in, table, p, q, rng));
  // With groups defined the three-level AMOVA replaces the one-level one; without groups AMOVA
  // needs two populations.
  if (!pops.group.empty()) {
    hierarchical_statistics(in, table, rng, out);
  } else if (pops.npop >= 2) {
    amova_statistics(in, table, rng, out);
  }
  return out;
}

}  // namespace gadrin
