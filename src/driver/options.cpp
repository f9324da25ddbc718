/*
 * Turns the command line into Settings, opening the sequence, population and output files as their
 * options appear and ending the program with a message on an invalid option. Short options carry
 * their value glued after the letter, long options as --name=value, and -dxy and -neg are whole
 * words. Before it is created, an output file is checked against the input-file arguments of the
 * whole line, whatever their position. After the scan, the sequence file and exactly one
 * population source are required.
 */
#include "driver/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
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
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Text such as "12abc" gives 12, while "abc" or "" gives no value.
  if (end == text) return std::nullopt;
  return value;
}

// An option's integer value, rejected unless it lies in [low, high].
std::optional<int> scan_int_in(const char* text, long low, long high) {
  const std::optional<long> value = scan_long(text);
  if (!value) return std::nullopt;
  // A number out of range ends the program, while text with no number gives no value, so the
  // caller keeps the setting it had.
  if (*value < low || *value > high) fatal(stderr, "invalid option\n");
  return static_cast<int>(*value);
}

// '0' counts too, so "-c 0" takes the argument as a position and scan_int_in then rejects it as
// out of range.
bool is_position_digit(char c) { return c >= '0' && c <= '3'; }

void add_codon_position(const char* text, std::array<int, 3>& codon) {
  const std::optional<int> position = scan_int_in(text, 1, 3);
  // Position 2, for example, sets codon[1]; a multi-digit value such as "12" is out of range and
  // fatal.
  if (position) codon[*position - 1] = 1;
}

// A folder opens for reading but reads as an empty file: it counts as a
// file that cannot be opened.
FilePtr open_or_fail(const char* name, const char* mode, const char* message) {
  FilePtr stream(std::fopen(name, mode));
  struct stat info {};
  // fstat on the opened stream decides, so a directory named through any path is refused.
  if (stream && ::fstat(fileno(stream.get()), &info) == 0 && S_ISDIR(info.st_mode)) stream.reset();
  if (!stream) fatal(stderr, message, name);
  return stream;
}

// The arguments that name input files (bare arguments and -p values), found
// as the scan will find them, with the same positions consumed by -c.
std::vector<const char*> input_file_arguments(int argc, char** argv) {
  std::vector<const char*> inputs;
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    // This mirrors the branch order of parse_command_line and scan_long_option, so the names found
    // are those the scan opens as inputs.
    if (arg[0] != '-') {
      inputs.push_back(arg);
    } else if (std::strncmp(arg, "--popmap=", 9) == 0) {
      inputs.push_back(arg + 9);
    } else if (arg[1] == 'p') {
      inputs.push_back(arg + 2);
    } else if (arg[1] == 'c') {
      while (a + 1 < argc && is_position_digit(argv[a + 1][0])) ++a;
    }
  }
  return inputs;
}

