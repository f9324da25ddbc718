// Bootstrap replicates across the processes of an MPI job (gadrin-mpi).
//
// Rank 0 reads the files, parses the options and writes every message and
// the report, as gadrin does. When the bootstrap begins it sends the other
// ranks the coded alignment, the populations, the settings and the observed
// tree's partitions; they never open a file and never write. Rank 0 then
// hands out replicates with predicted generator positions (where the
// replicates before them are expected to end), computes some itself, and
// takes the outcomes in replicate order, computing again from the first
// position that was predicted wrong; so the report is the one of a single
// process, whatever the number of ranks.
//
// Messages, per replicate: rank 0 sends its number, its start position and
// the generator where the accepted replicates ended (about 420 bytes); the
// rank answers with whether it was applicable, the tie draws of its tree,
// the generator where it ended, its within, dxy and da values and which
// observed branches its tree has (8 npop^2 + npop + a few hundred bytes).
// Ranks are of one architecture: values travel as their bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "distance/fast_comparer.h"
#include "bootstrap/bootstrap.h"

namespace gadrin {

// Rank 0's side. With one process it is not used (the run is gadrin's).
class ClusterDistributor final : public ReplicateDistributor {
 public:
  // `kernel` is the one the other ranks count pairs with.
  ClusterDistributor(int ranks, BitCounting kernel) : ranks_(ranks), kernel_(kernel) {}

  [[nodiscard]] bool run(const ReplicateSource& source, const ReplicateData& data,
                         const Generator& start, Acceptance& acceptance) override;

  // Tells every other rank to end (once; also when no bootstrap ran).
  void release();

 private:
  int ranks_;
  BitCounting kernel_;
  bool released_ = false;
};

// The side of every rank but 0: waits for a bootstrap, computes the
// replicates it is given, and ends when rank 0 releases it. Returns the exit
// status.
[[nodiscard]] int cluster_worker();

}  // namespace gadrin
