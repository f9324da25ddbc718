// The result report: a head written before the analysis, and a body with
// the tree, the settings and every statistic with its standard error.
#pragma once

#include <cstdio>

#include "base/parameters.h"
#include "distance/engine.h"
#include "bootstrap/running_sums.h"
#include "distance/summary.h"
#include "input/alignment.h"
#include "stats/statistics.h"
#include "tree/njtree.h"

namespace gadrin {

// Everything the report body prints.
struct ReportInput {
  const Parameters& parameters;
  const SequenceData& alignment;      // its site counts
  const PopulationTable& populations;
  const DistanceSummary& observed;
  const Summary& summary;          // standard errors, printed when it has them
  const NjTree* tree;              // the observed tree; null for fewer than three populations
  int ninap;                       // inapplicable replicate draws
  // A genome's report: lines that replace the method and the sites
  // compared, and the line that names the resampling instead of the
  // bootstrap's count (both null for an alignment).
  const char* genome_settings;
  const char* resampling;
};

// "   N otus" and the numbered population names; flushes the stream.
void write_report_head(std::FILE* out, const PopulationTable& pops);

// The body: tree lines, settings, within, between and whole-sample values.
void write_report_body(std::FILE* out, const ReportInput& in);

// The section that --stats adds after the body: the statistics of each
// population and of the whole sample, their neutrality tests, the
// statistics of each pair of populations, and the AMOVA table (among
// groups, among populations within groups and within populations when the
// populations are in groups), in aligned columns ("%11.8f", NA where
// undefined, an empty column where a test was not run).
void write_statistics_section(std::FILE* out, const PopulationTable& pops,
                              const PopulationStatistics& stats);

}  // namespace gadrin