// Creating the report file empties it: refuse when it is one of the input
// files, whatever path names it.
void refuse_input_as_output(const char* output, int argc, char** argv) {
  struct stat out {};
  // An output that does not exist yet cannot be an input, so nothing is checked.
  if (::stat(output, &out) != 0) return;
  for (const char* input : input_file_arguments(argc, argv)) {
    struct stat in {};
    // Comparing device and inode catches the same file reached through another path or a hard
    // link.
    if (::stat(input, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      fatal(stderr, "Output file %s is an input file\n", output);
  }
}

// An extra output file named by a long option: created at once, like -o.
FilePtr create_output(const char* option, const char* name, int argc, char** argv) {
  // The check comes before fopen with "w", which would empty the file.
  refuse_input_as_output(name, argc, argv);
  FilePtr stream(std::fopen(name, "w"));
  if (!stream) fatal(stderr, "Can't open %s file:%s\n", option, name);
  return stream;
}

// The value of "--name=value" when `arg` is that option; a known option
// written without "=value" is an error.
const char* long_value(const char* arg, const char* name, const char* form) {
  const std::size_t length = std::strlen(name);
  // A longer option that shares the prefix, such as "--formats", gives null here and ends as an
  // unknown option.
  if (std::strncmp(arg, name, length) != 0) return nullptr;
  if (arg[length] == '=') return arg + length + 1;
  // Only the bare name is fatal; any other character after it means another option.
  if (arg[length] == '\0') fatal(stderr, "option %s needs a value: %s\n", name, form);
  return nullptr;
}

// Options of the form --name or --name=value. Anything else that begins
// with "--" gets the answer of any unknown option.
void scan_long_option(const char* arg, int argc, char** argv, Settings& settings) {
  if (std::strcmp(arg, "--help") == 0) {
    print_help(stdout);
    std::exit(0);
  }
  if (std::strcmp(arg, "--version") == 0) {
    std::printf("gadrin %s\n", kVersion);
    std::exit(0);
  }
  // --fasta is compared exactly, so it is not taken for a prefix of another option.
  if (std::strcmp(arg, "--fasta") == 0) {
    settings.format = Format::fasta;
  } else if (const char* format = long_value(arg, "--format", "--format=FORMAT")) {
    const std::optional<Format> f = format_from_name(format);
    if (!f)
      fatal(stderr,
            "invalid option --format=%s (a format: classic, fasta, phylip, nexus or clustal)\n",
            format);
    settings.format = *f;
  } else if (const char* deletion = long_value(arg, "--deletion", "--deletion=complete|pairwise")) {
    if (std::strcmp(deletion, "complete") == 0) {
      settings.deletion = Deletion::complete;
    } else if (std::strcmp(deletion, "pairwise") == 0) {
      settings.deletion = Deletion::pairwise;
    } else {
      fatal(stderr, "invalid option --deletion=%s (complete or pairwise)\n", deletion);
    }
  } else if (const char* kernel = long_value(arg, "--kernel", "--kernel=NAME")) {
    const std::optional<BitCounting> k = kernel_from_name(kernel);
    // Both an unknown name and a kernel this CPU cannot run are refused, and the message lists the
    // supported ones.
    if (!k || !kernel_supported(*k)) {
      std::string names;
      for (const BitCounting c : supported_kernels()) names += std::string(" ") + kernel_name(c);
      fatal(stderr, "invalid option --kernel=%s (kernels this CPU runs: fastest%s)\n", kernel,
            names.c_str());
    }
    settings.kernel = *k;
  } else if (const char* map = long_value(arg, "--popmap", "--popmap=FILE")) {
    // The name is kept next to the stream so that later messages can name the file.
    settings.popmap_file = open_or_fail(map, "r", "Can't open --popmap file:%s\n");
    settings.popmap_name = map;
  } else if (const char* name = long_value(arg, "--newick", "--newick=FILE")) {
    settings.newick_file = create_output("newick", name, argc, argv);
  } else if (const char* svg = long_value(arg, "--svg", "--svg=FILE")) {
    settings.svg_file = create_output("svg", svg, argc, argv);
  } else if (const char* table = long_value(arg, "--table", "--table=FILE")) {
    settings.table_file = create_output("table", table, argc, argv);
  } else if (const char* stats = long_value(arg, "--stats", "--stats=FILE")) {
    settings.stats_file = create_output("stats", stats, argc, argv);
  } else if (const char* count = long_value(arg, "--permutations", "--permutations=N")) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(count, &end, 10);
    // Unlike the short options, the whole value must be a number: "10x", "" and anything above
    // INT_MAX are refused.
    if (end == count || *end != '\0' || errno != 0 || n < 0 || n > INT_MAX)
      fatal(stderr, "invalid option --permutations=%s (a number of permutations, 0 or more)\n",
            count);
    settings.permutations = static_cast<int>(n);
  } else if (const char* threads = long_value(arg, "--threads", "--threads=N")) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(threads, &end, 10);
    // Threads must lie in 1..kMaxThreads; "0" and "-2" are refused.
    if (end == threads || *end != '\0' || errno != 0 || n < 1 || n > kMaxThreads)
      fatal(stderr, "invalid option --threads=%s (a number of threads from 1 to %d)\n", threads,
            kMaxThreads);
    settings.threads = static_cast<int>(n);
  } else {
    fatal(stderr, "invalid argument");
  }
}

}  // namespace

int time_seed() { return static_cast<int>(std::time(nullptr) % 3000); }

void print_help(std::FILE* out) {
  print_usage(out);
  std::fprintf(out, "%s", R"(
Long options:
  --format=FORMAT    read the sequence file as classic, fasta, phylip, nexus or
                     clustal; without it the format is told from the content
  --fasta            the same as --format=fasta
  --popmap=FILE      populations from a map of sample names (instead of -p)
  --deletion=MODE    complete (default): compare the sites where every sequence
                     has data; pairwise: compare each pair on the sites where
                     both have data
  --newick=FILE      the observed tree in Newick
  --svg=FILE         the observed tree as an SVG picture
  --table=FILE       the results as tab-separated values
  --stats=FILE       population statistics as tab-separated values, and a
                     section of them in the report: per population and for
                     the whole sample n, sites, S, theta_W, pi, Tajima's D
                     (beta p-value), haplotypes, Hd; per pair of populations
                     Fst, Kst*, Snn; AMOVA and PhiST
  --permutations=N   permutation tests of Fst, Kst*, Snn and PhiST (default
                     1000; 0: none)
  --threads=N        compute on N threads (replicates side by side, or the
                     pairs of one replicate for large data); same output
  --kernel=NAME      the pair counting kernel: fastest (default), portable,
                     popcnt, avx2 or avx512 (for tests and benchmarks)
  --help, --version  this text, the version

Sequence file formats, told from the content:
  first non-blank character '>'                 FASTA
  first line #NEXUS                             NEXUS (DATA or CHARACTERS block)
  first line CLUSTAL...                         Clustal ALN
  first line of two positive integers           PHYLIP, sequential or interleaved,
                                                names of 10 characters or relaxed
  anything else                                 classic: name, blanks, sequence
A file compressed with gzip is read as it is decompressed; a pipe or any
other file that is not a regular file is read once into memory.

Characters in FASTA, PHYLIP, NEXUS and Clustal files (the classic format
keeps its own rules): lower case reads as upper case; for nucleotide methods
U reads as T, and N, ? and the IUPAC codes R Y K M S W B D H V are missing
data; for amino-acid methods X ? B Z J U O are missing data and * a stop;
- is a gap; . is a gap in FASTA and Clustal, the first sequence's character
in PHYLIP, and what MATCHCHAR, GAP and MISSING declare in NEXUS. A site with
missing data or a gap in any sequence is not compared, unless
--deletion=pairwise, which leaves it out only for the pairs it concerns
(method 11 then counts the gap as a fifth state).

Population map (--popmap): one line per sample, its sequence name and its
population name separated by tabs or blanks; # starts a comment. Populations
are numbered in the order they first appear; sequences keep their order in
the alignment within a population. Sequences the map does not list are left
out (with a warning).
)");
}

