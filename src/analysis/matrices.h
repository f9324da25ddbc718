// The --matrix output: the observed distance of every pair of sequences.
#pragma once

#include <cstdio>
#include <functional>

#include "distance/engine.h"
#include "input/alignment.h"

namespace gadrin {

// Writes the square matrix of the observed distances between every two
// sequences of `al` (coded, in the order analysed) to `out`, in the format
// of output/matrix.h, with NA for a pair the method cannot measure. The
// comparer is prepared again for the observed sites. Rows are computed in
// blocks, every pair in the same orientation (lower sequence first) as the
// engine, so the matrix is symmetric to the bit. A pair within a block is
// counted once; a pair across two blocks is counted again for the later
// block, which keeps memory at one block of rows instead of the matrix.
// The same rows in order, each handed to `row` with its sequence and its n
// values (valid for the call only), without the file's layout.
using MatrixRowSink = std::function<void(int sequence, const double* values)>;
void sequence_matrix_rows(const SequenceData& al, const DistanceMethod& method,
                          PairComparer& comparer, DistanceMemo* memo, const MatrixRowSink& row);

void write_sequence_matrix(std::FILE* out, const SequenceData& al, const DistanceMethod& method,
                           PairComparer& comparer, DistanceMemo* memo);

}  // namespace gadrin
