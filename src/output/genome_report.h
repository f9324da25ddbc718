// The parts of a VCF or BCF input's report that an alignment's report does
// not have: the lines on the genome and its resampling (in place of the
// method and the sites compared), the genome-wide statistics section that
// --stats adds, the tree's caption and the summary of what was read.
#pragma once

#include <cstdio>
#include <string>

#include "base/parameters.h"
#include "genome/genome_wide.h"

namespace gadrin {

// "Genome-wide ..." lines: what pi and dxy are, the sites, chromosomes and
// samples used, the Fst estimator, the resampling with its blocks (and the
// seed and replicates of the bootstrap). Each line ends with a newline.
[[nodiscard]] std::string genome_settings_text(const GenomeWide& g);

// The line under the whole-sample diversity: "B block bootstrap
// replicates of G blocks" or "G blocks, delete-one jackknife".
[[nodiscard]] std::string genome_resampling_text(const GenomeWide& g);

// The section --stats adds after the report's body: per population and for
// the pooled sample n, sites, S, theta_W, pi and Tajima's D with their
// standard errors, then Fst of each pair with its standard error
// ("%11.8f", NA where undefined, the se columns blank without resampling).
void write_genome_statistics_section(std::FILE* out, const GenomeWide& g);

// The line under the tree picture.
[[nodiscard]] std::string genome_tree_caption(const GenomeWide& g, const Parameters& parameters);

// What was read: the format, the samples, each population and its members,
// the sites used and the records skipped by reason, the chromosomes, the
// windows and the blocks.
void write_genome_reading(std::FILE* out, const std::string& path, const GenomeWide& g);

}  // namespace gadrin