void print_usage(std::FILE* out) {
  std::fprintf(out,
               "gadrin sequencefile -p[population file] -d[distace option]  -b[bootstrap "
               "number] -o[output file] -s[seed] -dxy -neg -g[gamma parameter]\n");
  std::fprintf(out, "distance option\n");
  // Methods are listed by the index that -d takes, 0 to kMethodCount - 1.
  for (int i = 0; i < kMethodCount; ++i) std::fprintf(out, "%d    %s\n", i, method_info(i).name);
}

Settings parse_command_line(int argc, char** argv) {
  Settings settings;
  // The time-based seed stands unless an -s with a number replaces it.
  settings.seed = time_seed();
  if (argc <= 1) {
    print_usage(stdout);
    std::exit(1);
  }
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    if (arg[0] != '-') {
      // Every bare argument opens a sequence file, and the last one stays in settings.
      settings.seq_file = open_or_fail(arg, "r", "Can't open input-file:%s\n");
      settings.seq_name = arg;
      continue;
    }
    // -dxy and -neg are tested before the switch: -dxy would otherwise reach case 'd' with the
    // value "xy" and be ignored, and -neg would reach the default and be fatal.
    if (std::strcmp(arg, "-dxy") == 0) {
      settings.use_dxy = 1;
      continue;
    }
    if (std::strcmp(arg, "-neg") == 0) {
      settings.allow_neg = 1;
      continue;
    }
    if (arg[1] == '-') {
      scan_long_option(arg, argc, argv, settings);
      continue;
    }
    // Short options take their value from right after the letter, as in -b1000; a value in the
    // next argument is not read, except for -c.
    const char* value = arg + 2;
    switch (arg[1]) {
      case 'p':
        settings.pop_file = open_or_fail(value, "r", "Can't open poplation file %s\n");
        settings.pop_name = value;
        break;
      case 'o':
        // The check comes before fopen with "w", which empties the file.
        refuse_input_as_output(value, argc, argv);
        settings.report_file = open_or_fail(value, "w", "Can't open output-file:%s\n");
        settings.report = settings.report_file.get();
        settings.report_name = value;
        break;
      case 'd':
        // -d with no digits leaves the method unchanged; a number outside 0..kMethodCount - 1 is
        // fatal.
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
        // strtof accepts the forms of a float, such as "0.5" or "1e-1"; 0 is allowed and only
        // negatives are fatal.
        if (end == value) break;  // no number: gamma keeps its value
        if (x < 0) fatal(stderr, "invalid option gamma=%f\n", static_cast<double>(x));
        settings.gamma = static_cast<double>(x);
        break;
      }
      case 'c':
        // Every -c starts afresh; its positions may be glued to it and may
        // follow as separate arguments that begin with a digit 0..3.
        settings.codon = {0, 0, 0};
        // -c2 3 sets positions 2 and 3; -c alone clears all three.
        if (is_position_digit(value[0])) add_codon_position(value, settings.codon);
        while (a + 1 < argc && is_position_digit(argv[a + 1][0])) {
          add_codon_position(argv[a + 1], settings.codon);
          ++a;
        }
        break;
      case 'u':
        // -u with no text means 1, text with no number leaves verbosity unchanged, and any int is
        // accepted.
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
  // The two population sources are checked only after the whole line is read, so their order does
  // not matter.
  if (settings.pop_file && settings.popmap_file)
    fatal(stderr,
          "-p and --popmap both give the populations: use a population file or a map, not both\n");
  if (!settings.seq_file) fatal(stderr, "no input-file\n");
  if (!settings.pop_file && !settings.popmap_file) fatal(stderr, "no population-file\n");
  return settings;
}

}  // namespace gadrin
