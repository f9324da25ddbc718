/*
 * Runs the pair outcomes of one engine call on several threads through a fixed ring of chunk
 * slots. The constructor builds the slots, one memo per thread and threads - 1 helpers. start()
 * publishes a job and bumps generation_, which wakes the helpers. Helpers and the calling thread
 * claim chunk numbers through next_chunk_, compute each chunk into slot_of(base_ + local) and
 * publish it with the slot's ready id, while advance() takes chunks strictly in order and frees
 * their slots through consumed_. finish() raises abort_ and waits on pending_, so each call runs
 * start, then reads, then finish.
 */
#include "distance/pair_workers.h"

#include <algorithm>
#include <chrono>

namespace gadrin {
namespace {

// Waits a little for `ready` before blocking: between two engine calls the
// driver needs well under a millisecond, and waking a sleeping thread costs
// a noticeable part of that.
template <class Ready>
bool spin_until(Ready ready) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
  for (int round = 0;; ++round) {
    if (ready()) return true;
    // The clock is read, and the thread yields, only every 64th round; after 500 microseconds the
    // caller gets false and blocks on a condition variable instead.
    if (round % 64 == 63) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::yield();
    }
  }
}

}  // namespace

// The ring holds kRingChunks slots per thread, for example 12 slots for 3 threads, and its size
// stays the same whatever the number of pairs.
PairWorkers::PairWorkers(const PopulationTable& pops, int threads, const DistanceMethod& method,
                         int fixed_n)
    : total_(pair_total(pops.pops, pops.npop)),
      ring_(static_cast<std::size_t>(kRingChunks * threads)),
      threads_(threads) {
  for_each_pair_block(pops.pops, pops.npop, [this](const PairBlock& b) {
    // Empty blocks are left out, so that the block that compute() finds by its start is one that
    // holds pairs.
    if (b.size() > 0) blocks_.push_back(b);
    return true;
  });
  for (Slot& slot : ring_) {
    slot.distances = std::make_unique<double[]>(kChunkPairs);
    slot.sites = std::make_unique<int[]>(kChunkPairs);
    slot.differences = std::make_unique<int[]>(kChunkPairs);
  }
  // Memo 0 belongs to the calling thread, which computes chunks as thread 0 from advance().
  for (int t = 0; t < threads; ++t)
    memos_.push_back(std::make_unique<DistanceMemo>(method.method, method.gamma, fixed_n));
  // Helpers start only once blocks_, ring_ and memos_ are complete; each gets its own index into
  // memos_.
  for (int t = 1; t < threads_; ++t) helpers_.emplace_back([this, t] { helper_loop(t); });
}

PairWorkers::~PairWorkers() {
  {
    // With the flag set under the mutex, a helper cannot check its wait predicate, miss the flag
    // and then miss the notify.
    std::lock_guard lock(mutex_);
    stopping_.store(true, std::memory_order_release);
  }
  start_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

namespace {

// A pair thread's sink for the chunk loop: the outcomes go straight into the
// slot, one after the other; sites and differences only when kept.
class SlotSink {
 public:
  SlotSink(double* distances, int* sites, int* differences)
      : distances_(distances), sites_(sites), differences_(differences) {}

  // Pointers to the free part of each array; sites and differences stay null when the counts are
  // not kept.
  ChunkOutcomes room() const {
    return {distances_ + done_, sites_ != nullptr ? sites_ + done_ : nullptr,
            differences_ != nullptr ? differences_ + done_ : nullptr};
  }
  void take(int count) { done_ += count; }
  [[nodiscard]] int done() const { return done_; }

 private:
  double* distances_;
  int* sites_;
  int* differences_;
  int done_ = 0;
};

}  // namespace

void PairWorkers::compute(std::int64_t local, int thread, Slot& slot) {
  // A copy, so that the loop reads no line that other threads write.
  const ChunkJob job = job_;
  // With 10000 pairs, chunk 2 starts at pair 8192 and holds 1808 pairs; every earlier chunk holds
  // 4096.
  const std::uint64_t first = static_cast<std::uint64_t>(local) * kChunkPairs;
  const std::uint64_t count = std::min<std::uint64_t>(kChunkPairs, total_ - first);
  // The block holding the chunk's first pair.
  auto b = std::upper_bound(blocks_.begin(), blocks_.end(), first,
                            [](std::uint64_t k, const PairBlock& block) { return k < block.start; });
  // upper_bound gives the first block that starts after `first`; the one before it starts at or
  // before it.
  --b;
  SlotSink sink(slot.distances.get(), job.keep_counts ? slot.sites.get() : nullptr,
                job.keep_counts ? slot.differences.get() : nullptr);
  ChunkScratch scratch;  // made once per chunk of kChunkPairs pairs
  const EngineStatus stop = run_chunk_loop(job, memos_[static_cast<std::size_t>(thread)].get(),
                                           scratch, place_in_block(*b, first - b->start), count,
                                           sink);
  // done() is then the number of outcomes written before the failed pair, which is that pair's
  // offset in the chunk.
  slot.failed_at = stop.status != kApplicable ? sink.done() : -1;
  slot.failure = stop.status;
}

bool PairWorkers::compute_one(int thread) {
  // compare_exchange_weak reloads `local` when it fails, so the checks run again on the newer
  // value.
  std::int64_t local = next_chunk_.load(std::memory_order_relaxed);
  for (;;) {
    if (local >= nchunks_ || abort_.load(std::memory_order_acquire)) return false;
    // Its slot must hold a chunk the engine has taken already.
    if (local - consumed_.load(std::memory_order_acquire) >= static_cast<std::int64_t>(ring_.size()))
      return false;
    // With 12 slots and 3 chunks consumed, chunks up to 14 can be claimed.
    if (next_chunk_.compare_exchange_weak(local, local + 1, std::memory_order_relaxed)) break;
  }
  Slot& slot = slot_of(base_ + local);
  compute(local, thread, slot);
  // The release store publishes the outcomes to the acquire load in advance(); the id includes
  // base_, so a slot filled in an earlier call never matches.
  slot.ready.store(base_ + local, std::memory_order_release);
  return true;
}

void PairWorkers::helper_loop(int thread) {
  // The last generation this helper served; any other value of generation_ means a new call.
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
    // Work while chunks are left; wait (spinning briefly) for a slot to free.
    for (;;) {
      // compute_one() fails both when nothing is left and when the next chunk's slot still waits
      // for the engine; only the first ends the work.
      if (compute_one(thread)) continue;
      if (abort_.load(std::memory_order_acquire) ||
          next_chunk_.load(std::memory_order_relaxed) >= nchunks_)
        break;
      std::this_thread::yield();
    }
    // The last helper to finish notifies under the mutex, so finish() cannot miss it between its
    // check and its wait.
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(mutex_);
      finished_.notify_one();
    }
  }
}

