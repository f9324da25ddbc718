// Command line: the run settings, the usage text and the default seed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <optional>

#include "base/files.h"
#include "base/parameters.h"
#include "distance/fast_comparer.h"
#include "input/formats.h"

namespace gadrin {

// What one invocation asks for: the analysis parameters and the files. Both
// input files are open at their start; their names are kept because the run
// reads each file twice.
struct Settings : Parameters {
  FilePtr seq_file;
  std::string seq_name;
  FilePtr pop_file;
  std::string pop_name;
  FilePtr popmap_file;           // --popmap=FILE, instead of -p
  std::string popmap_name;
  std::optional<Format> format;  // --format or --fasta; told from the content otherwise
  BitCounting kernel = BitCounting::fastest;  // --kernel=NAME: the pair counting kernel
  FilePtr report_file;         // set by -o; the report goes to stdout otherwise
  std::string report_name;
  std::FILE* report = stdout;  // the report stream

  // Extra output files named by long options.
  FilePtr newick_file;  // --newick=FILE: the observed tree in Newick
  FilePtr svg_file;     // --svg=FILE: the observed tree as an SVG picture
  FilePtr table_file;   // --table=FILE: the results as tab-separated values
  FilePtr stats_file;   // --stats=FILE: the population statistics as tab-separated values
  FilePtr matrix_file;  // --matrix=FILE: every pair of sequences' distance
  FilePtr population_matrix_file;     // --population-matrix=FILE: dxy of the populations
  FilePtr population_matrix_da_file;  // --population-matrix-da=FILE: da of the populations
  std::string root;     // --root: "midpoint", a population's name, or empty (the centre)
};

inline constexpr const char* kVersion = "0.1.0";
inline constexpr int kMaxThreads = 256;

// Seeds accepted by -s: the generator negates the seed and adds 54773 to it.
inline constexpr long kMinSeed = -2147483647L;
inline constexpr long kMaxSeed = 2147483647L - 54773L;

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

// Scans argv left to right, opening every file it names as it goes, and
// returns the settings. Any error
// (and a command line without arguments, after the usage text) prints its
// message and ends the process with status 1.
[[nodiscard]] Settings parse_command_line(int argc, char** argv);

}  // namespace gadrin
