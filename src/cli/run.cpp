/*
 * Drives one run: it opens the files named on the command line, reads the sequences and
 * populations, runs the analysis and writes the report and every requested output. run_program
 * scans argv and opens each named file in the order it was named. Only then does it act on --help
 * or --version, or throw the error the scan recorded, so files named before that point are handled
 * as if opened during the scan. run_analysis reads the input, then checks --root and --svg-width
 * before the costly analysis, then writes the report and the other outputs. The outputs built on
 * OutputFile are committed only at the very end, so an error on the way leaves none of them half
 * written. run_settings builds the same ordered file list from a Settings value, with no command
 * line.
 */
#include "cli/run.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "base/fatal.h"
#include "distance/comparison.h"
#include "distance/engine.h"
#include "distance/fast_comparer.h"
#include "distance/formulas.h"
#include "distance/memo.h"
#include "distance/methods.h"
#include "distance/pair_order.h"
#include "distance/pair_workers.h"
#include "bootstrap/running_sums.h"
#include "distance/summary.h"
#include "bootstrap/bootstrap.h"
#include "analysis/matrices.h"
#include "cli/genome.h"
#include "cli/windows.h"
#include "input/alignment.h"
#include "input/encoding.h"
#include "input/formats.h"
#include "input/groups.h"
#include "input/reading.h"
#include "output/matrix.h"
#include "output/newick.h"
#include "output/progress.h"
#include "output/report.h"
#include "output/stats_table.h"
#include "output/svg.h"
#include "output/table.h"
#include "stats/statistics.h"
#include "tree/njtree.h"

