// gadrin-mpi: gadrin whose bootstrap replicates run on the processes of an
// MPI job (mpi/cluster.h). With one process it is gadrin.
#include <mpi.h>

#include <cstdlib>

#include "mpi/cluster.h"
#include "cli/options.h"
#include "cli/run.h"

namespace {

// Rank 0 releases the other ranks however it ends (a finished run, --help,
// or a failure that ends the process), so that none waits for ever.
gadrin::ClusterDistributor* distributor = nullptr;

void end_job() {
  if (distributor != nullptr) distributor->release();
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (!finalized) MPI_Finalize();
}

}  // namespace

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
  static gadrin::ClusterDistributor rank0(ranks, gadrin::BitCounting::fastest);
  distributor = &rank0;
  std::atexit(end_job);
  gadrin::Settings settings = gadrin::parse_command_line(argc, argv);
  rank0 = gadrin::ClusterDistributor(ranks, settings.kernel);
  return gadrin::run_analysis(settings, nullptr, nullptr, ranks > 1 ? &rank0 : nullptr);
}
