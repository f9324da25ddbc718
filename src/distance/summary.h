// The tree input formed from the engine's results.
#pragma once

#include "distance/engine.h"
#include "storage/storage.h"

namespace gadrin {

// How the tree input is formed from a summary.
struct TreeInputRule {
  bool use_dxy = false;    // dxy instead of da
  bool allow_neg = false;  // negative values kept instead of set to 0
};

// Fills both triangles of the npop x npop tree input `nj` (diagonal 0) with
// da or dxy of every pair of populations, negative values as 0 unless
// allowed.
void fill_tree_input(const DistanceSummary& s, int npop, const TreeInputRule& rule,
                     DoubleMatrix& nj);

}  // namespace gadrin
