// The program's run of a VCF or BCF input: the report, --table, --stats,
// --newick, --svg and the population matrices as an alignment run writes
// them, from the genome-wide sums (genome/genome_wide.h), with standard
// errors and tree support from blocks of the genome; the window files of
// --windows-out and the picture of --plot beside them.
#pragma once

#include <cstdio>

#include "cli/options.h"
#include "cli/run.h"
#include "input/alignment.h"
#include "input/formats.h"

namespace gadrin {

class StretchReading;  // genome/window_run.h

// The run of a VCF or BCF input. With --windows-out alone it writes the
// window files only (cli/windows.h); with --windows-out the report is
// written when -o names its file, without it to standard output as well.
// `others` (may be null) read stretches of an indexed file beside this
// process.
void run_variant_input(const Settings& settings, OpenedFiles& files, StretchReading* others = nullptr);

// The options that only a VCF or BCF input takes (--block, --jackknife,
// --plot; windows without --windows-out) are refused for an alignment.
void refuse_genome_options(const Settings& settings);

// Whether the summary of what was read goes to standard error: always
// with --verbose, else when standard error is a terminal.
[[nodiscard]] bool say_what_was_read(const Settings& settings);

// What an alignment run read: the format, the sequences, each population
// and its members, the sites kept and left out.
void write_alignment_reading(std::FILE* out, const Settings& settings, Format format,
                             const SequenceData& alignment, const PopulationTable& pops);

}  // namespace gadrin
