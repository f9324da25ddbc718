// Neighbour-joining trees of the populations.
//
// Leaves are numbered 1..n; the node made at join step s is n+1+s. Row s
// (s < n-3) of `join` holds the two nodes joined at step s (the one at the
// smaller matrix position first) and 0; row n-3 holds the three nodes left
// for the central node. brlen[s][c] is the length of the branch from the
// node of row s to join[s][c]; lengths may be negative.
#pragma once

#include "storage/storage.h"
#include "bootstrap/random.h"

namespace gadrin {

// A tree of n >= 3 leaves.
struct NjTree {
  IntMatrix join;      // (n-2) x 3
  DoubleMatrix brlen;  // n x 3 (rows 0..n-3 used)
};

// Working storage of the joining steps for n leaves.
struct NjWorkspace {
  IntVector otu;          // n: node at each matrix position
  IntMatrix pair;         // P x 2, P = n(n-1)/2: the positions of each candidate pair
  IntVector tie;          // P: near-tied candidates of a replicate tree
  DoubleVector qval;      // P: criterion of each candidate pair
  DoubleVector joindist;  // n: distance between the two nodes of each step
  DoubleVector rowsum;    // n
};

// Allocations for n >= 3 leaves. The candidate-pair count P is formed in 64
// bits; a P beyond what a matrix numbers (n above 65,536) is reported as a
// failed allocation.
[[nodiscard]] NjTree make_nj_tree(int n);
[[nodiscard]] NjWorkspace make_nj_workspace(int n);

// Builds the tree of n >= 3 leaves from the strict upper triangle of the
// n x n matrix `dist`, which it consumes (the lower triangle and diagonal
// are untouched). Ties go to the first pair in (i, j) order. Returns 0.
int njtree(int n, DoubleMatrix& dist, NjTree& tree, NjWorkspace& work);

// The bootstrap variant: criterion with R(i) subtracted before R(j), and a
// random choice (one draw from `g`) among the pairs whose criterion lies
// strictly within `tol` of the best, when there are two or more. Returns 0.
int njtree_replicate(int n, DoubleMatrix& dist, NjTree& tree, NjWorkspace& work, Generator& g,
                     double tol);

}  // namespace gadrin
