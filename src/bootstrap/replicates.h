// One bootstrap replicate, computed from a generator position: the unit of
// work that threads compute side by side. Its draws start at the position
// it is given; the bootstrap loop accepts it only when that position is
// where the replicates before it ended, so every accepted replicate is the
// one a single thread would have drawn.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/parameters.h"
#include "distance/comparison.h"
#include "distance/engine.h"
#include "distance/memo.h"
#include "input/alignment.h"
#include "storage/storage.h"
#include "tree/njtree.h"
#include "tree/partitions.h"
#include "bootstrap/random.h"

namespace gadrin {

// Tie tolerance of the replicate trees' pair choice.
inline constexpr double kTieTolerance = 1e-11;

// The dump streams of the tree steps for a verbosity level: node records
// at level 2, partition tables at level 1, on `stream` (none when null).
[[nodiscard]] std::FILE* node_dump(int verbosity, std::FILE* stream);
[[nodiscard]] std::FILE* partition_dump(int verbosity, std::FILE* stream);
// Whether the tree steps write dumps, which must then come out in order.
[[nodiscard]] bool dumps_tree_steps(int verbosity, std::FILE* stream);

// What a replicate leaves for the bootstrap loop.
struct ReplicateOutcome {
  std::uint64_t start = 0;  // generator position its draws began at
  bool applicable = false;  // every pair measured
  int ties = 0;             // draws its tree took to break ties
  Generator end;            // the generator after its draws
  DistanceSummary values;   // within, between, whole sum and pairs, when applicable
  std::vector<char> supported;  // per observed internal branch: 1 when its tree has it
};

// A replicate outcome with room for npop populations.
[[nodiscard]] ReplicateOutcome make_replicate_outcome(int npop);

// The data a replicate is drawn from and measured on.
struct ReplicateData {
  const Parameters& parameters;
  const SequenceData& alignment;
  const PopulationTable& populations;
  const Partitions* observed;  // the observed tree's partitions; null below three populations
  std::FILE* dumps = nullptr;  // where the tree steps' dumps go (none when null)
};

// One thread's means of computing replicates: its pair counting, its site
// lists, its summary and its tree scratch, all allocated at construction.
class ReplicateWorker {
 public:
  // Counts pairs with `counting` (its comparer prepared afresh for every
  // replicate); `generator` is the bootstrap's generator after seeding.
  ReplicateWorker(const ReplicateData& data, PairCounting counting, const Generator& generator);
  // The same with a comparer and a memo of its own.
  ReplicateWorker(const ReplicateData& data, std::unique_ptr<PairComparer> comparer,
                  const DistanceMemo& memo, const Generator& generator);

  // Computes the replicate whose draws start at position `start` into
  // `out`; `from` is a generator at or before `start`, from which the
  // worker starts when its own is past `start` or further behind.
  void run(std::uint64_t start, const Generator& from, ReplicateOutcome& out);

  // Lookups and hits of the memo this worker owns (0 for a borrowed one).
  [[nodiscard]] std::uint64_t memo_lookups() const { return own_memo_ ? own_memo_->lookups() : 0; }
  [[nodiscard]] std::uint64_t memo_hits() const { return own_memo_ ? own_memo_->hits() : 0; }

 private:
  ReplicateData data_;
  std::unique_ptr<PairComparer> own_comparer_;
  std::unique_ptr<DistanceMemo> own_memo_;
  PairCounting counting_;
  Generator generator_;
  IntVector sites_, variable_;
  int nvariable_ = 0;
  DistanceSummary summary_;
  bool has_tree_;
  DoubleMatrix input_;
  NjTree tree_;
  NjWorkspace nj_;
  Partitions partitions_;
  SupportWorkspace work_;
  IntVector flags_;
};

// Replicates started ahead of time at predicted generator positions and
// accepted in order, for whoever computes them (threads or MPI ranks).
// Replicate k + 1 is queued to start where k is predicted to end: after its
// site draws and as many tie draws as the last accepted tree took (one, for
// four or more populations, at first). A head whose start turns out not to
// be where the accepted replicates ended is taken back, with every later
// slot, and queued again from the right position.
class ReplicateWindow {
 public:
  enum class State { free, queued, running, done };
  struct Slot {
    std::uint64_t attempt = 0;  // number of the replicate draw this slot holds
    std::uint64_t start = 0;    // generator position it starts at
    int epoch = 0;              // changes whenever the slot is queued again
    State state = State::free;
    ReplicateOutcome outcome;
  };

  // `width` slots for npop populations; `draws` site draws per replicate;
  // `start` the generator where the first replicate starts.
  ReplicateWindow(std::size_t width, int npop, std::uint64_t draws, const Generator& start);

  // Queues every slot up to `width` replicates past the head.
  void queue();
  // The queued slot of the earliest replicate, or null.
  [[nodiscard]] Slot* lowest_queued();
  // The slot that holds (or held) replicate draw `attempt`.
  [[nodiscard]] Slot& slot(std::uint64_t attempt) { return slots_[attempt % slots_.size()]; }
  // The slot of the next replicate to accept.
  [[nodiscard]] Slot& head() { return slot(next_); }
  // For a head that is done: its outcome when it started where the
  // accepted replicates ended (the head moves on and the slot is free
  // again, its outcome intact until the next queue()), or null after taking
  // every slot back.
  [[nodiscard]] const ReplicateOutcome* accept_head();
  // The generator where the accepted replicates ended.
  [[nodiscard]] const Generator& accepted() const { return accepted_; }
  // Heads taken back so far.
  [[nodiscard]] int recomputed() const { return recomputed_; }

 private:
  std::vector<Slot> slots_;
  std::uint64_t draws_;
  Generator accepted_;
  std::uint64_t next_ = 0, queued_ = 0, predicted_;
  std::uint64_t ties_;
  int epoch_ = 0;
  int recomputed_ = 0;
};

}  // namespace gadrin
