// One analysis on an alignment and its populations, in memory: coding, the
// observed distances and tree, the bootstrap, the standard errors and the
// statistics. The program's run and the library's analyse() both call it;
// what it leaves is what the writers read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/parameters.h"
#include "bootstrap/bootstrap.h"
#include "bootstrap/running_sums.h"
#include "distance/comparison.h"
#include "distance/engine.h"
#include "distance/fast_comparer.h"
#include "distance/memo.h"
#include "distance/pair_workers.h"
#include "gadrin/gadrin.h"
#include "input/alignment.h"
#include "stats/statistics.h"

namespace gadrin {

// What a run did, for the benchmarks.
struct RunMetrics {
  std::uint64_t memo_lookups = 0;  // formula evaluations asked for
  std::uint64_t memo_hits = 0;     // of which answered from a memo
  int recomputed = 0;              // replicates computed again after a wrong prediction
};

class ReplicateDistributor;

// What an analysis is asked for beyond the parameters.
struct AnalysisRequest {
  BitCounting kernel = BitCounting::fastest;  // the pair counting kernel
  bool statistics = false;                    // the population statistics
  // Pairs are counted by this comparer instead of the bit-packed one (the
  // benchmark and the fuzz targets compare the two).
  PairComparer* comparer = nullptr;
  RunMetrics* metrics = nullptr;
  // When set, the bootstrap replicates are computed by it (on the processes
  // of a cluster) instead of on this process's threads.
  ReplicateDistributor* distributor = nullptr;
  const char* statistics_option = "--stats";  // the option that asks for the statistics, for messages
};

// Everything one analysis makes, alive until the writers are done with it.
struct AnalysisRun {
  SequenceData alignment;  // coded by the analysis
  Parameters parameters;
  DistanceMethod method{};
  DistanceSummary observed;
  Bootstrap bootstrap;
  std::optional<RunTrees> trees;  // three populations or more
  Summary summary;
  std::optional<PopulationStatistics> statistics;
  // How the pairs were counted, for the sequence matrix afterwards.
  std::optional<FastComparer> fast;
  PairComparer* comparer = nullptr;
  std::unique_ptr<DistanceMemo> memo;
  std::optional<PairWorkers> workers;
};

// Analyses `run.alignment` (as read, uncoded; the analysis codes it in
// place) with the populations `pops` (runs of consecutive sequences of it)
// and the parameters in `run.parameters`. Failures are thrown as Error with
// the program's messages; `hooks.started` is called once the inputs are
// checked and every container is made, just before the observed distances.
void run_analysis(AnalysisRun& run, const PopulationTable& pops, const AnalysisRequest& request,
                  const Hooks& hooks);

}  // namespace gadrin
