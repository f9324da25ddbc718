// Bootstrap replicates and branch support.
#pragma once

#include <functional>

#include "base/parameters.h"
#include "distance/engine.h"
#include "distance/summary.h"
#include "input/alignment.h"
#include "storage/storage.h"
#include "tree/njtree.h"
#include "tree/partitions.h"
#include "tree/random.h"

namespace gadrin {

// Draws in a row that may all be inapplicable before the bootstrap gives up.
inline constexpr int kMaxInapplicableInARow = 10000;

// Tie tolerance of the replicate trees' pair choice.
inline constexpr double kTieTolerance = 1e-11;

// The trees of a run of three or more populations: the observed tree with
// its partitions and support counts, the current replicate's, the tree input
// and the working storage.
struct RunTrees {
  DoubleMatrix input;  // npop x npop: the tree input, consumed by each build
  NjTree observed;
  Partitions observed_partitions;
  IntVector support;   // npop-3: replicate trees containing each observed branch
  NjTree replicate;
  Partitions replicate_partitions;
  NjWorkspace nj;
  SupportWorkspace work;
};

[[nodiscard]] RunTrees make_run_trees(int npop);

// What the bootstrap owns: the generator, the current replicate and the
// running sums.
struct Bootstrap {
  Generator generator;
  IntVector replicate_sites;     // nsite: the drawn complete sites
  IntVector replicate_variable;  // nsite: the drawn variable sites
  int nreplicate_variable = 0;
  DistanceSummary replicate;     // the current replicate's values
  RunningSums sums;
  int ninap = 0;                 // inapplicable replicate draws
};

// With `fst`, the running sums hold each pair's Fst too (--stats).
[[nodiscard]] Bootstrap make_bootstrap(int nsite, int npop, bool fst = false);

// The data every replicate is drawn from.
struct ReplicateSource {
  const Parameters& parameters;
  const Alignment& alignment;
  const Populations& populations;
  PairCounting counting;
};

// The dump streams of the tree steps for a verbosity level: node records
// at level 2, partition tables at level 1, on standard output.
[[nodiscard]] std::FILE* node_dump(int verbosity);
[[nodiscard]] std::FILE* partition_dump(int verbosity);

// Before the observed run: seeds the generator from the seed with one
// discarded draw (also for B = 0) and clears the support counts.
void bootstrap_first_stage(const Parameters& parameters, int npop, Bootstrap& b,
                           RunTrees* trees);

// After the observed tree: the observed tree's partitions, the running sums
// cleared, and B applicable replicates, each resampled, measured with the
// engine and, with `trees` (three or more populations), turned into a tree
// whose branches add to the support counts. Inapplicable draws are counted
// in ninap and drawn again; after kMaxInapplicableInARow of them in a row
// the run ends with a message on standard output and status 1.
// `on_replicate`, when set, is told the number of replicates done after each.
void bootstrap_second_stage(const ReplicateSource& source, Bootstrap& b, RunTrees* trees,
                            const std::function<void(int done)>& on_replicate = {});

}  // namespace gadrin