namespace gadrin {
namespace {

// The readers' three streams: the report (the -o file once it is opened), standard output and
// standard error.
ReadStreams read_streams(const OpenedFiles& f) { return ReadStreams{f.report, stdout, stderr}; }

Format read_sequences(const Settings& s, OpenedFiles& f, SequenceData& a) {
  // The opened stream is moved out of f, so each input is loaded once; the method's amino flag and
  // the --format choice (empty: told from the content) steer the reader.
  InputSource source = load(s.seq_name, std::move(f.seq_file));
  return read_sequence_file(source, s.format, method_info(s.method).amino, read_streams(f), a);
}

void read_populations(const Settings& s, OpenedFiles& f, PopulationTable& p, int nseq) {
  InputSource source = load(s.pop_name, std::move(f.pop_file));
  read_population_file(source, nseq, read_streams(f), p);
}

// Populations from a sample-to-population map: the alignment is reordered
// so that each population is a run of consecutive sequences.
void read_popmap(const Settings& s, OpenedFiles& f, SequenceData& a, PopulationTable& p) {
  InputSource source = load(s.popmap_name, std::move(f.popmap_file));
  read_popmap_file(source, read_streams(f), a, p);
}

// Groups of the populations from --groups; a map that gives them too is
// refused.
void read_group_file(const Settings& s, OpenedFiles& f, PopulationTable& p) {
  // The popmap has already filled p.group from its third column when it gives one, because
  // run_analysis reads the map before this; a non-empty list here means both sources gave groups.
  if (!p.group.empty())
    fatal(stderr, "--groups=%s and the third column of the map %s both give the groups: use one\n",
          s.groups_name.c_str(), s.popmap_name.c_str());
  InputSource source = load(s.groups_name, std::move(f.groups_file));
  apply_groups(read_groups(source_text(source), source.name.c_str()), source.name.c_str(), p);
}

// Where --root puts the root of the tree files: "midpoint" is the midpoint
// rule, even when a population bears that name; any other value names a
// population. Checked before the analysis, so a misspelt name costs nothing.
TreeRoot resolve_root(const Settings& s, const PopulationTable& pops) {
  if (s.root.empty()) return {};
  // Tested before any population name, so a population called "midpoint" can never be chosen as
  // the root by name.
  if (s.root == "midpoint") return {TreeRoot::Kind::midpoint, 0};
  for (int p = 0; p < pops.npop; ++p)
    if (std::strcmp(pops.names[p], s.root.c_str()) == 0) return {TreeRoot::Kind::leaf, p};
  fatal(stderr, "invalid option --root=%s (midpoint or the name of a population; see gadrin --help)\n",
        s.root.c_str());
}

// The line under the tree picture: what the tree was built from.
std::string tree_caption(const Settings& s) {
  const MethodInfo& info = method_info(s.method);
  std::string caption = info.name;
  char number[64];
  if (info.reads_gamma) {
    std::snprintf(number, sizeof number, " (gamma %g)", s.gamma);
    caption += number;
  }
  caption += s.use_dxy ? ", tree from dxy" : ", tree from da";
  if (s.allow_neg) caption += " with negative values";
  // Example: codon {1,0,1} appends ", codon positions 1,3"; the default {1,1,1} appends nothing.
  if (s.codon != std::array<int, 3>{1, 1, 1}) {
    caption += ", codon positions ";
    const char* separator = "";
    for (int c = 0; c < 3; ++c) {
      if (!s.codon[static_cast<std::size_t>(c)]) continue;
      caption.append(separator).push_back(static_cast<char>('1' + c));
      separator = ",";
    }
  }
  if (s.deletion == Deletion::pairwise) caption += ", pairwise deletion";
  // nboot 1 gives "1 bootstrap replicate", while 100 gives "100 bootstrap replicates"; the 64-byte
  // buffer is reused for this part.
  std::snprintf(number, sizeof number, ", %d bootstrap replicate%s, seed %d", s.nboot,
                s.nboot == 1 ? "" : "s", s.seed);
  caption += number;
  // The neighbour-joining tree has no root: say where the picture puts one.
  if (s.root.empty()) return caption + "; unrooted, drawn from its central node";
  if (s.root == "midpoint") return caption + "; rooted at the midpoint";
  return caption + "; rooted on the branch to " + s.root;
}

// A --svg-width below the least width that the picture needs.
[[noreturn]] void svg_too_narrow(const Settings& s, const char* what, double least) {
  // Rounded up so that the width asked for is enough: a least width of 312.4 px is reported as 313
  // px.
  fatal(stderr, "invalid option --svg-width=%d (%s at least %.0f px; see gadrin --help)\n",
        s.svg_width, what, std::ceil(least));
}

// A picture width too small for the names ends the run before the analysis.
void check_svg_names_fit(const Settings& s, const PopulationTable& pops) {
  // A width of 0 lets the picture grow as wide as it needs, so there is nothing to check.
  if (s.svg_name.empty() || s.svg_width == 0) return;
  const double least = svg_least_width_for_names(pops.names, pops.npop, s.font_size);
  if (s.svg_width < least) svg_too_narrow(s, "the population names need", least);
}

// The observed tree as the tree writers take it.
TreeView tree_view(const Settings& s, const PopulationTable& pops, const RunTrees& trees,
                   TreeRoot root, const std::string& caption) {
  // The view keeps caption.c_str(), so the caption string must outlive the view; both callers hold
  // it in a local for the whole call.
  TreeView view{pops.npop, pops.names, trees.observed, trees.observed_partitions.branches,
                trees.support, s.nboot, root, caption.c_str()};
  view.width = s.svg_width;
  view.font_size = s.font_size;
  return view;
}

// A picture width too small for this tree ends the run before the results
// are written.
void check_svg_tree_fits(const Settings& s, const PopulationTable& pops, const RunTrees* trees,
                         TreeRoot root) {
  if (s.svg_name.empty() || s.svg_width == 0 || trees == nullptr) return;
  const std::string caption = tree_caption(s);
  const double least = svg_least_width(tree_view(s, pops, *trees, root, caption));
  if (s.svg_width < least) svg_too_narrow(s, "this tree and its names need", least);
}

// The tree pictures; with fewer than three populations there is no tree.
void write_tree_files(const Settings& s, OpenedFiles& f, const PopulationTable& pops,
                      const RunTrees* trees, TreeRoot root) {
  using Writer = int (*)(std::FILE*, const TreeView&);
  // Each tree output is paired with the option named in its message and with its writer, so both
  // outputs share one loop.
  const struct {
    OutputFile& file;
    const char* option;
    Writer write;
  } outputs[] = {{f.newick, "--newick", write_newick}, {f.svg, "--svg", write_svg}};
  const std::string caption = tree_caption(s);
  for (const auto& output : outputs) {
    if (!output.file.named()) continue;
    if (trees == nullptr) {
      std::fprintf(stderr, "no tree with fewer than three populations: %s file left empty\n",
                   output.option);
      continue;
    }
    // The first stream() call makes the temporary file; commit() in run_analysis later moves it
    // into place.
    output.write(output.file.stream(), tree_view(s, pops, *trees, root, caption));
  }
}

// A folder opens for reading but reads as an empty file: it counts as a
// file that cannot be opened.
FilePtr open_input(const std::string& name, const char* message) {
  // On POSIX, fopen can open a directory for reading, so fstat is the only way to tell; the stream
  // is then dropped and reported as an open failure.
  FilePtr stream(std::fopen(name.c_str(), "r"));
  struct stat info {};
  if (stream && ::fstat(fileno(stream.get()), &info) == 0 && S_ISDIR(info.st_mode)) stream.reset();
  if (!stream) fatal(stderr, message, name.c_str());
  return stream;
}

// Creating an output empties it: refuse when it is one of the input files,
// whatever path names it.
void refuse_input_as_output(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  // An output that does not exist yet cannot be any of the inputs.
  if (::stat(output.c_str(), &out) != 0) return;
  for (const std::string& input : inputs) {
    struct stat in {};
    // Device and inode are compared, so different paths that reach the same file (a link, "./x"
    // and "x") still match.
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      fatal(stderr, "Output file %s is an input file\n", output.c_str());
  }
}

void open_named(const NamedFile& named, const std::vector<std::string>& inputs, OpenedFiles& f) {
  using Role = NamedFile::Role;
  const std::string& name = named.name;
  // Every long-option output is checked against the inputs before OutputFile::open, which may
  // create it empty.
  const auto output = [&](OutputFile& file, const char* option) {
    refuse_input_as_output(name, inputs);
    file = OutputFile::open(name, option);
  };
  switch (named.role) {
    case Role::sequences:
      f.seq_file = open_input(name, "Can't open input-file:%s\n");
      break;
    case Role::populations:
      // long_form selects the --populations message; the classic option keeps its own wording.
      f.pop_file = open_input(name, named.long_form ? "Can't open --populations file:%s\n"
                                                    : "Can't open poplation file %s\n");
      break;
    case Role::popmap:
      f.popmap_file = open_input(name, "Can't open --popmap file:%s\n");
      break;
    case Role::groups:
      f.groups_file = open_input(name, "Can't open --groups file:%s\n");
      break;
    case Role::report: {
      // The report is opened with "w" straight away, so it is emptied now, unlike the outputs that
      // are written through a temporary file.
      refuse_input_as_output(name, inputs);
      FilePtr stream(std::fopen(name.c_str(), "w"));
      struct stat info {};
      if (stream && ::fstat(fileno(stream.get()), &info) == 0 && S_ISDIR(info.st_mode)) stream.reset();
      if (!stream)
        fatal(stderr, named.long_form ? "Can't open --output file:%s\n" : "Can't open output-file:%s\n",
              name.c_str());
      f.report_file = std::move(stream);
      f.report = f.report_file.get();
      break;
    }
    case Role::newick: output(f.newick, "newick"); break;
    case Role::svg: output(f.svg, "svg"); break;
    case Role::table: output(f.table, "table"); break;
    case Role::stats: output(f.stats, "stats"); break;
    case Role::matrix: output(f.matrix, "matrix"); break;
    case Role::population_matrix: output(f.population_matrix, "population-matrix"); break;
    case Role::population_matrix_da: output(f.population_matrix_da, "population-matrix-da"); break;
    case Role::population_matrix_phist:
      output(f.population_matrix_phist, "population-matrix-phist");
      break;
    case Role::population_matrix_fst: output(f.population_matrix_fst, "population-matrix-fst"); break;
  }
}

// The progress line of the bootstrap on a terminal, made when the first
// replicate is done.
struct ProgressLine {
  std::unique_ptr<Progress> line;
  void update(int done, int total) {
    // Made on the first update, when the total is known, so nothing is drawn before a replicate is
    // done.
    if (!line) line = std::make_unique<Progress>(stderr, total);
    line->update(done);
  }
};

}  // namespace

void finish_report(const Settings& s, OpenedFiles& f) {
  // One flush covers both cases, f.report being either the -o file or standard output.
  bool written = std::fflush(f.report) == 0 && !std::ferror(f.report);
  if (f.report_file) {
    // fclose is placed before the && so it runs even when the flush already failed; its result is
    // combined with the earlier write state.
    written = std::fclose(f.report_file.release()) == 0 && written;
    // Cleared so that print_error never writes to the closed -o file; it falls back to standard
    // output.
    f.report = nullptr;
  }
  if (!written) {
    if (f.report == stdout) fatal(stderr, "Can't write the report to standard output\n");
    fatal(stderr, "Can't write output-file:%s\n", s.report_name.c_str());
  }
}

OpenedFiles open_named_files(const CommandLine& line) {
  OpenedFiles f;
  // Files are opened in the order they were named: when one fails, the files before it are already
  // open and their outputs created.
  for (const NamedFile& named : line.files) open_named(named, line.inputs, f);
  return f;
}

void run_analysis(const Settings& settings, OpenedFiles& files, AnalysisRequest request, StretchReading* others) {
  if (variant_input(settings)) {
    // Inputs that variant_input selects take run_variant_input's path and skip everything below.
    run_variant_input(settings, files, others);
    return;
  }
  refuse_genome_options(settings);
  request.kernel = settings.kernel;
  // The pair matrices come from the statistics' pair tests, with the same
  // permutations as the --stats file.
  request.statistics = files.stats.named() || files.population_matrix_phist.named() ||
                       files.population_matrix_fst.named();
  // Without --stats, the option that asked for statistics is named for messages;
  // --population-matrix-phist wins when both matrices are given.
  if (!files.stats.named())
    request.statistics_option = files.population_matrix_phist.named() ? "--population-matrix-phist"
                                                                      : "--population-matrix-fst";
  AnalysisRun run;
  run.parameters = settings;
  PopulationTable pops;
  const Format format = read_sequences(settings, files, run.alignment);
  // The map reorders run.alignment, so it must be read after the sequences and before anything
  // that indexes sequences by population.
  if (!settings.popmap_name.empty()) {
    read_popmap(settings, files, run.alignment, pops);
  } else {
    read_populations(settings, files, pops, run.alignment.nseq);
  }
  // Groups are applied after the population table exists, because they are given per population.
  if (!settings.groups_name.empty()) read_group_file(settings, files, pops);
  // What the readers printed on standard output is flushed before checks that may end the run.
  std::fflush(stdout);
  // Both checks depend only on the names, so a bad --root or a too-narrow picture ends the run
  // before any analysis is done.
  const TreeRoot root = resolve_root(settings, pops);
  check_svg_names_fit(settings, pops);
  AlignmentWindowFiles window_files(settings, run.alignment, pops);

  ProgressLine progress;
  Hooks hooks;
  // The report head is written only once the analysis has started.
  hooks.started = [&] { write_report_head(files.report, pops); };
  hooks.progress = [&progress](int done, int total) { progress.update(done, total); };
  hooks.dumps = stdout;
  run_analysis(run, pops, request, hooks);
  // The progress line is dropped before any other message goes to standard error.
  progress.line.reset();
  // run.trees is absent with fewer than three populations; the check then passes, and
  // write_tree_files warns instead.
  check_svg_tree_fits(settings, pops, run.trees ? &*run.trees : nullptr, root);
  if (say_what_was_read(settings)) write_alignment_reading(stderr, settings, format, run.alignment, pops);

  const SequenceData& alignment = run.alignment;
  if (files.stats.named()) write_stats_table(files.stats.stream(), pops, *run.statistics);
  if (files.table.named()) write_table(files.table.stream(), pops, run.observed, run.summary);
  // The last two fields of ReportInput stay null on this path.
  write_report_body(files.report,
                    ReportInput{settings, alignment, pops, run.observed, run.summary,
                                run.trees ? &run.trees->observed : nullptr, run.bootstrap.ninap,
                                nullptr, nullptr});
  // The statistics section goes into the report only with --stats, even when the matrices alone
  // requested the statistics.
  if (files.stats.named()) write_statistics_section(files.report, pops, *run.statistics);
  // The report is closed before the tree files and matrices are written; a write failure here ends
  // the run before any of them is committed.
  finish_report(settings, files);
  write_tree_files(settings, files, pops, run.trees ? &*run.trees : nullptr, root);
  if (files.matrix.named())
    write_sequence_matrix(files.matrix.stream(), alignment, run.method, *run.comparer, run.memo.get());
  if (files.population_matrix.named())
    write_population_matrix(files.population_matrix.stream(), pops, run.observed, false);
  if (files.population_matrix_da.named())
    write_population_matrix(files.population_matrix_da.stream(), pops, run.observed, true);
  if (files.population_matrix_phist.named())
    write_pair_test_matrix(files.population_matrix_phist.stream(), pops, run.statistics->pairs,
                           &PairStatistics::phi_st, &PairStatistics::phi_st_p);
  if (files.population_matrix_fst.named())
    write_pair_test_matrix(files.population_matrix_fst.stream(), pops, run.statistics->pairs,
                           &PairStatistics::fst, &PairStatistics::fst_p);
  // Commits come last, in a fixed order; a failing commit throws, and the outputs after it keep
  // their temporaries, which their destructors remove.
  files.newick.commit();
  files.svg.commit();
  files.table.commit();
  files.stats.commit();
  files.matrix.commit();
  files.population_matrix.commit();
  files.population_matrix_da.commit();
  files.population_matrix_phist.commit();
  files.population_matrix_fst.commit();
  window_files.commit();
}

namespace {

// A message as the program prints it: on its stream, the report stream
// being the -o file when there is one.
void print_error(const Error& e, std::FILE* report) {
  // Stream::out goes to standard output and Stream::err to standard error; anything else goes to
  // the report stream, or to standard output when the report was never opened or is already
  // closed.
  std::FILE* stream = e.stream() == Stream::out ? stdout
                      : e.stream() == Stream::err ? stderr
                                                  : (report != nullptr ? report : stdout);
  std::fwrite(e.message().data(), 1, e.message().size(), stream);
}

AnalysisRequest request_for(const Settings& settings, const ProgramExtras& extras) {
  AnalysisRequest request;
  request.comparer = extras.comparer;
  request.metrics = extras.metrics;
  // The distributor is optional and is built from the settings when one is provided.
  if (extras.distributor) request.distributor = extras.distributor(settings);
  return request;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramExtras& extras) {
  const CommandLine line = parse_command_line(argc, argv);
  if (line.action == CommandLine::Action::usage) {
    // A bare invocation prints the usage with status 1 and opens nothing.
    print_usage(stdout);
    return 1;
  }
  OpenedFiles files;
  try {
    // Files are opened even for --help and --version, so files named before those options are
    // created as the scan met them.
    files = open_named_files(line);
    if (line.action == CommandLine::Action::help) {
      print_help(stdout);
      return 0;
    }
    if (line.action == CommandLine::Action::version) {
      std::printf("gadrin %s\n", kVersion);
      return 0;
    }
    // The scan's first error is raised only now, after the files named before it have been opened.
    if (line.error) throw *line.error;
    run_analysis(line.settings, files, request_for(line.settings, extras), extras.others);
  } catch (const Error& e) {
    // files.report is the -o file when it was opened before the error, so the message can go
    // there.
    print_error(e, files.report);
    return e.status();
  }
  return 0;
}

void run_settings(const Settings& settings, const ProgramExtras& extras) {
  CommandLine line;
  line.settings = settings;
  using Role = NamedFile::Role;
  // The file list is built in this fixed order, with long_form false, so the classic messages
  // apply; there is no catch here, so errors reach the caller.
  const std::pair<Role, const std::string*> named[] = {
      {Role::sequences, &settings.seq_name},
      {Role::populations, &settings.pop_name},
      {Role::popmap, &settings.popmap_name},
      {Role::groups, &settings.groups_name},
      {Role::report, &settings.report_name},
      {Role::newick, &settings.newick_name},
      {Role::svg, &settings.svg_name},
      {Role::table, &settings.table_name},
      {Role::stats, &settings.stats_name},
      {Role::matrix, &settings.matrix_name},
      {Role::population_matrix, &settings.population_matrix_name},
      {Role::population_matrix_da, &settings.population_matrix_da_name},
      {Role::population_matrix_phist, &settings.population_matrix_phist_name},
      {Role::population_matrix_fst, &settings.population_matrix_fst_name},
  };
  for (const auto& [role, name] : named) {
    if (name->empty()) continue;
    line.files.push_back({role, *name, false});
    // Only the four input roles are listed as inputs, so an output that is one of them is refused
    // before it is emptied.
    if (role == Role::sequences || role == Role::populations || role == Role::popmap ||
        role == Role::groups)
      line.inputs.push_back(*name);
  }
  OpenedFiles files = open_named_files(line);
  run_analysis(settings, files, request_for(settings, extras), extras.others);
}
}  // namespace gadrin
