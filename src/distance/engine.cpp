#include "distance/engine.h"

#include "distance/formulas.h"
#include "distance/pair_order.h"
#include "distance/pair_workers.h"

// The sums and means below are accumulated pair by pair in one fixed order
// (distance/pair_order.h), so that with the formulas' fixed order of
// operations every result is bit-identical from run to run, whichever
// comparer or thread counted the pairs.

namespace gadrin {

DistanceSummary make_distance_summary(int npop, bool site_means) {
  DistanceSummary s;
  s.within = double_vector(npop);
  s.between = double_matrix(npop, npop);
  if (site_means) {
    s.within_sites = double_vector(npop);
    s.between_sites = double_matrix(npop, npop);
  }
  return s;
}

PairOutcome pair_outcome(PairCounts& counts, const DistanceMethod& method, const SiteLists& sites) {
  PairOutcome out;
  switch (comparison_for(method.method)) {
    case 1: case 2: out.differences = counts.P + counts.Q; break;
    case 3: out.differences = counts.P1 + counts.P2 + counts.Q; break;
    default: out.differences = counts.D; break;
  }
  if (!method.pairwise) {
    out.sites = sites.n;
    out.status = distance_from_counts(out.distance, method.method, counts, sites.n, method.gamma);
    return out;
  }
  const int comparison = comparison_for(method.method);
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
  out.status = distance_from_counts(out.distance, method.method, counts, out.sites, method.gamma);
  return out;
}

EngineStatus compute_distances(const CharMatrix& seqs, const SiteLists& sites,
                               const Populations& populations, const DistanceMethod& method,
                               const PairCounting& counting, DistanceSummary& out) {
  const int npop = populations.npop;
  const IntMatrix& pops = populations.pops;
  const bool site_means = out.within_sites.data() != nullptr;
  const bool keep_pairs = !out.pair_distances.empty();
  out.whole_sum = 0.0;
  out.npairs = 0;
  out.site_sum = 0;
  out.min_sites = out.max_sites = 0;
  for (int p = 0; p < npop; ++p) {
    out.within[p] = 0.0;
    for (int q = 0; q < npop; ++q) out.between[p][q] = 0.0;
    if (site_means) {
      out.within_sites[p] = 0.0;
      for (int q = 0; q < npop; ++q) out.between_sites[p][q] = 0.0;
    }
  }

  counting.comparer.prepare(seqs, comparison_for(method.method), sites);
  if (counting.workers != nullptr)
    counting.workers->run(counting.comparer, method, sites);

  // One pair: its counts, then its distance; or, when the worker threads
  // have computed them already, the pair's results from its slot.
  std::int64_t next = 0;
  EngineStatus result;
  const auto measure = [&](int i, int j, PairOutcome& o) {
    if (counting.workers != nullptr) {
      o = counting.workers->outcome(next);
    } else {
      PairCounts counts;
      counting.comparer.compare(i, j, counts);
      o = pair_outcome(counts, method, sites);
    }
    ++next;
    if (o.status != kApplicable) {
      result = EngineStatus{o.status, i, j};
      return false;
    }
    if (keep_pairs) {
      out.pair_distances[static_cast<std::size_t>(next - 1)] = o.distance;
      out.pair_differences[static_cast<std::size_t>(next - 1)] = o.differences;
    }
    return true;
  };

  for_each_pair_block(pops, npop, [&](const PairBlock& b) {
    double sum = 0.0;
    std::int64_t block_sites = 0;
    for (int i = b.first_i; i <= b.last_i; ++i) {
      for (int j = b.row_start(i); j <= b.last_j; ++j) {
        PairOutcome o;
        if (!measure(i, j, o)) return false;
        const double d = o.distance;
        sum += d;
        out.whole_sum += d;
        if (out.npairs == 0 || o.sites < out.min_sites) out.min_sites = o.sites;
        if (out.npairs == 0 || o.sites > out.max_sites) out.max_sites = o.sites;
        ++out.npairs;
        block_sites += o.sites;
      }
    }
    out.site_sum += block_sites;
    if (site_means) {
      const double pairs = static_cast<double>(b.size());
      const double mean = pairs > 0 ? static_cast<double>(block_sites) / pairs : 0.0;
      if (b.within()) {
        out.within_sites[b.p] = mean;
      } else {
        out.between_sites[b.q][b.p] = mean;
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
