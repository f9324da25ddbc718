// The stretches of a VCF or BCF input across the ranks of an MPI job
// (gadrin-mpi): whole chromosomes of the index, or the regions of
// --region, each read by one rank.
//
// Rank 0 shares the stretches out by their compressed size (the heaviest
// first, each to the least loaded rank, itself included) and sends each
// other rank the run's file names, options and passes with its stretches.
// Every rank reads its stretches in genome order and sends back, for each,
// the completed windows of every pass and the counters of the end of the
// run (or its failure) as it finishes it, in parts of at most 64 MB. Rank
// 0 reads its own between, takes the results in genome order and hands
// them on as soon as those before them are in; so the windows reach the
// sinks in the order of one reading, each summed by one rank exactly as
// one process sums it. It returns only once every result is in, whatever
// failed: no rank is left waiting.
#pragma once

#include <mpi.h>

#include "genome/window_run.h"

namespace gadrin {

// Rank 0's side.
class ClusterStretchReading final : public StretchReading {
 public:
  explicit ClusterStretchReading(int ranks) : ranks_(ranks) {}
  void read(const StretchJob& job, const std::vector<GenomeStretch>& stretches,
            const std::function<StretchResult(std::size_t)>& local,
            const std::function<void(std::size_t, StretchResult&)>& take) override;

 private:
  int ranks_;
};

// The side of every other rank: reads the stretches of the job that
// `status` announced (from MPI_Probe) and sends their results to rank 0.
void stretch_worker(const MPI_Status& status);

}  // namespace gadrin