void PairWorkers::start(const ChunkJob& job) {
  job_ = job;
  // Ids of the new call start past every id of the previous one, also when that call had no
  // chunks: base 1 with 5 chunks gives base 7 next.
  base_ += nchunks_ + 1;
  // Rounded up: 10000 pairs make 3 chunks.
  nchunks_ = static_cast<std::int64_t>((total_ + kChunkPairs - 1) / kChunkPairs);
  next_chunk_.store(0, std::memory_order_relaxed);
  consumed_.store(0, std::memory_order_relaxed);
  abort_.store(false, std::memory_order_relaxed);
  current_ = -1;
  reading_ = nullptr;
  offset_ = length_ = 0;
  pending_.store(threads_ - 1, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    // The release increment, made after every reset above, lets a helper that sees the new
    // generation also see the new job and counters.
    generation_.fetch_add(1, std::memory_order_release);
  }
  start_.notify_all();
}

void PairWorkers::advance() {
  // Taking a new chunk frees the previous one's slot for chunk current_ + ring size.
  if (current_ >= 0) consumed_.store(current_ + 1, std::memory_order_release);
  ++current_;
  const Slot& slot = slot_of(base_ + current_);
  while (slot.ready.load(std::memory_order_acquire) != base_ + current_) {
    // While its chunk is not ready, the calling thread computes other chunks as thread 0, so with
    // one thread and no helpers it computes them all.
    if (!compute_one(0)) std::this_thread::yield();
  }
  reading_ = &slot;
  offset_ = 0;
  length_ = static_cast<int>(std::min<std::uint64_t>(
      kChunkPairs, total_ - static_cast<std::uint64_t>(current_) * kChunkPairs));
}

void PairWorkers::finish() {
  // Helpers stop claiming once they see abort_, and a chunk already claimed is still computed
  // before its helper lowers pending_.
  abort_.store(true, std::memory_order_release);
  const auto finished = [&] { return pending_.load(std::memory_order_acquire) == 0; };
  if (spin_until(finished)) return;
  std::unique_lock lock(mutex_);
  finished_.wait(lock, finished);
}

void PairWorkers::share_ranges(DistanceMemo& memo) const {
  for (const auto& m : memos_) memo.merge_ranges(*m);
}

// The calling thread's memo first gathers every thread's ranges, then each thread's memo takes the
// merged ranges back before learning.
void PairWorkers::learn(DistanceMemo& memo) {
  share_ranges(memo);
  for (auto& m : memos_) {
    m->merge_ranges(memo);
    m->learn();
  }
}

std::uint64_t PairWorkers::lookups() const {
  std::uint64_t n = 0;
  for (const auto& memo : memos_) n += memo->lookups();
  return n;
}

std::uint64_t PairWorkers::hits() const {
  std::uint64_t n = 0;
  for (const auto& memo : memos_) n += memo->hits();
  return n;
}

}  // namespace gadrin
