/*
 * Runs the bootstrap in two stages: the first seeds the generator and clears support counts, and
 * the second builds the observed tree's partitions, clears the running sums and collects nboot
 * applicable replicates. The replicates come from a distributor, from SideBySide threads, or from
 * a loop on the calling thread. Every route hands outcomes in order to one Acceptance, which moves
 * the bootstrap's generator to each outcome's end and adds its sums and support, so the route does
 * not change the result. SideBySide shares a ReplicateWindow under one mutex. Helper threads
 * compute the earliest queued slots, while the calling thread both computes slots and accepts
 * heads.
 */
#include "bootstrap/bootstrap.h"

#include <exception>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "distance/formulas.h"
#include "stats/statistics.h"

namespace gadrin {

RunTrees make_run_trees(int npop) {
  RunTrees t;
  t.input = double_matrix(npop, npop);
  t.observed = make_nj_tree(npop);
  // An unrooted binary tree on npop leaves has npop - 3 internal branches, one support count each.
  t.support = int_vector(npop - 3);
  t.observed_partitions = make_partitions(npop);
  t.work = make_support_workspace(npop);
  t.nj = make_nj_workspace(npop);
  return t;
}

Bootstrap make_bootstrap(int npop, bool fst) {
  Bootstrap b;
  b.sums = make_running_sums(npop);
  // Without Fst, fst_sums stays empty; Acceptance checks rows() to tell the two cases apart.
  if (fst) b.fst_sums = make_fst_sums(npop);
  return b;
}

void bootstrap_first_stage(const Parameters& parameters, int npop, Bootstrap& b,
                           RunTrees* trees) {
  b.generator = generator_for_seed(parameters.seed);
  (void)ran1(b.generator);
  if (trees != nullptr)
    for (int k = 0; k < npop - 3; ++k) trees->support[k] = 0;
}

bool Acceptance::accept(const ReplicateOutcome& o) {
  const int npop = source_.populations.npop;
  // Taken for inapplicable outcomes too, so the next replicate starts after these draws rather
  // than repeating them.
  b_.generator = o.end;
  if (!o.applicable) {
    ++b_.ninap;
    // The count reaching the limit returns false: with a limit of 10000, the 10000th inapplicable
    // draw in a row ends the bootstrap.
    return ++in_a_row_ < kMaxInapplicableInARow;
  }
  in_a_row_ = 0;
  add_replicate(b_.sums, npop, o.values);
  if (b_.fst_sums.rows() != nullptr) add_replicate_fst(b_.fst_sums, npop, o.values);
  if (trees_ != nullptr)
    for (int k = 0; k < npop - 3; ++k) trees_->support[k] += o.supported[static_cast<std::size_t>(k)];
  ++done_;
  // In SideBySide this runs on the calling thread with mutex_ held, and a throw propagates through
  // master() into run().
  if (on_replicate_) on_replicate_(done_);
  return true;
}

namespace {

[[noreturn]] void give_up() {
  fatal(stdout, "bootstrap stopped: %d inapplicable replicates in a row\n", kMaxInapplicableInARow);
}

void one_after_another(const ReplicateSource& source, const ReplicateData& data, Bootstrap& b,
                       Acceptance& acceptance) {
  ReplicateWorker worker(data, source.counting, b.generator);
  ReplicateOutcome outcome = make_replicate_outcome(source.populations.npop);
  while (acceptance.done() < source.parameters.nboot) {
    // Starting at the accepted generator's own position means a sequential replicate is never
    // mispredicted.
    worker.run(b.generator.draws, b.generator, outcome);
    if (!acceptance.accept(outcome)) give_up();
  }
}

// Replicates side by side in a ReplicateWindow: the threads compute the
// queued slots, earliest first, and the calling thread accepts the heads.
class SideBySide {
 public:
  SideBySide(const ReplicateSource& source, const ReplicateData& data, Bootstrap& b,
             Acceptance& acceptance)
      : source_(source), b_(b), acceptance_(acceptance),
        window_(static_cast<std::size_t>(2 * source.threads), source.populations.npop,
                static_cast<std::uint64_t>(source.alignment.ncomplete), b.generator) {
    const int npop = source.populations.npop;
    // Every worker is made here, before any thread runs: the memo copies
    // read the calling thread's memo.
    PairCounting own = source.counting;
    own.workers = nullptr;
    workers_.push_back(std::make_unique<ReplicateWorker>(data, own, b.generator));
    // Helper workers get a fresh comparer and their own memo, copied from the caller's or made new
    // from method and gamma, so no memo is shared between threads.
    for (int t = 1; t < source.threads; ++t)
      workers_.push_back(std::make_unique<ReplicateWorker>(
          data, source.make_comparer(),
          source.counting.memo != nullptr ? *source.counting.memo
                                          : DistanceMemo(source.parameters.method, source.parameters.gamma),
          b.generator));
    for (int t = 0; t < source.threads; ++t) scratch_.push_back(make_replicate_outcome(npop));
  }

