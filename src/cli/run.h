// The program around the analysis: opens the files the command line names,
// reads them, runs the analysis and writes the report and the other files.
#pragma once

#include <cstdio>
#include <functional>

#include "analysis/analysis.h"
#include "base/files.h"
#include "cli/options.h"
#include "cli/outputs.h"

namespace gadrin {

class StretchReading;  // genome/window_run.h

// The files of a run, open: the inputs at their start, the report created,
// the other outputs prepared (cli/outputs.h).
struct OpenedFiles {
  FilePtr seq_file;
  FilePtr pop_file;
  FilePtr popmap_file;
  FilePtr groups_file;
  FilePtr report_file;
  std::FILE* report = stdout;  // the report stream
  OutputFile newick, svg, table, stats, matrix, population_matrix, population_matrix_da;
  OutputFile population_matrix_phist, population_matrix_fst;
};

// Opens the files in the order the command line named them; the first that
// fails throws its message. An output that is one of the inputs is refused
// before it is emptied.
[[nodiscard]] OpenedFiles open_named_files(const CommandLine& line);

// Flushes the report and closes its file; a stream that could not be
// written whole throws its message.
void finish_report(const Settings& settings, OpenedFiles& files);

// Reads the inputs, analyses them and writes every output. Failures are
// thrown as Error. `request` carries the kernel and the statistics switch
// along with what the benchmark, the fuzz targets and gadrin-mpi add.
// `others`: processes that read stretches of an indexed VCF or BCF input.
void run_analysis(const Settings& settings, OpenedFiles& files, AnalysisRequest request,
                  StretchReading* others = nullptr);

// Extras of the program's callers beyond the command line: the benchmark
// and fuzz targets count with their own comparer, gadrin-mpi distributes the
// replicates once the settings are known, and the stretches of a VCF or BCF
// input.
struct ProgramExtras {
  PairComparer* comparer = nullptr;
  RunMetrics* metrics = nullptr;
  std::function<ReplicateDistributor*(const Settings&)> distributor;
  StretchReading* others = nullptr;
};

// The whole program: scans argv, opens the files, runs, and turns an Error
// into its message on its stream. Returns the exit status.
[[nodiscard]] int run_program(int argc, char** argv, const ProgramExtras& extras = {});

// The same from settings made in code: the files named in the settings are
// opened in a fixed order (inputs, then the report, then the other
// outputs). Failures are thrown as Error.
void run_settings(const Settings& settings, const ProgramExtras& extras = {});

}  // namespace gadrin
