/*
 * Estimates p values of Fs, D*, F* and R2 by simulating neutral samples. For each replicate,
 * Genealogy builds a coalescent tree of n sequences. Sampler throws the observed number of
 * mutations onto its branches in proportion to their length, then derives the haplotype count, the
 * singletons and the mean pairwise difference. Tails counts how many simulated values fall at or
 * below, and at or above, each observed one. One Sampler, with its buffers, serves all replicates.
 */
#include "stats/coalescent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace gadrin {
namespace {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Sequences are nodes 0..n-1, the node made by the j-th coalescence is
// n + j, the root 2n - 2.
class Genealogy {
 public:
  // A tree of n leaves has 2n - 1 nodes and 2n - 2 branches, one above each node except the root.
  explicit Genealogy(int n)
      : n_(n),
        parent_(static_cast<std::size_t>(2 * n - 1), -1),
        below_(static_cast<std::size_t>(2 * n - 1), 0),
        children_(static_cast<std::size_t>(2 * n - 1), {-1, -1}),
        time_(static_cast<std::size_t>(2 * n - 1), 0.0),
        cumulative_(static_cast<std::size_t>(2 * n - 2), 0.0),
        lineages_(static_cast<std::size_t>(n)) {}

  void simulate(PermutationGenerator& rng) {
    const int n = n_;
    for (int q = 0; q < n; ++q) {
      lineages_[static_cast<std::size_t>(q)] = q;
      below_[static_cast<std::size_t>(q)] = 1;
    }
    double t = 0.0;
    for (int k = n; k >= 2; --k) {
      // With k lineages, the wait to the next coalescence is exponential with rate k(k - 1)/2,
      // drawn by inverting a uniform value.
      const double rate = static_cast<double>(k) * (k - 1) / 2.0;
      t += -std::log1p(-rng.uniform()) / rate;
      std::size_t i = static_cast<std::size_t>(rng.below(static_cast<std::uint64_t>(k)));
      // j is drawn from k - 1 values and shifted past i, so the pair is two distinct lineages
      // chosen uniformly.
      std::size_t j = static_cast<std::size_t>(rng.below(static_cast<std::uint64_t>(k - 1)));
      if (j >= i) ++j;
      const int a = lineages_[i], b = lineages_[j];
      // The first coalescence (k = n) makes node n and the last (k = 2) makes the root, 2n - 2, so
      // a parent's index is always above its children's.
      const int node = n + (n - k);
      const auto v = static_cast<std::size_t>(node);
      parent_[static_cast<std::size_t>(a)] = parent_[static_cast<std::size_t>(b)] = node;
      below_[v] = below_[static_cast<std::size_t>(a)] + below_[static_cast<std::size_t>(b)];
      children_[v] = {a, b};
      time_[v] = t;
      // The new node takes the lower slot and the last live lineage fills the higher one, keeping
      // the live lineages in slots 0..k-2.
      lineages_[std::min(i, j)] = node;
      lineages_[std::max(i, j)] = lineages_[static_cast<std::size_t>(k - 1)];
    }
    double total = 0.0;
    for (int v = 0; v < 2 * n - 2; ++v) {
      total += time_[static_cast<std::size_t>(parent_[static_cast<std::size_t>(v)])] -
               time_[static_cast<std::size_t>(v)];
      cumulative_[static_cast<std::size_t>(v)] = total;
    }
  }

  // A branch (named by the node below it) drawn with probability
  // proportional to its length.
  int draw_branch(PermutationGenerator& rng) const {
    // The min keeps the index in range when x equals the total exactly.
    const double x = rng.uniform() * cumulative_.back();
    const auto at = std::upper_bound(cumulative_.begin(), cumulative_.end(), x);
    return static_cast<int>(std::min<std::ptrdiff_t>(at - cumulative_.begin(),
                                                     static_cast<std::ptrdiff_t>(cumulative_.size()) - 1));
  }

  int n() const { return n_; }
  int parent(int v) const { return parent_[static_cast<std::size_t>(v)]; }
  int below(int v) const { return below_[static_cast<std::size_t>(v)]; }
  // The sequence that a child of the root above all but one leaves out:
  // the root's other child.
  int sibling_leaf(int v) const {
    const auto& [a, b] = children_[static_cast<std::size_t>(2 * n_ - 2)];
    return a == v ? b : a;
  }

 private:
  int n_;
  std::vector<int> parent_, below_;  // below_: the sequences under a node
  std::vector<std::array<int, 2>> children_;
  std::vector<double> time_;
  std::vector<double> cumulative_;  // branch lengths summed over nodes 0..v
  std::vector<int> lineages_;
};

// The four statistics of one simulated sample with S mutations.
struct SampleStatistics {
  double fs, d_star, f_star, r2;
};

class Sampler {
 public:
  explicit Sampler(int n)
      : genealogy_(n),
        mutations_(static_cast<std::size_t>(2 * n - 2), 0),
        top_(static_cast<std::size_t>(2 * n - 1), 0),
        seen_(static_cast<std::size_t>(2 * n - 1), 0),
        singletons_of_(static_cast<std::size_t>(n), 0) {}

