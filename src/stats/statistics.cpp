#include "stats/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "bootstrap/running_sums.h"
#include "distance/pair_order.h"
#include "stats/differentiation.h"
#include "stats/haplotypes.h"
#include "stats/neutrality.h"
#include "stats/permutation.h"
#include "stats/site_polymorphism.h"

namespace gadrin {
namespace {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// A permuted value counts as at least the observed one when it is within
// 1e-9 of it, relative to the observed value and never less than 1e-9 in
// all: sums formed in another order must not break ties, and an observed 0
// (Fst of data whose every split gives 0) would otherwise leave no room.
bool at_least(double permuted, double observed) {
  if (std::isnan(permuted)) return false;
  return permuted >= observed - 1e-9 * std::max(1.0, std::fabs(observed));
}

double p_value(int count, int permutations) {
  return (1.0 + count) / (permutations + 1.0);
}

double pairs_of(int n) { return static_cast<double>(n) * (n - 1) / 2; }

// The distance and differences of any pair of sequences that belong to
// populations, looked up in the engine's pair order.
class PairTable {
 public:
  PairTable(const PopulationTable& pops, int nseq, const DistanceSummary& observed)
      : pops_(pops), npop_(pops.npop), observed_(observed),
        pop_of_(static_cast<std::size_t>(nseq), -1),
        start_(static_cast<std::size_t>(npop_) * static_cast<std::size_t>(npop_), 0) {
    for (int p = 0; p < npop_; ++p)
      for (int i = pops.pops[p][0] - 1; i <= pops.pops[p][1] - 1; ++i)
        pop_of_[static_cast<std::size_t>(i)] = p;
    for_each_pair_block(pops.pops, npop_, [this](const PairBlock& b) {
      start_[static_cast<std::size_t>(b.p) * npop_ + b.q] = b.start;
      return true;
    });
  }

  int population_of(int i) const { return pop_of_[static_cast<std::size_t>(i)]; }

  std::size_t index(int i, int j) const {
    int pi = population_of(i), pj = population_of(j);
    if (pi == pj) {
      if (i > j) std::swap(i, j);
      const std::uint64_t first = pops_.pops[pi][0] - 1;
      const std::uint64_t m = pops_.pops[pi][2];
      const std::uint64_t a = i - first, b = j - first;
      return start_[static_cast<std::size_t>(pi) * npop_ + pi] + a * (2 * m - a - 1) / 2 + (b - a - 1);
    }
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

 private:
  const PopulationTable& pops_;
  int npop_;
  const DistanceSummary& observed_;
  std::vector<int> pop_of_;
  std::vector<std::uint64_t> start_;  // [p * npop + q]: first pair of block (p, q)
};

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
    if (in.pairwise)
      for (const int q : members) all = all && static_cast<unsigned char>(a.seqs[s][q]) < in.code_limit;
    if (all) sites.push_back(s);
  }
  return sites;
}

GroupStatistics group_statistics(const StatisticsInput& in, const std::vector<int>& members) {
  const std::vector<int> sites = sites_of(in, members);
  GroupStatistics g;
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
  g.tajima_p = tajima_d_p_value(g.tajima_d, g.n);
  const Haplotypes h = haplotypes(in.alignment.seqs, members, sites);
  g.haplotypes = h.count;
  g.hd = h.diversity;
  g.hd_se = h.se;
  return g;
}

// Sums over the pairs of the given sequences, in (a, b) order of positions.
template <class Value>
auto sum_within(const std::vector<int>& seqs, int first, int last, Value value) {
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
  r.fst = hudson_fst(o.within[p], o.within[q], o.between[q][p]);
  r.fst_se = in.fst_sums != nullptr && in.replicates > 0
                 ? fst_standard_error(*in.fst_sums, p, q, in.replicates)
                 : kUndefined;

  // The two populations' sequences: p's first, then q's.
  std::vector<int> seqs = members_of(in.populations, p);
  const int np = static_cast<int>(seqs.size());
  for (const int i : members_of(in.populations, q)) seqs.push_back(i);
  const int n = static_cast<int>(seqs.size());
  const int nq = n - np;
  const auto k = [&table](int i, int j) { return table.differences(i, j); };

  const std::int64_t k_pp = sum_within(seqs, 0, np, k);
  const std::int64_t k_qq = sum_within(seqs, np, n, k);
  const std::int64_t k_all = sum_within(seqs, 0, n, k);
  const double k_t = static_cast<double>(k_all) / pairs_of(n);
  r.kst = kst_star(static_cast<double>(k_pp) / pairs_of(np), np, static_cast<double>(k_qq) / pairs_of(nq), nq, k_t);

  const NearestNeighbours nn = nearest_neighbours(n, [&](int a, int b) {
    return table.distance(seqs[static_cast<std::size_t>(a)], seqs[static_cast<std::size_t>(b)]);
  });
  std::vector<int> labels(static_cast<std::size_t>(n));
  for (int a = 0; a < n; ++a) labels[static_cast<std::size_t>(a)] = a < np ? 0 : 1;
  r.snn = snn(nn, labels);

  r.fst_p = r.kst_p = r.snn_p = kUndefined;
  if (in.permutations == 0) return r;

  // The two populations' distances and differences as dense matrices over
  // the n local indices, read by every permutation.
  const std::size_t size = static_cast<std::size_t>(n);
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
  sums(order, 0, n, d_all, k_unused);
  int fst_count = 0, kst_count = 0, snn_count = 0;
  for (int t = 0; t < in.permutations; ++t) {
    std::iota(order.begin(), order.end(), 0);
    rng.shuffle(order);
    for (int a = 0; a < n; ++a)
      labels[static_cast<std::size_t>(order[static_cast<std::size_t>(a)])] = a < np ? 0 : 1;
    double d_aa, d_bb;
    std::int64_t k_aa, k_bb;
    sums(order, 0, np, d_aa, k_aa);
    sums(order, np, n, d_bb, k_bb);
    const double dxy = (d_all - d_aa - d_bb) / (static_cast<double>(np) * nq);
    fst_count += at_least(hudson_fst(d_aa / pairs_of(np), d_bb / pairs_of(nq), dxy), r.fst);
    kst_count += at_least(kst_star(static_cast<double>(k_aa) / pairs_of(np), np,
                                   static_cast<double>(k_bb) / pairs_of(nq), nq, k_t),
                          r.kst);
    snn_count += at_least(snn(nn, labels), r.snn);
  }
  if (!std::isnan(r.fst)) r.fst_p = p_value(fst_count, in.permutations);
  if (!std::isnan(r.kst)) r.kst_p = p_value(kst_count, in.permutations);
  r.snn_p = p_value(snn_count, in.permutations);
  return r;
}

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
  if (in.permutations == 0 || std::isnan(out.amova.phi_st)) return;

