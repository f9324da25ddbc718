// The messages of gadrin-mpi's ranks: their tags, and a byte buffer that
// is sent and received whole.
#pragma once

#include <mpi.h>

#include "mpi/bytes.h"

namespace gadrin {

enum MessageTag {
  kJob = 1,            // rank 0 to a rank: a bootstrap's data (mpi/cluster.h)
  kTask = 2,           // rank 0 to a rank: a replicate to compute
  kResult = 3,         // a rank to rank 0: a replicate's outcome
  kStop = 4,           // rank 0 to a rank: the end of the program
  kStretchJob = 5,     // rank 0 to a rank: stretches of a VCF or BCF file to read (mpi/genome_cluster.h)
  kStretchResult = 6,  // a rank to rank 0: a part of a stretch's result
};

class Message : public Bytes {
 public:
  void send(int to, int tag) const {
    MPI_Send(bytes().data(), static_cast<int>(bytes().size()), MPI_BYTE, to, tag, MPI_COMM_WORLD);
  }
  // Sends without waiting; the message must stay until `request` completes.
  void isend(int to, int tag, MPI_Request& request) const {
    MPI_Isend(bytes().data(), static_cast<int>(bytes().size()), MPI_BYTE, to, tag, MPI_COMM_WORLD, &request);
  }
  // Receives the message `status` announced (from MPI_Probe).
  void receive(const MPI_Status& status) {
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    bytes().resize(static_cast<std::size_t>(count));
    rewind();
    MPI_Recv(bytes().data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
  }
};

}  // namespace gadrin
