// What gadrin-mpi's ranks tell each other about the stretches of a VCF or
// BCF file (genome/window_run.h): how rank 0 shares the stretches out, the
// job it sends a rank, and a stretch's result in parts small enough for
// one message each. Plain bytes, without MPI: the tests read them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "genome/window_run.h"
#include "mpi/bytes.h"

namespace gadrin {

// The stretches of each rank (0 included): the heaviest first, each to the
// rank with the least weight so far (the lowest rank among equals); each
// rank's list in genome order. Every stretch goes to exactly one rank.
[[nodiscard]] std::vector<std::vector<std::size_t>> share_stretches(const std::vector<std::int64_t>& weights,
                                                                   int ranks);

// A rank's job: the run's file, map, options and passes, and its stretches
// with their numbers in genome order.
struct StretchAssignment {
  StretchJob job;
  std::vector<std::size_t> numbers;
  std::vector<GenomeStretch> stretches;
};

void put_assignment(Bytes& out, const StretchAssignment& assignment);
[[nodiscard]] StretchAssignment get_assignment(Bytes& in);

// A stretch's result as messages of about `limit` bytes at most (a window
// larger than that goes alone): its windows in order, the last one with
// the counters or the failure.
[[nodiscard]] std::vector<Bytes> result_parts(std::size_t number, const StretchResult& result, std::size_t limit);

// Adds one part to `result`; returns whether it was the last. `number` is
// the stretch's.
bool get_result_part(Bytes& in, std::size_t& number, StretchResult& result);

}  // namespace gadrin