  const auto d = [&table](int i, int j) { return table.distance(i, j); };
  std::vector<int> shuffled = all;
  int count = 0;
  for (int t = 0; t < in.permutations; ++t) {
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

}  // namespace

bool populations_overlap(const PopulationTable& pops) {
  std::vector<std::pair<int, int>> ranges;
  for (int p = 0; p < pops.npop; ++p) ranges.emplace_back(pops.pops[p][0], pops.pops[p][1]);
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t k = 1; k < ranges.size(); ++k)
    if (ranges[k].first <= ranges[k - 1].second) return true;
  return false;
}

DoubleMatrix make_fst_sums(int npop) {
  DoubleMatrix sums = double_matrix(npop, npop);
  for (int p = 0; p < npop; ++p)
    for (int q = 0; q < npop; ++q) sums[p][q] = 0;
  return sums;
}

double fst_standard_error(const DoubleMatrix& fst_sums, int p, int q, int B) {
  return standard_error(bootstrap_stat(fst_sums[p][q], fst_sums[q][p], B).variance);
}

void add_replicate_fst(DoubleMatrix& fst_sums, int npop, const DistanceSummary& replicate) {
  for (int p = 0; p < npop - 1; ++p) {
    for (int q = p + 1; q < npop; ++q) {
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
  out.fst_se = in.replicates > 0;
  std::vector<int> everyone;
  for (int p = 0; p < pops.npop; ++p) {
    const std::vector<int> members = members_of(pops, p);
    out.populations.push_back(group_statistics(in, members));
    everyone.insert(everyone.end(), members.begin(), members.end());
  }
  std::sort(everyone.begin(), everyone.end());
  out.whole = group_statistics(in, everyone);

  const PairTable table(pops, in.alignment.nseq, in.observed);
  PermutationGenerator rng(static_cast<std::uint64_t>(static_cast<std::int64_t>(in.seed)));
  for (int p = 0; p < pops.npop - 1; ++p)
    for (int q = p + 1; q < pops.npop; ++q) out.pairs.push_back(pair_statistics(in, table, p, q, rng));
  if (pops.npop >= 2) amova_statistics(in, table, rng, out);
  return out;
}

}  // namespace gadrin
