// Threads that compute the pair distances of one engine call in parallel.
//
// The pairs are numbered in the engine's order (distance/pair_order.h).
// run() splits them into one contiguous
// share per thread and leaves the outcome of every pair (status, distance,
// sites compared) in its slot; the engine then adds the distances up in the same order
// as without threads, so every result is bit-identical for any thread count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "distance/comparison.h"
#include "distance/engine.h"
#include "distance/pair_order.h"
#include "input/alignment.h"

namespace gadrin {

class PairWorkers {
 public:
  // Numbers the pairs of npop populations and starts threads - 1 helpers;
  // the calling thread takes the first share of every run.
  PairWorkers(const Populations& pops, int threads);
  ~PairWorkers();
  PairWorkers(const PairWorkers&) = delete;
  PairWorkers& operator=(const PairWorkers&) = delete;

  // Counts every pair with `comparer` (already prepared for `sites`) and
  // evaluates its outcome. Allocates nothing.
  void run(const PairComparer& comparer, const DistanceMethod& method, const SiteLists& sites);

  [[nodiscard]] std::size_t size() const { return total_; }
  [[nodiscard]] PairOutcome outcome(std::int64_t k) const {
    return PairOutcome{statuses_[k], distances_[k], sites_[k], differences_[k]};
  }

 private:
  struct Job {
    const PairComparer* comparer;
    DistanceMethod method;
    SiteLists sites;
  };
  void work_share(int share);
  void helper_loop(int share);

  std::vector<PairBlock> blocks_;
  std::size_t total_ = 0;
  std::unique_ptr<double[]> distances_;
  std::unique_ptr<signed char[]> statuses_;
  std::unique_ptr<int[]> sites_;
  std::unique_ptr<int[]> differences_;
  int threads_;

  std::mutex mutex_;
  std::condition_variable start_, finished_;
  Job job_{};
  std::atomic<unsigned long> generation_{0};
  std::atomic<int> pending_{0};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> helpers_;
};

}  // namespace gadrin
