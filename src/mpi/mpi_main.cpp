// gadrin-mpi: gadrin whose bootstrap replicates (mpi/cluster.h) and whose
// reading of an indexed VCF or BCF file (mpi/genome_cluster.h) run on the
// processes of an MPI job. With one process it is gadrin.
#include <mpi.h>

#include <memory>

#include "cli/run.h"
#include "mpi/cluster.h"
#include "mpi/genome_cluster.h"

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  if (rank != 0) {
    const int status = gadrin::cluster_worker();
    MPI_Finalize();
    return status;
  }
  // Rank 0 releases the other ranks however its run ends (a finished run,
  // --help, or a failure), so that none waits for ever.
  std::unique_ptr<gadrin::ClusterDistributor> rank0;
  gadrin::ProgramExtras extras;
  gadrin::ClusterStretchReading stretches(ranks);
  if (ranks > 1) extras.others = &stretches;
  extras.distributor = [&](const gadrin::Settings& settings) -> gadrin::ReplicateDistributor* {
    rank0 = std::make_unique<gadrin::ClusterDistributor>(ranks, settings.kernel);
    return ranks > 1 ? rank0.get() : nullptr;
  };
  const int status = gadrin::run_program(argc, argv, extras);
  if (rank0) {
    rank0->release();
  } else {
    gadrin::ClusterDistributor(ranks, gadrin::BitCounting::fastest).release();
  }
  MPI_Finalize();
  return status;
}
