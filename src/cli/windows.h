// The window files of a run (--windows-out=PREFIX): for a VCF or BCF input
// the whole run, for an alignment files written beside its report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/outputs.h"
#include "input/alignment.h"

namespace gadrin {

class StretchReading;  // genome/window_run.h

// Whether the sequence file is a VCF or BCF file: a regular file that
// htslib reads as one, unless --format names an alignment format.
[[nodiscard]] bool variant_input(const Settings& settings);

// The run of a VCF or BCF input: checks that the options suit it, reads the
// map and the file, and writes the window files, each whole or not at all.
// Warnings go to standard error. `others` (may be null) read stretches of
// an indexed file beside this process.
void run_variant_windows(const Settings& settings, StretchReading* others = nullptr);

// Window files of an alignment run, written before the alignment is coded
// and put in place with the run's other outputs.
class AlignmentWindowFiles {
 public:
  AlignmentWindowFiles() = default;
  // Computes and writes the windows of `alignment` (as read, in the order
  // of `populations`) into the files' temporary copies; nothing without
  // --windows-out.
  AlignmentWindowFiles(const Settings& settings, const SequenceData& alignment,
                       const PopulationTable& populations);
  // Puts every file in place.
  void commit();

 private:
  std::vector<OutputFile> files_;
};

}  // namespace gadrin
