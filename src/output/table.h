// The results as a table of tab-separated values, for R, pandas and
// spreadsheets.
//
// One header line, then one row per population, one per pair of
// populations (i < j, i outer, as in the report) and one for the whole
// sample, each with 12 fields:
//
//   kind  pop1  pop2  name1  name2  diversity  diversity_se  dxy  dxy_se  da  da_se  sites
//
// kind is "population", "pair" or "whole"; pop1 and pop2 are population
// numbers counted from 1 and name1 and name2 their names; fields that do not
// apply to a row are empty, as are the standard errors without bootstrap
// replicates. `sites` is the mean number of sites compared over the row's
// pairs (the complete sites under complete deletion). Numbers are written with "%.17g", so they read back to the
// same double; a value that is not a number is written "NaN", infinities
// "Inf" and "-Inf". A name that holds a double or a single quote is written
// between double quotes with its double quotes doubled; names hold no blanks.
#pragma once

#include <cstdio>

#include "distance/engine.h"
#include "bootstrap/running_sums.h"
#include "distance/summary.h"
#include "input/alignment.h"

namespace gadrin {

// Writes the table of the populations' observed values and, when the
// summary has them, their standard errors. `observed` must hold the site
// means (make_distance_summary(npop, true)). Returns 0.
int write_table(std::FILE* out, const PopulationTable& pops, const DistanceSummary& observed,
                const Summary& summary);

}  // namespace gadrin
