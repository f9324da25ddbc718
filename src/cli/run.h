// The analysis run: from the parsed command line to the finished report.
#pragma once

#include <cstdint>

#include "distance/comparison.h"
#include "cli/options.h"

namespace gadrin {

// Reads both input files (each twice), codes the sequences, runs the
// observed analysis and the bootstrap, and writes the report and the extra
// output files. Failures end the process with status 1 inside the steps that
// find them. Returns the exit status of a completed run. Pairs are counted
// from bit-packed site lists, or by `comparer` when one is given (the
// benchmark and the fuzz targets compare the two).
// What a run did, for the benchmarks.
struct RunMetrics {
  std::uint64_t memo_lookups = 0;  // formula evaluations asked for
  std::uint64_t memo_hits = 0;     // of which answered from a memo
  int recomputed = 0;              // replicates computed again after a wrong prediction
};

class ReplicateDistributor;

// With `distributor`, the bootstrap replicates are computed by it (on the
// processes of a cluster) instead of on this process's threads.
[[nodiscard]] int run_analysis(Settings& settings, PairComparer* comparer = nullptr,
                               RunMetrics* metrics = nullptr,
                               ReplicateDistributor* distributor = nullptr);

}  // namespace gadrin