  SampleStatistics draw(int segregating, const FuFs& fs, PermutationGenerator& rng) {
    const int n = genealogy_.n();
    genealogy_.simulate(rng);
    std::fill(mutations_.begin(), mutations_.end(), 0);
    for (int m = 0; m < segregating; ++m) ++mutations_[static_cast<std::size_t>(genealogy_.draw_branch(rng))];

    std::fill(singletons_of_.begin(), singletons_of_.end(), 0);
    double differing = 0.0;
    int singletons = 0;
    for (int v = 0; v < 2 * n - 2; ++v) {
      const int m = mutations_[static_cast<std::size_t>(v)];
      if (m == 0) continue;
      const int c = genealogy_.below(v);
      // A mutation above c of the n sequences separates c(n - c) pairs, so differing sums the
      // pairwise differences.
      differing += static_cast<double>(m) * c * (n - c);
      if (c == 1) {
        singletons += m;
        singletons_of_[static_cast<std::size_t>(v)] += m;
      } else if (c == n - 1) {
        singletons += m;
        singletons_of_[static_cast<std::size_t>(genealogy_.sibling_leaf(v))] += m;
      }
    }
    const double k = differing / (static_cast<double>(n) * (n - 1) / 2.0);

    // Sequences joined by branches without mutations are the same
    // haplotype: each is named by the highest node it reaches that way.
    const int root = 2 * n - 2;
    top_[static_cast<std::size_t>(root)] = root;
    // Descending order works because parents are numbered above their children.
    for (int v = root - 1; v >= 0; --v)
      top_[static_cast<std::size_t>(v)] =
          mutations_[static_cast<std::size_t>(v)] > 0 ? v : top_[static_cast<std::size_t>(genealogy_.parent(v))];
    // A fresh stamp marks seen_ anew on each draw without clearing it.
    ++stamp_;
    int haplotypes = 0;
    for (int q = 0; q < n; ++q) {
      int& mark = seen_[static_cast<std::size_t>(top_[static_cast<std::size_t>(q)])];
      if (mark != stamp_) {
        mark = stamp_;
        ++haplotypes;
      }
    }
    return {fs(haplotypes, k), fu_li_d_star(n, segregating, singletons),
            fu_li_f_star(n, segregating, singletons, k),
            ramos_onsins_rozas_r2(singletons_of_, k, segregating)};
  }

 private:
  Genealogy genealogy_;
  std::vector<int> mutations_;  // per branch
  std::vector<int> top_;
  std::vector<int> seen_;
  int stamp_ = 0;
  std::vector<int> singletons_of_;
};

// Counts of simulated values at or below, and at or above, an observed one.
struct Tails {
  double observed;
  int low = 0, high = 0;

  void add(double x) {
    // NaN values are counted in neither tail, yet the p values still divide by all replicates.
    if (std::isnan(observed) || std::isnan(x)) return;
    // The relative slack counts values equal to the observed one, up to rounding, in both tails.
    const double slack = 1e-9 * std::max(1.0, std::fabs(observed));
    low += x <= observed + slack;
    high += x >= observed - slack;
  }
};

}  // namespace

SimulatedPValues coalescent_p_values(const ObservedTests& observed, const FuFs& fs, int replicates,
                                     PermutationGenerator& rng) {
  SimulatedPValues p{kUndefined, kUndefined, kUndefined, kUndefined};
  // With fewer than four sequences, no segregating site or no replicate, every p value stays NaN.
  if (replicates <= 0 || observed.n < 4 || observed.segregating == 0) return p;
  Tails fs_tails{observed.fs}, d_tails{observed.d_star}, f_tails{observed.f_star}, r2_tails{observed.r2};
  Sampler sampler(observed.n);
  for (int r = 0; r < replicates; ++r) {
    const SampleStatistics s = sampler.draw(observed.segregating, fs, rng);
    fs_tails.add(s.fs);
    d_tails.add(s.d_star);
    f_tails.add(s.f_star);
    r2_tails.add(s.r2);
  }
  const double total = replicates;
  const auto lower = [total](const Tails& t) {
    return std::isnan(t.observed) ? kUndefined : t.low / total;
  };
  const auto two_sided = [total](const Tails& t) {
    // Takes twice the smaller tail, at most 1: with 1000 replicates, a low count of 30 and a high
    // count of 975 give 0.06.
    return std::isnan(t.observed) ? kUndefined : std::min(1.0, 2.0 * std::min(t.low, t.high) / total);
  };
  // Fs and R2 use the lower tail only.
  p.fs = lower(fs_tails);
  p.d_star = two_sided(d_tails);
  p.f_star = two_sided(f_tails);
  p.r2 = lower(r2_tails);
  return p;
}

}  // namespace gadrin
