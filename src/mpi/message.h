// The messages of gadrin-mpi's ranks: their tags, and a byte buffer that
// is sent and received whole.
#pragma once

#include <mpi.h>
#include <unistd.h>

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

// Waiting without holding a core: MPI's blocking calls poll without pause,
// which takes the core from the threads that read and decompress beside
// them. These poll for a moment, then sleep between polls.
inline void pause_between_polls(int& polls) {
  if (++polls > 2000) usleep(polls > 20000 ? 1000 : 100);
}

// Waits for a message from `source` (MPI_ANY_SOURCE: any) with `tag`
// (MPI_ANY_TAG: any), as MPI_Probe does.
inline void probe_gently(int source, int tag, MPI_Status& status) {
  for (int polls = 0;; pause_between_polls(polls)) {
    int flag = 0;
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &flag, &status);
    if (flag != 0) return;
  }
}

// Waits for `request` to complete, as MPI_Wait does.
inline void wait_gently(MPI_Request& request) {
  for (int polls = 0;; pause_between_polls(polls)) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done != 0) return;
  }
}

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
