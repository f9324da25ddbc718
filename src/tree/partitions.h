// Tree partitions and bootstrap support.
#pragma once

#include <cstdio>

#include "storage/storage.h"

namespace gadrin {

// The internal branches of a tree of n leaves and the leaves each one cuts
// off.
struct Partitions {
  IntMatrix branches;    // (n-3) x 2: internal indices x < y of each internal branch
  CharMatrix partition;  // (n-3) x n: 1 for the leaves on the branch's smaller side
};

// Working storage of the partition and support steps for n leaves.
struct SupportWorkspace {
  TnodeArray nodes;      // n-2 node records
  CharVector leaf_side;  // n
  CharVector node_side;  // n-2
  CharVector done;       // n-2
  IntVector cand;        // n-3
  CharVector obs_row;    // n
  CharVector comp_row;   // n
};

// Allocations for n >= 3 leaves.
[[nodiscard]] Partitions make_partitions(int n);
[[nodiscard]] SupportWorkspace make_support_workspace(int n);

// Turns a join table of n >= 3 leaves into its n-2 node records: slots 0
// and 1 (all three for the central node) from the row, slot 2 the parent.
// With a `dump` stream, lists the records there ("nodes %d:" lines).
// Returns 0.
int tree_to_nodes(int n, const IntMatrix& join, TnodeArray& nodes, std::FILE* dump = nullptr);

// Lists the n-3 internal branches of the node records (branches row b =
// internal indices x < y) and marks in partition row b the leaves on the
// branch's smaller side (the side of x on a tie). With a `dump` stream,
// lists the partition rows there. A malformed record set prints its message
// on standard output and ends the process with status 1. Returns 0.
int tree_partitions(int n, const TnodeArray& nodes, Partitions& out, SupportWorkspace& work,
                    std::FILE* dump = nullptr);

// Adds 1 to support[i] for every observed branch i whose bipartition (or
// its complement) is in the replicate's partition table, each replicate
// branch matching at most once. Returns 0.
int count_support(int n, const CharMatrix& observed, const CharMatrix& replicate,
                  IntVector& support, SupportWorkspace& work);

}  // namespace gadrin
