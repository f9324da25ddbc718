// Pair counts from the kernels' terms: a row of FastComparer's pairs walked
// in the kernel set's blocks, each pair's terms turned into its PairCounts
// or its two memo keys. Private to distance/.
#pragma once

#include <cstddef>

#include "distance/comparison.h"
#include "distance/kernels.h"
#include "distance/methods.h"

namespace gadrin {

// What the row counters read of a prepared comparer, and the row's sequence.
struct Rows {
  const Word* planes;
  std::size_t stride;
  std::size_t plane_words;
  int words;
  int length;
  const int* base_counts;  // T, G, C per sequence over the whole list (unmasked 2 and 3)
  int i;
  // Comparisons 2 and 3: the sites of the whole list left out of the packed
  // one, which hold the same base in every sequence: how many hold A, T, G,
  // C, and their total. Every pair counts them as identical sites.
  const int* invariant;
};

// Sequence rows.i against first_j .. first_j + count - 1 into
// out[0 .. count), `size` pairs per call of `block`; a last block of at
// most half that size is counted pair by pair with `pair`.
using RowCounter = void (*)(const Rows& rows, RowKernel block, RowKernel pair, int size,
                            int first_j, int count, PairCounts* out);
// [comparison][masked]
extern const RowCounter kRowCounters[kComparisonCount + 1][2];

// The keys of the same row for comparison 1, 4, 5 or 6 packed without
// validity planes into x[0 .. count) and y[0 .. count), as the PairCounts
// and key_x(), key_y() would give them.
void key_row(int comparison, const Rows& rows, RowKernel block, RowKernel pair, int size,
             int first_j, int count, int* x, int* y);

}  // namespace gadrin