  void run() {
    // Helpers start only once every worker and scratch outcome exists, so they never see the
    // vectors grow.
    for (int t = 1; t < source_.threads; ++t) helpers_.emplace_back([this, t] { helper(t); });
    // A failure on any thread (or in the caller's progress hook) stops every
    // thread before it reaches the caller.
    bool completed = false;
    std::exception_ptr failure;
    try {
      completed = master();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      // Set under the lock so waiting helpers wake and leave. A helper's failure is reported only
      // when the caller's own code did not fail.
      stopping_ = true;
      if (!failure) failure = helper_failure_;
    }
    work_.notify_all();
    // Joining before rethrowing or returning keeps helpers from touching this object after it is
    // gone.
    for (std::thread& h : helpers_) h.join();
    if (failure) std::rethrow_exception(failure);
    // Statistics are added only after a run that did not throw.
    b_.recomputed += window_.recomputed();
    for (const auto& w : workers_) {
      b_.memo_lookups += w->memo_lookups();
      b_.memo_hits += w->memo_hits();
    }
    // Gives up only after every helper has joined.
    if (!completed) give_up();
  }

 private:
  using Slot = ReplicateWindow::Slot;
  using State = ReplicateWindow::State;

  // Computes the slot with worker t; the lock is held on entry and on exit.
  void compute(Slot& slot, int t, std::unique_lock<std::mutex>& lock) {
    slot.state = State::running;
    // Epoch and start are captured under the lock so that, after relocking, a slot taken back and
    // queued again can be told apart.
    const int epoch = slot.epoch;
    const std::uint64_t start = slot.start;
    // A copy, because the accepted generator may move while the lock is released.
    const Generator from = window_.accepted();
    ReplicateOutcome& mine = scratch_[static_cast<std::size_t>(t)];
    // The replicate is computed unlocked so other threads can take slots and the caller can accept
    // heads meanwhile.
    lock.unlock();
    workers_[static_cast<std::size_t>(t)]->run(start, from, mine);
    lock.lock();
    // A slot taken back while it was computed holds another draw now.
    if (slot.epoch == epoch && slot.state == State::running && slot.start == start) {
      // Swapping leaves the slot's old outcome as this worker's scratch, avoiding a copy of the
      // summary.
      std::swap(slot.outcome, mine);
      slot.state = State::done;
      finished_.notify_all();
    }
  }

  void helper(int t) {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || window_.lowest_queued() != nullptr; });
      if (stopping_) return;
      try {
        compute(*window_.lowest_queued(), t, lock);
      } catch (...) {
        // compute may throw while unlocked; the lock is retaken before shared state is touched.
        if (!lock.owns_lock()) lock.lock();
        helper_failure_ = std::current_exception();
        stopping_ = true;
        // Wakes the caller if it is waiting on a head, so it sees the failure.
        finished_.notify_all();
        return;
      }
    }
  }

  // False when the bootstrap gives up.
  bool master() {
    std::unique_lock lock(mutex_);
    while (acceptance_.done() < source_.parameters.nboot) {
      // Refills the slots freed by an accepted head or by taking every slot back.
      window_.queue();
      work_.notify_all();
      Slot& head = window_.head();
      if (head.state != State::done) {
        // Rather than wait, the calling thread computes the earliest queued slot with worker 0.
        if (Slot* s = window_.lowest_queued()) {
          compute(*s, 0, lock);
        } else {
          finished_.wait(lock, [&] { return head.state == State::done || helper_failure_; });
          if (helper_failure_) std::rethrow_exception(helper_failure_);
        }
        continue;
      }
      // Null means the head was mispredicted and everything was taken back; the loop then queues
      // again from the right position.
      const ReplicateOutcome* outcome = window_.accept_head();
      if (outcome != nullptr && !acceptance_.accept(*outcome)) return false;
    }
    return true;
  }

  const ReplicateSource& source_;
  Bootstrap& b_;
  Acceptance& acceptance_;
  ReplicateWindow window_;
  std::vector<std::unique_ptr<ReplicateWorker>> workers_;  // [0] is the calling thread's
  std::vector<ReplicateOutcome> scratch_;                  // one per worker
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable work_, finished_;
  bool stopping_ = false;
  std::exception_ptr helper_failure_;  // the first failure of a helper thread
};

}  // namespace

void bootstrap_second_stage(const ReplicateSource& source, Bootstrap& b, RunTrees* trees,
                            const std::function<void(int done)>& on_replicate) {
  const Parameters& par = source.parameters;
  const int npop = source.populations.npop;
  if (trees != nullptr) {
    // Built before any replicate, since each replicate's support is counted against these
    // partitions.
    tree_to_nodes(npop, trees->observed.join, trees->work.nodes, node_dump(par.verbosity, source.dumps));
    tree_partitions(npop, trees->work.nodes, trees->observed_partitions, trees->work,
                    partition_dump(par.verbosity, source.dumps));
  }
  // Cleared even when no replicates follow.
  clear_running_sums(b.sums, npop);
  if (par.nboot == 0) return;

  const ReplicateData data{par, source.alignment, source.populations,
                           trees != nullptr ? &trees->observed_partitions : nullptr, source.dumps};
  Acceptance acceptance(source, b, trees, on_replicate);
  if (source.distributor != nullptr) {
    // A distributor returning false ends the run as the local routes do.
    if (!source.distributor->run(source, data, b.generator, acceptance)) give_up();
  } else if (source.threads > 1) {
    SideBySide(source, data, b, acceptance).run();
  } else {
    one_after_another(source, data, b, acceptance);
  }
}

}  // namespace gadrin
