// Bootstrap replicates and branch support.
#pragma once

#include <functional>
#include <memory>

#include "base/parameters.h"
#include "distance/engine.h"
#include "distance/summary.h"
#include "driver/replicates.h"
#include "input/alignment.h"
#include "storage/storage.h"
#include "tree/njtree.h"
#include "tree/partitions.h"
#include "tree/random.h"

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
  int ninap = 0;  // inapplicable replicate draws
  // Replicates recomputed because they had been started at a generator
  // position that the replicates before them did not end at.
  int recomputed = 0;
  // Formula lookups and memo hits of the threads' own memos.
  std::uint64_t memo_lookups = 0, memo_hits = 0;
};

// With `fst`, the running sums hold each pair's Fst too (--stats).
[[nodiscard]] Bootstrap make_bootstrap(int npop, bool fst = false);

// The data every replicate is drawn from, and how its pairs are counted.
struct ReplicateSource {
  const Parameters& parameters;
  const Alignment& alignment;
  const Populations& populations;
  PairCounting counting;  // the calling thread's
  // Replicates computed side by side on this many threads (1: one after
  // the other, each with `counting`); the other threads count with
  // comparers from `make_comparer` and copies of counting.memo.
  int threads = 1;
  std::function<std::unique_ptr<PairComparer>()> make_comparer = {};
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
