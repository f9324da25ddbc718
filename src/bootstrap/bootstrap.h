// Bootstrap replicates and branch support.
#pragma once

#include <functional>
#include <memory>

#include "base/parameters.h"
#include "distance/engine.h"
#include "bootstrap/running_sums.h"
#include "distance/summary.h"
#include "bootstrap/replicates.h"
#include "input/alignment.h"
#include "storage/storage.h"
#include "tree/njtree.h"
#include "tree/partitions.h"
#include "bootstrap/random.h"

namespace gadrin {

// Draws in a row that may all be inapplicable before the bootstrap gives up.
inline constexpr int kMaxInapplicableInARow = 10000;

// The observed tree of a run of three or more populations, with its input,
// partitions, support counts and working storage.
struct RunTrees {
  DoubleMatrix input;  // npop x npop: the tree input, consumed by the build
  NjTree observed;
  Partitions observed_partitions;
  IntVector support;   // npop-3: replicate trees containing each observed branch
  NjWorkspace nj;
  SupportWorkspace work;
};

[[nodiscard]] RunTrees make_run_trees(int npop);

// What the bootstrap owns: the generator and the running sums.
struct Bootstrap {
  Generator generator;
  RunningSums sums;
  DoubleMatrix fst_sums;  // with --stats: each pair's Fst, sums above, squares below
  int ninap = 0;  // inapplicable replicate draws
  // Replicates recomputed because they had been started at a generator
  // position that the replicates before them did not end at.
  int recomputed = 0;
  // Formula lookups and memo hits of the threads' own memos.
  std::uint64_t memo_lookups = 0, memo_hits = 0;
};

// With `fst`, the bootstrap sums each pair's Fst too (--stats).
[[nodiscard]] Bootstrap make_bootstrap(int npop, bool fst = false);

class ReplicateDistributor;

// The data every replicate is drawn from, and how its pairs are counted.
struct ReplicateSource {
  const Parameters& parameters;
  const SequenceData& alignment;
  const PopulationTable& populations;
  PairCounting counting;  // the calling thread's
  // Replicates computed side by side on this many threads (1: one after
  // the other, each with `counting`); the other threads count with
  // comparers from `make_comparer` and copies of counting.memo.
  int threads = 1;
  std::function<std::unique_ptr<PairComparer>()> make_comparer = {};
  // When set, computes the replicates instead (on other processes).
  ReplicateDistributor* distributor = nullptr;
  std::FILE* dumps = nullptr;  // where the tree steps' dumps go (none when null)
};

// Takes replicate outcomes in order, each starting where the one before
// ended: counts the inapplicable ones, adds the others to the running sums
// and the support counts, and keeps the bootstrap's generator where the
// last one ended.
class Acceptance {
 public:
  Acceptance(const ReplicateSource& source, Bootstrap& b, RunTrees* trees,
             const std::function<void(int done)>& on_replicate)
      : source_(source), b_(b), trees_(trees), on_replicate_(on_replicate) {}

  // Applicable replicates accepted so far.
  [[nodiscard]] int done() const { return done_; }
  [[nodiscard]] bool finished() const { return done_ >= source_.parameters.nboot; }

  // False when too many inapplicable replicates came in a row.
  [[nodiscard]] bool accept(const ReplicateOutcome& o);

 private:
  const ReplicateSource& source_;
  Bootstrap& b_;
  RunTrees* trees_;
  const std::function<void(int done)>& on_replicate_;
  int done_ = 0;
  int in_a_row_ = 0;
};

// Computes the replicates of the bootstrap loop elsewhere than on this
// process's threads: on the processes of a cluster.
class ReplicateDistributor {
 public:
  virtual ~ReplicateDistributor() = default;
  // Computes replicates, the first starting at the position of `start`
  // (the generator after seeding), and hands them to `acceptance` in order
  // until it has finished. False when the bootstrap gives up (too many
  // inapplicable replicates in a row); it then ends the process.
  [[nodiscard]] virtual bool run(const ReplicateSource& source, const ReplicateData& data,
                                 const Generator& start, Acceptance& acceptance) = 0;
};

// Before the observed run: seeds the generator from the seed with one
// discarded draw (also for B = 0) and clears the support counts.
void bootstrap_first_stage(const Parameters& parameters, int npop, Bootstrap& b,
                           RunTrees* trees);

// After the observed tree: the observed tree's partitions, the running sums
// cleared, and B applicable replicates, each resampled, measured with the
// engine and, with `trees` (three or more populations), turned into a tree
// whose branches add to the support counts. Inapplicable draws are counted
// in ninap and drawn again; after kMaxInapplicableInARow of them in a row
// the run ends with a message on standard output and status 1. The results
// are the same for every number of threads. `on_replicate`, when set, is
// told the number of replicates done after each.
void bootstrap_second_stage(const ReplicateSource& source, Bootstrap& b, RunTrees* trees,
                            const std::function<void(int done)>& on_replicate = {});

}  // namespace gadrin
