#include "distance/pair_workers.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include <chrono>

#include "distance/formulas.h"
#include "base/fatal.h"

namespace gadrin {

PairWorkers::PairWorkers(const Populations& pops, int threads) : threads_(threads) {
  // Overlapping populations can number more pairs than a size_t holds; such a
  // total, like any the memory cannot hold, ends the run as a failed
  // allocation does.
  const std::uint64_t total = pair_total(pops.pops, pops.npop);
  const bool too_many = total == UINT64_MAX || total > SIZE_MAX;
  total_ = too_many ? 0 : static_cast<std::size_t>(total);
  if (!too_many) {
    for_each_pair_block(pops.pops, pops.npop, [this](const PairBlock& b) {
      blocks_.push_back(b);
      return true;
    });
  }
  if (!too_many) distances_.reset(new (std::nothrow) double[total_]());
  if (distances_) statuses_.reset(new (std::nothrow) signed char[total_]());
  if (statuses_) sites_.reset(new (std::nothrow) int[total_]());
  if (sites_) differences_.reset(new (std::nothrow) int[total_]());
  if (!distances_ || !statuses_ || !sites_ || !differences_) {
    std::printf("memory allocation error\n");
    fatal(stdout, "distances of %s%zu pairs for the threads\n", too_many ? "over " : "",
          too_many ? SIZE_MAX : total_);
  }
  for (int share = 1; share < threads_; ++share)
    helpers_.emplace_back([this, share] { helper_loop(share); });
}

PairWorkers::~PairWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true, std::memory_order_release);
  }
  start_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void PairWorkers::work_share(int share) {
  const std::size_t begin = total_ * share / threads_;
  const std::size_t end = total_ * (share + 1) / threads_;
  PairCounts counts;
  std::size_t k = 0;
  for (const PairBlock& b : blocks_) {
    for (int i = b.first_i; i <= b.last_i; ++i) {
      const int first_j = b.row_start(i);
      const std::size_t row = b.last_j >= first_j ? b.last_j - first_j + 1 : 0;
      if (k + row <= begin) {  // a row wholly before the share
        k += row;
        continue;
      }
      for (int j = first_j; j <= b.last_j; ++j, ++k) {
        if (k < begin) continue;
        if (k >= end) return;
        job_.comparer->compare(i, j, counts);
        const PairOutcome o = pair_outcome(counts, job_.method, job_.sites);
        statuses_[k] = static_cast<signed char>(o.status);
        distances_[k] = o.distance;
        sites_[k] = o.sites;
        differences_[k] = o.differences;
      }
    }
  }
}

namespace {

// Waits a little for `ready` before blocking: between two engine calls the
// driver needs well under a millisecond, and waking a sleeping thread costs
// a noticeable part of that.
template <class Ready>
bool spin_until(Ready ready) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
  for (int round = 0;; ++round) {
    if (ready()) return true;
    if (round % 64 == 63) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::yield();
    }
  }
}

}  // namespace

void PairWorkers::helper_loop(int share) {
  unsigned long seen = 0;
  for (;;) {
    const auto started = [&] {
      return stopping_.load(std::memory_order_acquire) ||
             generation_.load(std::memory_order_acquire) != seen;
    };
    if (!spin_until(started)) {
      std::unique_lock lock(mutex_);
      start_.wait(lock, started);
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    seen = generation_.load(std::memory_order_acquire);
    work_share(share);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(mutex_);
      finished_.notify_one();
    }
  }
}

void PairWorkers::run(const PairComparer& comparer, const DistanceMethod& method,
                      const SiteLists& sites) {
  job_ = Job{&comparer, method, sites};
  pending_.store(threads_ - 1, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
  work_share(0);
  const auto finished = [&] { return pending_.load(std::memory_order_acquire) == 0; };
  if (spin_until(finished)) return;
  std::unique_lock lock(mutex_);
  finished_.wait(lock, finished);
}

}  // namespace gadrin
