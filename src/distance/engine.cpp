#include "distance/engine.h"

#include <algorithm>

#include "distance/formulas.h"
#include "distance/memo.h"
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

EngineStatus compute_distances(const CharMatrix& seqs, const SiteLists& sites,
                               const PopulationTable& populations, const DistanceMethod& method,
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
  // Sites and differences travel from the threads only when they vary from
  // pair to pair (pairwise deletion) or are kept.
  if (counting.workers != nullptr)
    counting.workers->start(counting.comparer, method, sites, method.pairwise || keep_pairs);

  EngineStatus result;
  // A block's sums into the summary: its site mean, and its mean distance
  // within a population or dxy and da between two.
  const auto close_block = [&](const PairBlock& b, double sum, std::int64_t block_sites) {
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
  };
  const auto note_sites = [&](int sites) {
    if (out.npairs == 0 || sites < out.min_sites) out.min_sites = sites;
    if (out.npairs == 0 || sites > out.max_sites) out.max_sites = sites;
  };

  std::int64_t next = 0;
  if (counting.workers != nullptr) {
    // The threads' outcomes a span at a time: the sums take them in the
    // same order as below, with less work per pair for the one thread
    // that must add them all.
    PairWorkers& workers = *counting.workers;
    for_each_pair_block(pops, npop, [&](const PairBlock& b) {
      double sum = 0.0;
      double whole = out.whole_sum;
      std::int64_t block_sites = 0;
      for (std::uint64_t left = b.size(); left > 0;) {
        const PairWorkers::Span span = workers.next_span(left);
        for (int k = 0; k < span.count; ++k) {
          const double d = span.distances[k];
          sum += d;
          whole += d;
        }
        if (span.count > 0) {
          if (span.sites != nullptr) {
            for (int k = 0; k < span.count; ++k) {
              note_sites(span.sites[k]);
              ++out.npairs;
              block_sites += span.sites[k];
            }
          } else {
            note_sites(sites.n);
            out.npairs += span.count;
            block_sites += static_cast<std::int64_t>(sites.n) * span.count;
          }
        }
        if (keep_pairs) {
          const auto at = static_cast<std::size_t>(next);
          std::copy_n(span.distances, span.count, out.pair_distances.begin() + static_cast<std::ptrdiff_t>(at));
          for (int k = 0; k < span.count; ++k)
            out.pair_differences[at + static_cast<std::size_t>(k)] =
                span.differences != nullptr ? span.differences[k] : 0;
          if (!out.pair_sites.empty())
            for (int k = 0; k < span.count; ++k)
              out.pair_sites[at + static_cast<std::size_t>(k)] =
                  span.sites != nullptr ? span.sites[k] : sites.n;
        }
        next += span.count;
        left -= static_cast<std::uint64_t>(span.count);
        if (span.failed) {
          out.whole_sum = whole;
          // The failed pair is the next one of the block: find its row.
          std::uint64_t r = b.size() - left;
          for (int i = b.first_i; i <= b.last_i; ++i) {
            const int start = b.row_start(i);
            const std::uint64_t row = start <= b.last_j ? static_cast<std::uint64_t>(b.last_j - start + 1) : 0;
            if (r < row) {
              result = EngineStatus{span.status, i, start + static_cast<int>(r)};
              break;
            }
            r -= row;
          }
          return false;
        }
      }
      out.whole_sum = whole;
      close_block(b, sum, block_sites);
      return true;
    });
    workers.finish();
    return result;
  }

  // Here a row of pairs is counted a chunk at a time (one sequence against
  // the next ones of its row), their outcomes taken, then added in order.
  constexpr int kChunk = 64;
  PairCounts row[kChunk];
  double distances[kChunk];
  int pair_sites[kChunk];
  int key_x[kChunk], key_y[kChunk];
  // Under complete deletion the memo's direct table answers most pairs from
  // their two key counts, a row at a time; the others are counted again
  // and take the whole per-pair step, in the same order.
  const int comparison = comparison_for(method.method);
  const bool direct = counting.memo != nullptr && !method.pairwise && !keep_pairs &&
                      keyed_by_two_counts(comparison) && counting.memo->direct_for(sites.n);
  for_each_pair_block(pops, npop, [&](const PairBlock& b) {
    double sum = 0.0;
    double whole = out.whole_sum;
    std::int64_t block_sites = 0;
    for (int i = b.first_i; i <= b.last_i; ++i) {
      for (int j = b.row_start(i); j <= b.last_j; j += kChunk) {
        const int count = std::min(kChunk, b.last_j - j + 1);
        if (direct) {
          counting.comparer.compare_row_keys(i, j, count, comparison, key_x, key_y);
        } else {
          counting.comparer.compare_row(i, j, count, row);
        }
        int k = 0;
        int status = kApplicable;
        for (; k < count; ++k) {
          if (direct) {
            k += counting.memo->direct_run(key_x + k, key_y + k, count - k, sites.n, distances + k);
            if (k == count) break;
            counting.comparer.compare(i, j + k, row[k]);
          }
          const PairOutcome o = pair_outcome(row[k], method, sites, counting.memo);
          if (o.status != kApplicable) {
            status = o.status;
            break;
          }
          distances[k] = o.distance;
          pair_sites[k] = o.sites;
          if (keep_pairs) {
            const auto at = static_cast<std::size_t>(next + k);
            out.pair_distances[at] = o.distance;
            out.pair_differences[at] = o.differences;
            if (!out.pair_sites.empty()) out.pair_sites[at] = o.sites;
          }
        }
        for (int t = 0; t < k; ++t) {
          sum += distances[t];
          whole += distances[t];
        }
        if (method.pairwise) {
          for (int t = 0; t < k; ++t) {
            note_sites(pair_sites[t]);
            ++out.npairs;
            block_sites += pair_sites[t];
          }
        } else if (k > 0) {
          // Every pair is compared on the sites of the list.
          note_sites(sites.n);
          out.npairs += k;
          block_sites += static_cast<std::int64_t>(sites.n) * k;
        }
        next += k;
        if (status != kApplicable) {
          out.whole_sum = whole;
          result = EngineStatus{status, i, j + k};
          return false;
        }
      }
    }
    out.whole_sum = whole;
    close_block(b, sum, block_sites);
    return true;
  });
  return result;
}

}  // namespace gadrin
