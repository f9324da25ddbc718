// Threads that compute the pair outcomes of one engine call in parallel,
// through a bounded buffer.
//
// The pairs are numbered in the engine's order (distance/pair_order.h) and
// cut into chunks of kChunkPairs. The threads, the calling one included,
// claim chunks in increasing order and write each chunk's outcomes into a
// ring of kRingChunks-per-thread slots; the engine takes the outcomes in
// order with next_span(), so it adds the distances up exactly as one thread
// does, and every result is bit-identical for any thread count. A thread
// writes a chunk only into a slot whose earlier chunk the engine has taken,
// so memory stays the same whatever the number of pairs.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "distance/chunk_loop.h"
#include "distance/comparison.h"
#include "distance/engine.h"
#include "distance/memo.h"
#include "distance/pair_order.h"
#include "input/alignment.h"

namespace gadrin {

class PairWorkers {
 public:
  static constexpr int kChunkPairs = 4096;
  static constexpr int kRingChunks = 4;

  // Numbers the pairs of the populations and starts threads - 1 helpers,
  // each with a memo of `method`'s formulas.
  PairWorkers(const PopulationTable& pops, int threads, const DistanceMethod& method,
              int fixed_n = -1);
  ~PairWorkers();
  PairWorkers(const PairWorkers&) = delete;
  PairWorkers& operator=(const PairWorkers&) = delete;

  // Starts an engine call: the pairs are counted with the job's comparer
  // (already prepared for its sites) and turned into outcomes, with their
  // sites and differences when the job keeps the counts. Allocates nothing.
  void start(const ChunkJob& job);
  // The next outcomes in the engine's order, at most `most` (> 0) of them
  // and all from one chunk: `count` applicable pairs, then, when `failed`,
  // one pair that failed with `status`. `sites` and `differences` are null
  // unless the call keeps the counts (the sites are then sites.n, the
  // differences 0).
  struct Span {
    const double* distances;
    const int* sites;
    const int* differences;
    int count;
    bool failed;
    int status;
  };
  // The calling thread computes chunks too while it waits for one.
  [[nodiscard]] Span next_span(std::uint64_t most) {
    if (offset_ == length_) advance();
    const int at = offset_;
    int end = length_;
    if (static_cast<std::uint64_t>(end - at) > most) end = at + static_cast<int>(most);
    const bool counts = job_.keep_counts;
    Span span{reading_->distances.get() + at, counts ? reading_->sites.get() + at : nullptr,
              counts ? reading_->differences.get() + at : nullptr, end - at, false, 0};
    const int failed_at = reading_->failed_at;
    if (failed_at >= at && failed_at < end) {
      span.count = failed_at - at;
      span.failed = true;
      span.status = reading_->failure;
      end = failed_at + 1;
    }
    offset_ = end;
    return span;
  }
  // Ends the call (after its last pair, or early after a failed one): the
  // helpers drop what is left and are idle when it returns.
  void finish();

  // Lets `memo` take the ranges that the observed run met on the threads.
  void share_ranges(DistanceMemo& memo) const;
  // The same, then sizes every thread's memo from those ranges, for the
  // threads that count the replicates' pairs too.
  void learn(DistanceMemo& memo);
  // Formula lookups and memo hits over every thread.
  [[nodiscard]] std::uint64_t lookups() const;
  [[nodiscard]] std::uint64_t hits() const;

  // Pairs of one engine call.
  [[nodiscard]] std::uint64_t size() const { return total_; }

 private:
  // A chunk's outcomes, as compact as the call allows: another core reads
  // what one core writes, so every byte costs. Sites and differences are
  // kept only when the call needs them; a failed pair ends the chunk.
  struct Slot {
    std::atomic<std::int64_t> ready{-1};  // the chunk whose outcomes it holds
    std::unique_ptr<double[]> distances;
    std::unique_ptr<int[]> sites;
    std::unique_ptr<int[]> differences;
    int failed_at = -1;  // offset of the first failed pair in the chunk, or -1
    int failure = 0;     // its status
  };

  Slot& slot_of(std::int64_t chunk) {
    return ring_[static_cast<std::size_t>(chunk % static_cast<std::int64_t>(ring_.size()))];
  }
  // Claims the next chunk and computes it, when its slot is free; false
  // when there is none to claim or its slot is still in use.
  bool compute_one(int thread);
  void compute(std::int64_t local, int thread, Slot& slot);
  // Moves the engine to the next chunk, waiting for it (and computing
  // others meanwhile).
  void advance();
  void helper_loop(int thread);

  std::vector<PairBlock> blocks_;
  std::uint64_t total_ = 0;
  std::vector<Slot> ring_;
  std::vector<std::unique_ptr<DistanceMemo>> memos_;  // one per thread
  int threads_;

  // The current call, read by every thread; on cache lines of its own, apart
  // from what the threads write while the call runs. Chunk ids grow from
  // call to call, so that a slot never shows a stale chunk as ready.
  alignas(64) ChunkJob job_{};
  std::int64_t base_ = 0;     // id of the call's first chunk
  std::int64_t nchunks_ = 0;
  alignas(64) std::atomic<std::int64_t> next_chunk_{0};  // next chunk to claim (from 0)
  alignas(64) std::atomic<std::int64_t> consumed_{0};    // chunks the engine has taken (from 0)
  alignas(64) std::atomic<bool> abort_{false};
  // The engine's place in the outcomes: its thread's alone.
  alignas(64) std::int64_t current_ = -1;  // chunk the engine reads
  const Slot* reading_ = nullptr;          // its slot
  int offset_ = 0, length_ = 0;

  std::mutex mutex_;
  std::condition_variable start_, finished_;
  std::atomic<unsigned long> generation_{0};
  std::atomic<int> pending_{0};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> helpers_;
};

}  // namespace gadrin
