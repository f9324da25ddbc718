/*
 * Parses the command line into Settings and a CommandLine, and prints the help and usage texts.
 * parse_command_line first gathers the input file arguments, then scan_arguments walks the
 * arguments once. Bare arguments name sequence files, classic single-letter options carry glued
 * values, and long options are matched against the kLongOptions table, whose setters fill Settings
 * and record named files through Scan. --help and --version stop the scan with StopScan. After the
 * loop, required inputs and conflicting choices are checked. The same table also drives the help
 * text, so each long option is listed in one place.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "distance/methods.h"
#include "input/formats.h"
#include "base/fatal.h"

namespace gadrin {
namespace {

// A decimal integer as "%d" scans it: leading white space skipped, stops at
// the first character that cannot continue it. Empty when no digit could be
// read; LONG_MIN/LONG_MAX when it does not fit in a long.
std::optional<long> scan_long(const char* text) {
  // errno is cleared so a caller could tell an overflow apart; the value itself is returned even
  // when characters follow the digits.
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // No digits at all, for example "-b" alone or "-bx", leaves the option at its old value.
  if (end == text) return std::nullopt;
  return value;
}

// An option's integer value, rejected unless it lies in [low, high].
std::optional<int> scan_int_in(const char* text, long low, long high) {
  const std::optional<long> value = scan_long(text);
  if (!value) return std::nullopt;
  // Example: "-b-5" reads -5, below 0, and is fatal; values that fit are narrowed to int only
  // after the range check.
  if (*value < low || *value > high) fatal(stderr, "invalid option\n");
  return static_cast<int>(*value);
}

// '0' counts as a position digit, so "-c 0" still consumes the argument and then fails the range
// check in add_codon_position.
bool is_position_digit(char c) { return c >= '0' && c <= '3'; }

void add_codon_position(const char* text, std::array<int, 3>& codon) {
  const std::optional<int> position = scan_int_in(text, 1, 3);
  // Positions are 1-based on the command line and 0-based in the array.
  if (position) codon[*position - 1] = 1;
}

// The arguments that name input files (bare arguments and -p values), found
// as the scan will find them, with the same positions consumed by -c.
std::vector<const char*> input_file_arguments(int argc, char** argv) {
  std::vector<const char*> inputs;
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    if (arg[0] != '-') {
      inputs.push_back(arg);
    } else if (std::strncmp(arg, "--popmap=", 9) == 0) {
      inputs.push_back(arg + 9);
    } else if (std::strncmp(arg, "--populations=", 14) == 0) {
      inputs.push_back(arg + 14);
    } else if (std::strncmp(arg, "--groups=", 9) == 0) {
      inputs.push_back(arg + 9);
    } else if (std::strncmp(arg, "--windows=", 10) == 0) {
      inputs.push_back(arg + 10);
    } else if (std::strncmp(arg, "--sites=", 8) == 0) {
      inputs.push_back(arg + 8);
    } else if (arg[1] == 'p') {
      // Any argument beginning with -p takes the rest as the file, as in -ppops.txt.
      inputs.push_back(arg + 2);
    } else if (arg[1] == 'c') {
      while (a + 1 < argc && is_position_digit(argv[a + 1][0])) ++a;
    }
  }
  return inputs;
}

// What the scan of one argument works with.
struct Scan {
  // Both are references into the CommandLine being built; a Scan must not outlive it.
  Settings& settings;
  CommandLine& line;

  // long_form records whether the file came from a long option; the same role may be recorded more
  // than once.
  void name(NamedFile::Role role, const char* file, bool long_form = false) {
    line.files.push_back({role, file, long_form});
  }
  [[nodiscard]] bool named(NamedFile::Role role) const {
    for (const NamedFile& f : line.files)
      if (f.role == role) return true;
    return false;
  }
};

// --help and --version end the scan where they stand.
struct StopScan {
  // Thrown by the --help and --version setters and caught in parse_command_line, so later
  // arguments are never checked.
  CommandLine::Action action;
};

// Every long-option value error goes through here, with the expected form in the message.
[[noreturn]] void bad_value(const char* option, const char* value, const char* expected) {
  fatal(stderr, "invalid option %s=%s (%s; see gadrin --help)\n", option, value, expected);
}

// A whole decimal integer in [low, high], or nothing.
std::optional<long> whole_integer(const char* text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  // The whole text must be a number: "12x" and "" fail, and errno catches values beyond long.
  if (end == text || *end != '\0' || errno != 0 || n < low || n > high) return std::nullopt;
  return n;
}

int integer_option(const char* option, const char* value, long low, long high,
                   const char* expected) {
  const std::optional<long> n = whole_integer(value, low, high);
  if (!n) bad_value(option, value, expected);
  // Callers give a high of at most INT_MAX, so the narrowing keeps the value.
  return static_cast<int>(*n);
}

// Each long option: its name, the form of its value (null for a switch),
// its help line(s) and what it sets.
struct LongEntry {
  LongOption option;
  // apply gets null for a switch, and the text after '=' for an option that takes a value.
  void (*apply)(Scan& scan, const char* value);
};

void set_method(Scan& s, const char* v) {
  // Names in any case: "K2P" as the report spells it.
  std::string name(v);
  // Lowercased first, so "K2P" and "k2p" name the same method; method_from_name gives a negative
  // value for an unknown name.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const int m = method_from_name(name);
  if (m < 0) bad_value("--method", v, "a method name or number 0 to 16");
  s.settings.method = m;
}
void set_bootstrap(Scan& s, const char* v) {
  s.settings.nboot = integer_option("--bootstrap", v, 0, INT_MAX, "a number of replicates, 0 or more");
}
void set_seed(Scan& s, const char* v) {
  s.settings.seed = integer_option("--seed", v, kMinSeed, kMaxSeed,
                                   "an integer from -2147483647 to 2147428874");
}
void set_gamma(Scan& s, const char* v) {
  // Read in single precision, as -g reads it.
  char* end = nullptr;
  const float x = std::strtof(v, &end);
  // !(x > 0) also rejects NaN; zero, negative and infinite values are refused.
  if (end == v || *end != '\0' || !std::isfinite(x) || !(x > 0))
    bad_value("--gamma", v, "a positive number");
  s.settings.gamma = static_cast<double>(x);
}
void set_codon_positions(Scan& s, const char* v) {
  std::array<int, 3> codon = {0, 0, 0};
  const char* p = v;
  for (;;) {
    // Each character at a position must be 1, 2 or 3 and not already seen. Example: "1,2" gives
    // {1,1,0}; "1,1" fails the repeat check; "1," fails at the end of the text.
    if (*p < '1' || *p > '3' || codon[static_cast<std::size_t>(*p - '1')] != 0)
      bad_value("--codon-positions", v, "positions 1, 2 and 3, each at most once, separated by commas");
    codon[static_cast<std::size_t>(*p - '1')] = 1;
    ++p;
    if (*p == '\0') break;
    if (*p++ != ',') bad_value("--codon-positions", v, "positions 1, 2 and 3 separated by commas");
  }
  // The list replaces earlier codon settings as a whole rather than adding to them.
  s.settings.codon = codon;
}
void set_output(Scan& s, const char* v) {
  s.name(NamedFile::Role::report, v, true);
  s.settings.report_name = v;
}
void set_populations(Scan& s, const char* v) {
  s.name(NamedFile::Role::populations, v, true);
  s.settings.pop_name = v;
}
void set_tree_from(Scan& s, const char* v) {
  if (std::strcmp(v, "da") == 0) {
    s.settings.use_dxy = 0;
  } else if (std::strcmp(v, "dxy") == 0) {
    s.settings.use_dxy = 1;
  } else {
    bad_value("--tree-from", v, "da or dxy");
  }
}
void set_keep_negative(Scan& s, const char*) { s.settings.allow_neg = 1; }
void set_fasta(Scan& s, const char*) { s.settings.format = Format::fasta; }
void set_format(Scan& s, const char* v) {
  const std::optional<Format> f = format_from_name(v);
  if (!f) bad_value("--format", v, "classic, fasta, phylip, nexus or clustal");
  s.settings.format = *f;
}
void set_popmap(Scan& s, const char* v) {
  s.name(NamedFile::Role::popmap, v);
  s.settings.popmap_name = v;
}
void set_groups(Scan& s, const char* v) {
  s.name(NamedFile::Role::groups, v);
  s.settings.groups_name = v;
}
void set_deletion(Scan& s, const char* v) {
  if (std::strcmp(v, "complete") == 0) {
    s.settings.deletion = Deletion::complete;
  } else if (std::strcmp(v, "pairwise") == 0) {
    s.settings.deletion = Deletion::pairwise;
  } else {
    bad_value("--deletion", v, "complete or pairwise");
  }
}
// An output file named by a long option: its role and where its name goes.
template <NamedFile::Role role, std::string Settings::*name>
void set_output_file(Scan& s, const char* v) {
  // One template instance per output option: the role and the Settings member are fixed at compile
  // time through the pointer to member.
  s.name(role, v);
  s.settings.*name = v;
}
void set_root(Scan& s, const char* v) { s.settings.root = v; }
void set_svg_width(Scan& s, const char* v) {
  s.settings.svg_width = integer_option("--svg-width", v, 1, 100000,
                                        "a width in pixels from 1 to 100000");
}
void set_font_size(Scan& s, const char* v) {
  char* end = nullptr;
  const double x = std::strtod(v, &end);
  if (end == v || *end != '\0' || !(x >= 1 && x <= 100))
    bad_value("--font-size", v, "a size in points from 1 to 100");
  s.settings.font_size = x;
}
void set_permutations(Scan& s, const char* v) {
  s.settings.permutations = integer_option("--permutations", v, 0, INT_MAX,
                                           "a number of permutations, 0 or more");
}
void set_coalescent(Scan& s, const char* v) {
  s.settings.coalescent = integer_option("--coalescent", v, 0, INT_MAX,
                                         "a number of simulated samples, 0 or more");
}
void set_threads(Scan& s, const char* v) {
  // The same count also sets the genome reader's threads, so one option covers both inputs.
  s.settings.threads = integer_option("--threads", v, 1, kMaxThreads, "a number of threads from 1 to 256");
  // A genome input's reading threads.
  s.settings.windows.threads = s.settings.threads;
}
void set_kernel(Scan& s, const char* v) {
  const std::optional<BitCounting> k = kernel_from_name(v);
  if (!k) bad_value("--kernel", v, "fastest, portable, popcnt, avx2 or avx512");
  // For an unsupported kernel, the message lists the kernels this CPU runs, so the user can pick
  // one.
  if (!kernel_supported(*k)) {
    std::string names = "this CPU runs fastest";
    for (const BitCounting c : supported_kernels()) names += std::string(", ") + kernel_name(c);
    bad_value("--kernel", v, names.c_str());
  }
  s.settings.kernel = *k;
}
// A whole number of bases, 1 or more.
std::int64_t bases_option(const char* option, const char* value) {
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(value, &end, 10);
  // strtoll, since a chromosome length can exceed int; values from 1 to 10^12 are accepted.
  if (end == value || *end != '\0' || errno != 0 || n < 1 || n > 1000000000000LL)
    bad_value(option, value, "a number of bases, 1 or more");
  return n;
}
// Records the name for later checks: check_window_settings, given in cli/genome.cpp and
// refuse_genome_options all look here.
void window_option(Scan& s, const char* name) { s.settings.window_options.emplace_back(name); }
void set_windows_out(Scan& s, const char* v) { s.settings.windows_out = v; }
void set_window(Scan& s, const char* v) {
  window_option(s, "--window");
  s.settings.windows.window = bases_option("--window", v);
}
void set_step(Scan& s, const char* v) {
  window_option(s, "--step");
  s.settings.windows.step = bases_option("--step", v);
}
void set_bed_windows(Scan& s, const char* v) {
  window_option(s, "--windows");
  s.settings.windows.bed = v;
}
void set_region(Scan& s, const char* v) {
  window_option(s, "--region");
  s.settings.windows.regions.emplace_back(v);
}
void set_sites(Scan& s, const char* v) {
  window_option(s, "--sites");
  s.settings.windows.sites = v;
}
void set_window_stats(Scan& s, const char* v) {
  window_option(s, "--window-stats");
  std::vector<std::string> stats;
  // Splits on commas; an empty item, as in "pi,,fst", matches no name and is refused.
  std::string list(v);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (name != "pi" && name != "dxy" && name != "da" && name != "fst" && name != "watterson_theta" &&
        name != "tajima_d")
      bad_value("--window-stats", v, "a list of pi, dxy, da, fst, watterson_theta, tajima_d separated by commas");
    // Repeats are dropped and first-seen order is kept: "pi,fst,pi" gives pi then fst.
    if (std::find(stats.begin(), stats.end(), name) == stats.end()) stats.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The list replaces the default set rather than adding to it.
  s.settings.windows.stats = stats;
}
void set_fst(Scan& s, const char* v) {
  window_option(s, "--fst");
  if (std::strcmp(v, "wc") == 0) {
    s.settings.windows.fst = FstEstimator::wc;
  } else if (std::strcmp(v, "hudson") == 0) {
    s.settings.windows.fst = FstEstimator::hudson;
  } else {
    bad_value("--fst", v, "wc or hudson");
  }
}
void set_fst_components(Scan& s, const char*) {
  window_option(s, "--fst-components");
  s.settings.windows.fst_components = true;
}
void set_multiallelic(Scan& s, const char*) {
  window_option(s, "--multiallelic");
  s.settings.windows.multiallelic = true;
}
void set_block(Scan& s, const char* v) { s.settings.block = bases_option("--block", v); }
void set_jackknife(Scan& s, const char*) { s.settings.jackknife = true; }
void set_plot(Scan& s, const char* v) { s.settings.plot_name = v; }
void set_verbose(Scan& s, const char*) { s.settings.verbose = true; }
void show_help(Scan&, const char*) { throw StopScan{CommandLine::Action::help}; }
void show_version(Scan&, const char*) { throw StopScan{CommandLine::Action::version}; }

// A name matches only when '=' or the end of the argument follows it, so "--windows-out=X" does
// not match "--windows" and "--window" does not match "--windows"; the order of entries matters
// only for the help listing.
constexpr LongEntry kLongOptions[] = {
    {{"--populations", "FILE", "the population file, as -pFILE"}, set_populations},
    {{"--popmap", "FILE", "populations from a sample-to-population map instead (see below)"}, set_popmap},
    {{"--groups", "FILE", "the group of each population, for the AMOVA among groups (see below)"}, set_groups},
    {{"--output", "FILE", "write the report to FILE, as -oFILE (default: standard output)"}, set_output},
    {{"--method", "NAME|NUMBER", "distance method by name or number, as -dN (default jc, 0)"}, set_method},
    {{"--bootstrap", "N", "bootstrap replicates, as -bN (default 0)"}, set_bootstrap},
    {{"--seed", "N", "random seed, as -sN (default: clock seconds modulo 3000)"}, set_seed},
    {{"--gamma", "X", "gamma shape parameter of the gamma methods, as -gX (default 1)"}, set_gamma},
    {{"--codon-positions", "LIST", "keep the codon positions listed, e.g. 1,2, as -c 1 2 (default 1,2,3)"}, set_codon_positions},
    {{"--tree-from", "da|dxy", "build the tree from da (default) or dxy, as -dxy"}, set_tree_from},
    {{"--keep-negative", nullptr, "keep negative values in the tree input, as -neg (default: set to 0)"}, set_keep_negative},
    {{"--format", "FORMAT", "read the sequence file as classic, fasta, phylip, nexus or clustal (default: told from its content)"}, set_format},
    {{"--fasta", nullptr, "the same as --format=fasta"}, set_fasta},
    {{"--deletion", "MODE", "complete (default): compare the sites where every sequence has data; pairwise: each pair on the sites where both have data"}, set_deletion},
    {{"--newick", "FILE", "the observed tree in Newick"}, set_output_file<NamedFile::Role::newick, &Settings::newick_name>},
    {{"--svg", "FILE", "the observed tree as an SVG picture"}, set_output_file<NamedFile::Role::svg, &Settings::svg_name>},
    {{"--root", "midpoint|NAME", "root the Newick and SVG trees at the midpoint of the longest path or on the branch to population NAME (default: at the central node)"}, set_root},
    {{"--svg-width", "PX", "the SVG picture's width in pixels, names and margins included: the tree's scale is fitted to it (default: the tree 480 px wide)"}, set_svg_width},
    {{"--font-size", "PT", "the SVG's leaf names' font size in points of 4/3 px (default 9); the support values, the note and the rows scale with it"}, set_font_size},
    {{"--table", "FILE", "the results as tab-separated values"}, set_output_file<NamedFile::Role::table, &Settings::table_name>},
    {{"--matrix", "FILE", "the observed distance of every pair of sequences, PHYLIP square matrix"}, set_output_file<NamedFile::Role::matrix, &Settings::matrix_name>},
    {{"--population-matrix", "FILE", "the populations' dxy matrix, PHYLIP square matrix"}, set_output_file<NamedFile::Role::population_matrix, &Settings::population_matrix_name>},
    {{"--population-matrix-da", "FILE", "the populations' da matrix, PHYLIP square matrix"}, set_output_file<NamedFile::Role::population_matrix_da, &Settings::population_matrix_da_name>},
    {{"--population-matrix-phist", "FILE", "PhiST between every two populations below the diagonal, its permutation p-value above"}, set_output_file<NamedFile::Role::population_matrix_phist, &Settings::population_matrix_phist_name>},
    {{"--population-matrix-fst", "FILE", "Fst between every two populations below the diagonal, its permutation p-value above"}, set_output_file<NamedFile::Role::population_matrix_fst, &Settings::population_matrix_fst_name>},
    {{"--stats", "FILE", "population statistics as tab-separated values, and a section of them in the report; docs/statistics.md gives each formula"}, set_output_file<NamedFile::Role::stats, &Settings::stats_name>},
    {{"--permutations", "N", "permutation tests of Fst, Kst*, Snn, PhiST, PhiSC and PhiCT (default 1000; 0: none)"}, set_permutations},
    {{"--coalescent", "N", "coalescent simulations for the p-values of Fu's Fs, Fu and Li's D* and F* and R2 (default 1000; 0: none)"}, set_coalescent},
    {{"--threads", "N", "compute on N threads; the output is the same (default 1)"}, set_threads},
    {{"--kernel", "NAME", "the pair counting kernel: fastest (default), portable, popcnt, avx2 or avx512"}, set_kernel},
    {{"--windows-out", "PREFIX", "diversity and divergence in windows along the genome (a VCF or BCF input) or the alignment: PREFIX_pi.txt, PREFIX_dxy.txt, PREFIX_fst.txt ... (see below)"}, set_windows_out},
    {{"--window", "N", "windows of N bases from position 1 of each chromosome"}, set_window},
    {{"--step", "M", "start a window every M bases (default: N, adjacent windows)"}, set_step},
    {{"--windows", "BED", "the windows of a BED file instead (0-based, half-open)"}, set_bed_windows},
    {{"--region", "CHR[:START-END]", "only this region of an indexed VCF or BCF file (repeatable)"}, set_region},
    {{"--sites", "FILE", "only the sites listed, CHROM<TAB>POS per line"}, set_sites},
    {{"--window-stats", "LIST", "the window files written: pi, dxy, da, fst, watterson_theta, tajima_d (default pi,dxy,fst)"}, set_window_stats},
    {{"--fst", "wc|hudson", "the windows' Fst: Weir and Cockerham 1984 (default) or Hudson (Bhatia et al. 2013)"}, set_fst},
    {{"--fst-components", nullptr, "the summed components of Fst as columns of the fst file"}, set_fst_components},
    {{"--multiallelic", nullptr, "use multiallelic SNPs too (default: skipped)"}, set_multiallelic},
    {{"--block", "N", "a VCF or BCF input's standard errors and tree support from blocks of N bases (default: the --window size, else 1000000)"}, set_block},
    {{"--jackknife", nullptr, "the weighted delete-one-block jackknife instead of the block bootstrap of -b"}, set_jackknife},
    {{"--plot", "FILE", "the window statistics along the genome as an SVG picture (the windows of --window, else the blocks)"}, set_plot},
    {{"--verbose", nullptr, "say what was read on standard error (the default when it is a terminal)"}, set_verbose},
    {{"--help", nullptr, "this text"}, show_help},
    {{"--version", nullptr, "the version"}, show_version},
};

// Options of the form --name or --name=value, from the table. Anything else
// that begins with "--" gets the answer of any unknown option.
void scan_long_option(const char* arg, Scan& scan) {
  for (const LongEntry& e : kLongOptions) {
    const std::size_t length = std::strlen(e.option.name);
    if (std::strncmp(arg, e.option.name, length) != 0) continue;
    const char rest = arg[length];
    // A prefix of a longer argument, such as "--window" inside "--windows=BED", moves on to the
    // next entry.
    if (rest != '\0' && rest != '=') continue;  // a longer name
    if (e.option.value == nullptr) {
      if (rest == '=')
        fatal(stderr, "option %s takes no value: %s (see gadrin --help)\n", e.option.name, arg);
      e.apply(scan, nullptr);
    } else {
      // "--seed" and "--seed=" are both refused: a valued option needs a non-empty value.
      if (rest == '\0' || arg[length + 1] == '\0')
        fatal(stderr, "option %s needs a value: %s=%s (see gadrin --help)\n", e.option.name,
              e.option.name, e.option.value);
      e.apply(scan, arg + length + 1);
    }
    return;
  }
  // An unknown long option, or one with a typo, ends here.
  fatal(stderr, "invalid argument");
}

}  // namespace

// Copies the table's option parts so the help text lists what the scanner accepts.
std::vector<LongOption> long_options() {
  std::vector<LongOption> all;
  for (const LongEntry& e : kLongOptions) all.push_back(e.option);
  return all;
}

// These entries serve only the help text; scan_arguments parses the classic options itself.
std::vector<LongOption> classic_options() {
  return {
      {"-p", "FILE", "population file (one of -p, --populations and --popmap is required)"},
      {"-o", "FILE", "write the report to FILE (default: standard output)"},
      {"-d", "N", "distance method, 0 to 16 (default 0)"},
      {"-b", "N", "bootstrap replicates (default 0)"},
      {"-s", "N", "random seed (default: clock seconds modulo 3000)"},
      {"-g", "X", "gamma shape parameter of the gamma methods (default 1)"},
      {"-c", " P...", "keep the codon positions P, separate arguments 1, 2, 3 (default all)"},
      {"-dxy", nullptr, "build the tree from dxy instead of da"},
      {"-neg", nullptr, "keep negative values in the tree input (default: set to 0)"},
      {"-u", "[N]", "diagnostic dumps of the tree steps: 1 partitions, 2 node records (default off)"},
  };
}

// Seeds from 0 to 2999; parse_command_line sets it before scanning, so -s or --seed overrides it.
int time_seed() { return static_cast<int>(std::time(nullptr) % 3000); }

namespace {

// "  NAME=VALUE   help", the help wrapped to 79 columns under a column.
void print_option(std::FILE* out, const LongOption& o, bool long_form) {
  // The value is glued for classic options (-pFILE) and follows '=' for long ones (--popmap=FILE).
  std::string head = "  ";
  head.append(o.name);
  if (o.value != nullptr) {
    if (long_form) head.push_back('=');
    head.append(o.value);
  }
  constexpr std::size_t kColumn = 28;
  std::fprintf(out, "%s", head.c_str());
  std::size_t at = head.size();
  // A head that would leave less than two blanks before column 28 puts the help on the next line.
  // Example: "  --population-matrix-phist=FILE" is 32 characters long.
  if (at + 2 > kColumn) {
    std::fprintf(out, "\n");
    at = 0;
  }
  std::string word;
  std::size_t width = kColumn;
  std::fprintf(out, "%*s", static_cast<int>(kColumn - at), "");
  for (const char* p = o.help;; ++p) {
    if (*p != ' ' && *p != '\0') {
      word.push_back(*p);
      continue;
    }
    // A word that would pass column 79 starts a new line, except as a line's first word, so an
    // overlong word is never split.
    if (width + word.size() > 79 && width > kColumn) {
      std::fprintf(out, "\n%*s", static_cast<int>(kColumn), "");
      width = kColumn;
    }
    std::fprintf(out, "%s%s", width > kColumn ? " " : "", word.c_str());
    // width is the current column: the word plus the blank before it, except for the first word on
    // a line.
    width += word.size() + (width > kColumn ? 1 : 0);
    word.clear();
    if (*p == '\0') break;
  }
  std::fprintf(out, "\n");
}

}  // namespace

void print_help(std::FILE* out) {
  std::fprintf(out,
               "gadrin %s: diversity within and between populations from aligned DNA or protein\n"
               "sequences, a neighbour-joining tree of the populations, bootstrap standard\n"
               "errors and branch support, population statistics.\n\n",
               kVersion);
  std::fprintf(out,
               "Usage: gadrin SEQUENCE_FILE -pPOPULATION_FILE [options]\n"
               "       gadrin SEQUENCE_FILE --popmap=MAP_FILE [options]\n\n"
               "Classic options (the value glued to the letter: -d1 -b100 -ppop.txt):\n");
  for (const LongOption& o : classic_options()) print_option(out, o, false);
  std::fprintf(out, "\nLong options (values after '='; a bad value is an error):\n");
  for (const LongOption& o : long_options()) print_option(out, o, true);
  std::fprintf(out,
               "\nDistance methods (-dN or --method=NAME):\n"
               "   N  NAME                 reads      gamma  report name\n");
  // One row per method, from method_info, so the table follows the method list.
  for (int m = 0; m < kMethodCount; ++m) {
    const MethodInfo& info = method_info(m);
    std::fprintf(out, "  %2d  %-20s %-10s %-6s %s\n", m, info.short_name,
                 info.amino ? "protein" : "DNA", info.reads_gamma ? "yes" : "no", info.name);
  }
  std::fprintf(out, "%s", R"(
Sequence file formats, told from the content (or --format):
  first non-blank character '>'        FASTA
  first line #NEXUS                    NEXUS (DATA or CHARACTERS block)
  first line CLUSTAL...                Clustal ALN
  first line of two positive integers  PHYLIP, sequential or interleaved,
                                       names of 10 characters or relaxed
  anything else                        classic: name, blanks, sequence
A gzip file is read as it is decompressed; a pipe or any other file that is
not a regular file is read once into memory.

Characters in FASTA, PHYLIP, NEXUS and Clustal files (the classic format
keeps its own rules): lower case reads as upper case; for nucleotide methods
U reads as T, and N, ? and the IUPAC codes R Y K M S W B D H V are missing
data; for amino-acid methods X ? B Z J U O are missing data and * a stop;
- is a gap; . is a gap in FASTA and Clustal, the first sequence's character
in PHYLIP, and what MATCHCHAR, GAP and MISSING declare in NEXUS. A site with
missing data or a gap in any sequence is not compared, unless
--deletion=pairwise, which leaves it out only for the pairs it concerns
(method 11 then counts the gap as a fifth state).

Population file: "N populations", then one line per population: its
number, its name, its first and last sequence (from 1, inclusive).
Population map (--popmap): one line per sample, its sequence name and its
population name separated by tabs or blanks; # starts a comment. Populations
are numbered in the order they first appear; sequences keep their order in
the alignment within a population; sequences the map does not list are left
out (with a warning). A third column, on every line, names the population's
group. Group file (--groups): one line per population, its name and its
group's name. With groups, --stats gives the AMOVA among groups.

Statistics (--stats): their formulas, references, the sites each uses and
how its p-value is obtained are in docs/statistics.md.

Output: the report (standard output or -o/--output); with --newick, --svg,
--table, --matrix, --population-matrix, --population-matrix-da,
--population-matrix-phist, --population-matrix-fst and --stats, the files
they name, written after the report. Every output file is created when its
option is read, and one that names an input file is refused.

Genome windows: a VCF, bgzipped VCF or BCF file (told from its content) is
read with --popmap (sample<TAB>population) into window files only, and needs
--windows-out with --window or --windows. Invariant sites (ALT .) and
biallelic SNPs are used (multiallelic ones with --multiallelic), genotypes
from GT with . missing. An alignment with --windows-out gets the same files
beside its report (positions are its columns).

Exit status: 0 after a complete report; 1 after any error, and after the
usage text that gadrin prints when it is started without arguments.

Examples:
  gadrin aln.fasta -ppops.txt -d1 -b1000 -s7
      K2P distances, 1000 bootstrap replicates, seed 7, report on the screen
  gadrin aln.phy.gz --popmap=samples.tsv --method=tn93 --deletion=pairwise \
      --bootstrap=500 --threads=2 --newick=tree.nwk --svg=tree.svg --root=midpoint
      Tamura-Nei distances on each pair's shared sites, a midpoint-rooted tree
  gadrin prot.nex -pgroups.txt --method=amino-poisson --stats=stats.tsv \
      --permutations=999 --matrix=dist.phy --output=report.txt
      protein distances, differentiation tests, the distance matrix
)");
}

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "gadrin sequencefile -p[population file] -d[distace option]  -b[bootstrap "
               "number] -o[output file] -s[seed] -dxy -neg -g[gamma parameter]\n");
  std::fprintf(out, "distance option\n");
  // The short form printed when there are no arguments: each method number with its name.
  for (int i = 0; i < kMethodCount; ++i) std::fprintf(out, "%d    %s\n", i, method_info(i).name);
}

namespace {

// The window options agree with one another.
void check_window_settings(const Settings& settings) {
  const std::vector<std::string>& given = settings.window_options;
  // Only an exact "--window" counts; "--step" and the others are recorded under their own names.
  const bool window = std::find(given.begin(), given.end(), "--window") != given.end();
  // Without --windows-out, a VCF input takes the windows for its blocks and
  // its plot; an alignment refuses them once it is read.
  if (settings.windows_out.empty()) return;
  if (!settings.windows.bed.empty() && window)
    fatal(stderr, "--window and --windows both lay windows: give one\n");
  if (!window && settings.windows.bed.empty())
    fatal(stderr, "--windows-out needs --window=N or --windows=BED\n");
  if (settings.windows.step > 0 && !window) fatal(stderr, "--step needs --window=N\n");
}

void scan_arguments(int argc, char** argv, Scan& scan) {
  Settings& settings = scan.settings;
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    // Each bare argument names a sequence file; with several, seq_name keeps the last.
    if (arg[0] != '-') {
      scan.name(NamedFile::Role::sequences, arg);
      settings.seq_name = arg;
      continue;
    }
    // Exact matches for -dxy and -neg are tested before the letter switch, which would otherwise
    // read -dxy as -d with the value "xy".
    if (std::strcmp(arg, "-dxy") == 0) {
      settings.use_dxy = 1;
      continue;
    }
    if (std::strcmp(arg, "-neg") == 0) {
      settings.allow_neg = 1;
      continue;
    }
    if (arg[1] == '-') {
      scan_long_option(arg, scan);
      continue;
    }
    const char* value = arg + 2;
    switch (arg[1]) {
      case 'p':
        scan.name(NamedFile::Role::populations, value);
        settings.pop_name = value;
        break;
      case 'o':
        scan.name(NamedFile::Role::report, value);
        settings.report_name = value;
        break;
      case 'd':
        // -d keeps the lenient scan: "-dfoo" is ignored, while an out-of-range number is fatal.
        if (auto m = scan_int_in(value, 0, kMethodCount - 1)) settings.method = *m;
        break;
      case 'b':
        if (auto b = scan_int_in(value, 0, INT_MAX)) settings.nboot = *b;
        break;
      case 's':
        if (auto s = scan_int_in(value, kMinSeed, kMaxSeed)) settings.seed = *s;
        break;
      case 'g': {
        char* end = nullptr;
        const float x = std::strtof(value, &end);
        // -g accepts zero, unlike --gamma, which needs a positive number.
        if (end == value) break;  // no number: gamma keeps its value
        if (x < 0) fatal(stderr, "invalid option gamma=%f\n", static_cast<double>(x));
        settings.gamma = static_cast<double>(x);
        break;
      }
      case 'c':
        // Every -c starts afresh; its positions may be glued to it and may
        // follow as separate arguments that begin with a digit 0..3.
        settings.codon = {0, 0, 0};
        if (is_position_digit(value[0])) add_codon_position(value, settings.codon);
        // Following arguments that start with 0 to 3 are positions too, as in "-c 1 2";
        // input_file_arguments skips the same ones.
        while (a + 1 < argc && is_position_digit(argv[a + 1][0])) {
          add_codon_position(argv[a + 1], settings.codon);
          ++a;
        }
        break;
      case 'u':
        if (value[0] == '\0') {  // -u alone
          settings.verbosity = 1;
        } else if (auto u = scan_int_in(value, INT_MIN, INT_MAX)) {
          settings.verbosity = *u;
        }
        break;
      default:
        fatal(stderr, "invalid argument");
    }
  }
  // Both ways of giving populations at once are refused, even when they agree.
  if (!settings.pop_name.empty() && !settings.popmap_name.empty())
    fatal(stderr,
          "-p and --popmap both give the populations: use a population file or a map, not both\n");
  // The required inputs are checked after the loop, so their order on the line does not matter.
  if (!scan.named(NamedFile::Role::sequences)) fatal(stderr, "no input-file\n");
  if (!scan.named(NamedFile::Role::populations) && !scan.named(NamedFile::Role::popmap))
    fatal(stderr, "no population-file\n");
  check_window_settings(settings);
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  // The clock seed is set first, so any -s or --seed in the scan replaces it.
  line.settings.seed = time_seed();
  if (argc <= 1) {
    line.action = CommandLine::Action::usage;
    return line;
  }
  // Inputs are gathered before the scan, so they are on the line even when the scan stops with an
  // error.
  for (const char* input : input_file_arguments(argc, argv)) line.inputs.emplace_back(input);
  Scan scan{line.settings, line};
  try {
    scan_arguments(argc, argv, scan);
  } catch (const Error& e) {
    line.error = e;
  } catch (const StopScan& stop) {
    line.action = stop.action;
  }
  return line;
}



}  // namespace gadrin
