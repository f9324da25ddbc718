#include "distance/engine.h"

#include "distance/formulas.h"
#include "distance/pair_order.h"
#include "distance/pair_workers.h"

// The sums and means below are accumulated pair by pair in one fixed order
// (distance/pair_order.h), so that with the formulas' fixed order of
// operations every result is bit-identical from run to run, whichever
// comparer or thread counted the pairs.

namespace gadrin {

DistanceSummary make_distance_summary(int npop) {
  DistanceSummary s;
  s.within = double_vector(npop);
  s.between = double_matrix(npop, npop);
  return s;
}

EngineStatus compute_distances(const CharMatrix& seqs, const SiteLists& sites,
                               const Populations& populations, const DistanceMethod& method,
                               const PairCounting& counting, DistanceSummary& out) {
  const int npop = populations.npop;
  const IntMatrix& pops = populations.pops;
  out.whole_sum = 0.0;
  out.npairs = 0;
  for (int p = 0; p < npop; ++p) {
    out.within[p] = 0.0;
    for (int q = 0; q < npop; ++q) out.between[p][q] = 0.0;
  }

  counting.comparer.prepare(seqs, comparison_for(method.method), sites);
  if (counting.workers != nullptr)
    counting.workers->run(counting.comparer, method.method, sites.n, method.gamma);

  // One pair: its counts, then its distance; or, when the worker threads
  // have computed them already, the pair's results from its slot.
  std::int64_t next = 0;
  EngineStatus result;
  const auto distance = [&](int i, int j, double& d) {
    int status;
    if (counting.workers != nullptr) {
      status = counting.workers->status(next);
      if (status == kApplicable) d = counting.workers->distance(next);
      ++next;
    } else {
      PairCounts counts;
      counting.comparer.compare(i, j, counts);
      status = distance_from_counts(d, method.method, counts, sites.n, method.gamma);
    }
    if (status != kApplicable) result = EngineStatus{status, i, j};
    return status == kApplicable;
  };

  for_each_pair_block(pops, npop, [&](const PairBlock& b) {
    double sum = 0.0;
    for (int i = b.first_i; i <= b.last_i; ++i) {
      for (int j = b.row_start(i); j <= b.last_j; ++j) {
        double d;
        if (!distance(i, j, d)) return false;
        sum += d;
        out.whole_sum += d;
        ++out.npairs;
      }
    }
    if (b.within()) {
      // Pair counts in double: exact, and a population of 46342 sequences or
      // more has more pairs than an int holds.
      const int count = pops[b.p][2];
      out.within[b.p] = sum / (static_cast<double>(count) * (count - 1) / 2);
    } else {
      const double dxy = sum / (static_cast<double>(pops[b.q][2]) * pops[b.p][2]);
      out.between[b.q][b.p] = dxy;
      out.between[b.p][b.q] = (out.within[b.q] + out.within[b.p]) * (-0.5) + dxy;
    }
    return true;
  });
  return result;
}

}  // namespace gadrin
