// Square distance matrices in PHYLIP format, the input of most tree and
// ordination programs.
//
// The first line holds the number of rows; each row then holds the name,
// padded with blanks to 10 characters (longer names are written whole, so
// readers must split on blanks), and the row's values, each after one blank,
// in "%.10g". A value that is not a finite number (an inapplicable pair, the
// da of a population with no within-population pair) is written "NA"; a
// zero is written "0" whatever its sign.
#pragma once

#include <cstdio>

#include <vector>

#include "distance/engine.h"
#include "input/alignment.h"
#include "stats/statistics.h"

namespace gadrin {

// The first line: the number of rows.
void write_matrix_count(std::FILE* out, int n);

// One row: `name`, then values[0 .. n).
void write_matrix_row(std::FILE* out, const char* name, const double* values, int n);

// The populations' matrix of dxy (da == false) or da (da == true) from an
// observed summary: 0 on the diagonal, symmetric.
void write_population_matrix(std::FILE* out, const PopulationTable& pops,
                             const DistanceSummary& observed, bool da);

// A statistic between every two populations and its permutation p-value,
// in the layout of the field's pairwise tables: the statistic of
// populations p and q (p < q) in row q, column p (below the diagonal), its
// p-value in row p, column q (above it), 0 on the diagonal; a p-value of a
// test not run is NA.
void write_pair_test_matrix(std::FILE* out, const PopulationTable& pops,
                            const std::vector<PairStatistics>& pairs,
                            double PairStatistics::*value, double PairStatistics::*p_value);

}  // namespace gadrin
