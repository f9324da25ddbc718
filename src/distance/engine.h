// The distance engine: pair distances averaged into the diversity within
// each population, dxy and da between populations and the whole-sample sum.
#pragma once

#include <cstdint>
#include <vector>

#include "distance/comparison.h"
#include "distance/formulas.h"
#include "distance/memo.h"
#include "input/alignment.h"
#include "storage/storage.h"

namespace gadrin {

class PairWorkers;

// What one engine call yields, for the observed data or one replicate.
struct DistanceSummary {
  double whole_sum = 0;      // sum of the distances of every pair compared
  std::int64_t npairs = 0;   // pairs compared
  DoubleVector within;       // npop: mean distance within each population
  DoubleMatrix between;      // npop x npop, p < q: dxy at [q][p], da at [p][q]

  // Sites compared per pair: their sum, the fewest and the most over every
  // pair, and (when allocated) their means within each population and
  // between each two (at [q][p], p < q).
  std::int64_t site_sum = 0;
  int min_sites = 0;
  int max_sites = 0;
  DoubleVector within_sites;   // npop, or unallocated
  DoubleMatrix between_sites;  // npop x npop, or unallocated

  // When sized (to the pair total), the distance and the number of differing
  // sites of every pair, numbered in the engine's pair order.
  std::vector<double> pair_distances;
  std::vector<int> pair_differences;
  // When sized too, the number of sites each pair was compared on.
  std::vector<int> pair_sites;
};

// A summary with room for npop populations; with `site_means`, room for the
// mean sites compared of each population and pair too.
[[nodiscard]] DistanceSummary make_distance_summary(int npop, bool site_means = false);

// The diversity of the whole sample: whole_sum / npairs.
[[nodiscard]] inline double whole_diversity(const DistanceSummary& s) {
  return s.whole_sum / static_cast<double>(s.npairs);
}

// The distance method, its gamma parameter and the deletion of missing data.
struct DistanceMethod {
  int method = 0;     // 0..16
  double gamma = 1.0;
  bool pairwise = false;  // each pair on the sites both sequences cover
};

// How the pairs are counted: by `comparer`, on the calling thread or, when
// `workers` is set (built for the same populations), on its threads; the
// calling thread's formulas through `memo` when set.
struct PairCounting {
  PairComparer& comparer;
  PairWorkers* workers = nullptr;
  DistanceMemo* memo = nullptr;
};

// The outcome of an engine call: kApplicable (0), or kInapplicable (-1) or
// kNoComparableSite (-10) with the first failing pair (i, j), sequences
// counted from 0.
struct EngineStatus {
  int status = 0;
  int i = -1;
  int j = -1;
};

// One pair's distance from its counts, and the number of sites it was
// compared on. Under complete deletion that number is the length of the
// complete-site list (sites.n). Under pairwise deletion it is the listed
// sites both sequences cover: those the comparer counted valid and, for the
// comparisons that walk the variable-site list, the listed sites outside it
// (sites.n - sites.v), which hold the same base in every sequence and count
// as identical; a pair with no such site is kNoComparableSite.
struct PairOutcome {
  int status = 0;
  double distance = 0;
  int sites = 0;
  int differences = 0;  // sites compared where the two differ
};
// The sites where a pair of `comparison` differs.
[[nodiscard]] inline int pair_differences(const PairCounts& counts, int comparison) {
  switch (comparison) {
    case 1: case 2: return counts.P + counts.Q;
    case 3: return counts.P1 + counts.P2 + counts.Q;
    default: return counts.D;
  }
}

// Inline: it runs for every pair, and a call returning the outcome through
// memory costs more than the rest of it.
[[nodiscard]] inline PairOutcome pair_outcome(PairCounts& counts, const DistanceMethod& method,
                                              const SiteLists& sites, DistanceMemo* memo = nullptr) {
  PairOutcome out;
  const int comparison = comparison_for(method.method);
  out.differences = pair_differences(counts, comparison);
  if (method.pairwise) {
    if (comparison_info(comparison).variable_sites) {
      const int constant = sites.n - sites.v;
      out.sites = counts.valid + constant;
      if (comparison != 1) counts.S += constant;
    } else {
      out.sites = counts.valid;
    }
    if (out.sites == 0) {
      out.status = kNoComparableSite;
      return out;
    }
  } else {
    out.sites = sites.n;
  }
  out.status = memo != nullptr
                   ? memo->distance(counts, out.sites, out.distance)
                   : distance_from_counts(out.distance, method.method, counts, out.sites, method.gamma);
  return out;
}

// Compares every pair of sequences within each population and between every
// two populations, in the order of distance/pair_order.h, over the listed
// sites (for a replicate, the drawn sites with their repeats). Fills `out`
// (cleared first) and returns kApplicable, or stops at the first failing pair
// and returns its status; `out` is then incomplete. Prints nothing.
[[nodiscard]] EngineStatus compute_distances(const CharMatrix& seqs, const SiteLists& sites,
                                             const PopulationTable& pops,
                                             const DistanceMethod& method,
                                             const PairCounting& counting, DistanceSummary& out);

}  // namespace gadrin
