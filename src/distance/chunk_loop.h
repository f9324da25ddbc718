// The chunk loop: a run of pairs, in the pair order, turned into distances
// and per-pair outcomes a chunk of a row at a time. The engine runs it over
// each block on the calling thread and the pair threads over each share of
// pairs they claim; where the outcomes go and what is added up as they come
// is the sink each passes, and the memo is the running thread's own.
#pragma once

#include <algorithm>
#include <cstdint>

#include "distance/comparison.h"
#include "distance/engine.h"
#include "distance/memo.h"
#include "distance/pair_order.h"

namespace gadrin {

// Pairs counted together: one sequence against at most this many of the
// next ones of its row.
inline constexpr int kRowChunk = 64;

// What every pair of one engine call shares: the comparer, prepared for
// `sites`, the method, and whether each pair's sites and differences are
// wanted (under pairwise deletion, or when the pairs are kept).
struct ChunkJob {
  const PairComparer* comparer;
  DistanceMethod method;
  SiteLists sites;
  bool keep_counts;
};

// A pair's place in the order: its block, its row i and its column j.
struct PairPlace {
  const PairBlock* block;
  int i;
  int j;
};

// The pair `offset` places after the first of block b (offset < b.size()).
[[nodiscard]] inline PairPlace place_in_block(const PairBlock& b, std::uint64_t offset) {
  for (int i = b.first_i;; ++i) {
    const std::uint64_t row = static_cast<std::uint64_t>(b.last_j - b.row_start(i) + 1);
    if (offset < row) return {&b, i, b.row_start(i) + static_cast<int>(offset)};
    offset -= row;
  }
}

// Room for one chunk's counts and keys. The caller keeps it across calls:
// made per call, its 64 zeroed PairCounts would cost more than the pairs of
// a small block.
struct ChunkScratch {
  PairCounts counts[kRowChunk];
  int key_x[kRowChunk], key_y[kRowChunk];
  double distances[kRowChunk];  // from the memo's distance_run()
  int statuses[kRowChunk];
};

// Where the outcomes of one chunk go, kRowChunk places from each pointer:
// the distances, and each pair's sites and differences unless null.
struct ChunkOutcomes {
  double* distances;
  int* sites;
  int* differences;
};

// Counts `count` pairs from `from` on, in `scratch`, and hands their outcomes to `sink`:
// sink.room() says where a chunk's outcomes go, sink.take(k) takes its
// first k, in order. A chunk is at most kRowChunk pairs of one row, never
// past the end of the run. Under complete deletion with no counts kept the
// memo's direct table answers the pairs it holds from their two key counts
// in one tight loop; the others are counted again and take the whole
// per-pair step. Where the memo looks nothing up (Tajima-Nei, Tamura-Nei),
// its distance_run() evaluates a chunk's formulas together. A run that reaches the end of its block goes on with the
// block that follows it in memory. `memo` belongs to the calling thread
// (null: every formula is evaluated). Always inlined, so that the sink's
// calls and state fold into each caller's loop as if written there.
//
// Returns kApplicable, or the status and place of the first failing pair;
// the sink has then taken every pair before it.
template <class Sink>
[[gnu::always_inline]] inline EngineStatus run_chunk_loop(const ChunkJob& job, DistanceMemo* memo,
                                                          ChunkScratch& scratch, PairPlace from,
                                                          std::uint64_t count, Sink& sink) {
  PairCounts* const counts = scratch.counts;
  int* const key_x = scratch.key_x;
  int* const key_y = scratch.key_y;
  const int comparison = comparison_for(job.method.method);
  const bool direct = memo != nullptr && !job.keep_counts && keyed_by_two_counts(comparison) &&
                      memo->direct_for(job.sites.n);
  // Under complete deletion the formulas that the memo cannot answer take
  // a chunk's pairs together.
  const bool together = memo != nullptr && !job.method.pairwise && memo->runs_for(job.sites.n);
  const PairBlock* b = from.block;
  int i = from.i;
  int j = from.j;
  while (count > 0) {
    if (i > b->last_i) {
      ++b;
      i = b->first_i;
      j = b->row_start(i);
    }
    while (j <= b->last_j && count > 0) {
      const int n = static_cast<int>(std::min<std::uint64_t>(
          static_cast<std::uint64_t>(std::min(kRowChunk, b->last_j - j + 1)), count));
      if (direct) {
        job.comparer->compare_row_keys(i, j, n, comparison, key_x, key_y);
      } else {
        job.comparer->compare_row(i, j, n, counts);
        if (together)
          memo->distance_run(counts, n, job.sites.n, scratch.distances, scratch.statuses);
      }
      const ChunkOutcomes to = sink.room();
      for (int k = 0; k < n; ++k) {
        if (direct) {
          k += memo->direct_run(key_x + k, key_y + k, n - k, job.sites.n, to.distances + k);
          if (k == n) break;
          job.comparer->compare(i, j + k, counts[k]);
        }
        PairOutcome o;
        if (together) {
          // What pair_outcome() gives under complete deletion.
          o.differences = pair_differences(counts[k], comparison);
          o.sites = job.sites.n;
          o.status = scratch.statuses[k];
          if (o.status == kApplicable) o.distance = scratch.distances[k];
        } else {
          o = pair_outcome(counts[k], job.method, job.sites, memo);
        }
        if (o.status != kApplicable) {
          sink.take(k);
          return EngineStatus{o.status, i, j + k};
        }
        to.distances[k] = o.distance;
        if (to.sites != nullptr) to.sites[k] = o.sites;
        if (to.differences != nullptr) to.differences[k] = o.differences;
      }
      sink.take(n);
      count -= static_cast<std::uint64_t>(n);
      j += n;
    }
    ++i;
    j = b->row_start(i);
  }
  return EngineStatus{};
}

}  // namespace gadrin
