// Command line: the run settings, the usage text and the default seed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <optional>

#include "gadrin/error.h"
#include "base/parameters.h"
#include "base/version.h"
#include "distance/fast_comparer.h"
#include "gadrin/genome.h"
#include "input/formats.h"

namespace gadrin {

// What one invocation asks for: the analysis parameters, and the names of
// the files. The files are opened after the scan, in the order they were
// named (see CommandLine).
struct Settings : Parameters {
  std::string seq_name;
  std::string pop_name;
  std::string popmap_name;       // --popmap=FILE, instead of -p
  std::string groups_name;       // --groups=FILE: the group of each population
  std::optional<Format> format;  // --format or --fasta; told from the content otherwise
  BitCounting kernel = BitCounting::fastest;  // --kernel=NAME: the pair counting kernel
  std::string report_name;       // -o; empty: the report goes to standard output

  // Extra output files named by long options (empty: not asked for).
  std::string newick_name;  // --newick=FILE: the observed tree in Newick
  std::string svg_name;     // --svg=FILE: the observed tree as an SVG picture
  std::string table_name;   // --table=FILE: the results as tab-separated values
  std::string stats_name;   // --stats=FILE: the population statistics as tab-separated values
  std::string matrix_name;  // --matrix=FILE: every pair of sequences' distance
  std::string population_matrix_name;     // --population-matrix=FILE: dxy of the populations
  std::string population_matrix_da_name;  // --population-matrix-da=FILE: da of the populations
  std::string population_matrix_phist_name;  // --population-matrix-phist=FILE: pair PhiST, p-values
  std::string population_matrix_fst_name;    // --population-matrix-fst=FILE: pair Fst, p-values
  std::string root;     // --root: "midpoint", a population's name, or empty (the centre)
  int svg_width = 0;       // --svg-width: the SVG picture's width in px; 0: as wide as it needs
  double font_size = 9;    // --font-size: the SVG's leaf names' font size in points

  // Windows along the genome (or the alignment): --windows-out=PREFIX
  // writes PREFIX_pi.txt, ...; the other window options shape them.
  std::string windows_out;
  WindowOptions windows;
  std::vector<std::string> window_options;  // the window options given, as named

  // The genome-wide report of a VCF or BCF input: standard errors from
  // blocks of --block bases (0: the --window size, else 1,000,000) by the
  // block bootstrap (-b) or the delete-one-block jackknife; --plot draws the
  // windows (or the blocks) along the genome.
  std::int64_t block = 0;
  bool jackknife = false;
  std::string plot_name;
  bool verbose = false;  // --verbose: say what was read, on standard error
};

// A file named on the command line, opened after the scan in the order the
// scan met it, as if it had been opened then: an input must open, an output
// is created at its turn.
struct NamedFile {
  enum class Role {
    sequences, populations, popmap, groups, report,
    newick, svg, table, stats, matrix, population_matrix, population_matrix_da,
    population_matrix_phist, population_matrix_fst,
  };
  Role role;
  std::string name;
  bool long_form = false;  // --populations, --output: their own messages
};

// The scan of the command line: the settings, the files in the order named,
// and how the scan ended. Files named after the point where the scan
// stopped are not listed.
struct CommandLine {
  enum class Action { run, usage, help, version };
  Settings settings;
  std::vector<NamedFile> files;
  // The first error of the scan, reported once the files named before it
  // are opened (an output named earlier is created first).
  std::optional<Error> error;
  Action action = Action::run;  // usage: no arguments; help, version: --help, --version
  // Every argument that names an input file, wherever it stands: an output
  // that is one of them is refused before it is emptied.
  std::vector<std::string> inputs;
};


// Clock seconds since the epoch, modulo 3000.
[[nodiscard]] int time_seed();

// One option as --help and the manual describe it.
struct LongOption {
  const char* name;   // "--method", "-p"
  const char* value;  // the form of its value, or null for a switch
  const char* help;   // what it does, with its default
};

// Every long option the parser knows, in the order --help lists them.
[[nodiscard]] std::vector<LongOption> long_options();
// The classic options, one letter (or word) each.
[[nodiscard]] std::vector<LongOption> classic_options();

// The usage line, "distance option" and the 17 numbered methods.
void print_usage(std::FILE* out);

// The usage text, then the long options, the formats and their character
// rules (--help).
void print_help(std::FILE* out);

// Scans argv left to right. Opens nothing, prints nothing and never ends
// the process: errors and the actions of --help and --version are in the
// result.
[[nodiscard]] CommandLine parse_command_line(int argc, char** argv);

}  // namespace gadrin
