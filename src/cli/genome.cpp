/*
 * Runs a VCF or BCF input from the parsed settings. It checks the options and builds a
 * GenomeRequest, then calls genome_wide. Windows are streamed during that call, through the
 * started and window_sink callbacks, into the --windows-out files and the plot collector. From the
 * genome-wide result it writes the report, the table, the statistics, the trees and the population
 * matrices. Each output file is committed only after all of them are written, and the plot and
 * window files are committed last.
 */
#include "cli/genome.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "cli/windows.h"
#include "genome/genome_wide.h"
#include "output/genome_plot.h"
#include "output/genome_report.h"
#include "output/matrix.h"
#include "output/newick.h"
#include "output/report.h"
#include "output/stats_table.h"
#include "output/svg.h"
#include "output/table.h"
#include "output/window_files.h"

namespace gadrin {
namespace {

// Looks in window_options, the list of window option names the command-line scan records, so an
// option counts as given even when its value equals the default.
bool given(const Settings& s, const char* option) {
  return std::find(s.window_options.begin(), s.window_options.end(), option) != s.window_options.end();
}

// Outputs of the report that a VCF run writes beside --windows-out.
bool report_outputs(const Settings& s) {
  // If any of these is set, the full genome run is needed rather than the window-only one.
  return !s.report_name.empty() || !s.newick_name.empty() || !s.svg_name.empty() || !s.table_name.empty() ||
         !s.stats_name.empty() || !s.population_matrix_name.empty() || !s.population_matrix_da_name.empty() ||
         !s.plot_name.empty() || s.nboot > 0 || s.jackknife || s.block > 0 || s.verbose;
}

// An output that does not exist yet cannot be an input, so there is nothing to compare.
void refuse_input(const std::string& output, const Settings& s) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return;
  for (const std::string& input : {s.seq_name, s.popmap_name, s.windows.bed, s.windows.sites}) {
    struct stat in {};
    // Device and inode are compared, not paths, so the same file reached through another path or a
    // link is still caught.
    if (!input.empty() && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      fatal(stderr, "Output file %s is an input file\n", output.c_str());
  }
}

// These checks apply only to the full genome run; the window-only path in run_variant_input
// returns before they are reached.
void check_options(const Settings& s) {
  if (s.popmap_name.empty())
    fatal(stderr, "%s: a VCF or BCF input takes its populations from --popmap=FILE (sample<TAB>population)\n",
          s.seq_name.c_str());
  if (!s.matrix_name.empty())
    fatal(stderr, "%s: --matrix is written for an alignment's sequences; a VCF or BCF input has no sequence distances\n",
          s.seq_name.c_str());
  if (s.jackknife && s.nboot > 0)
    fatal(stderr, "--jackknife and -b%d both resample the blocks: give one\n", s.nboot);
  if (!s.windows.bed.empty() && given(s, "--window"))
    fatal(stderr, "--window and --windows both lay windows: give one\n");
  if (s.windows.step > 0 && !given(s, "--window")) fatal(stderr, "--step needs --window=N\n");
}

// Where --root puts the root: "midpoint", or a population's name.
TreeRoot root_of(const Settings& s, const GenomeWide& g) {
  // Without --root the TreeRoot keeps its default.
  if (s.root.empty()) return {};
  if (s.root == "midpoint") return {TreeRoot::Kind::midpoint, 0};
  for (std::size_t p = 0; p < g.layout.populations.size(); ++p)
    if (g.layout.populations[p] == s.root) return {TreeRoot::Kind::leaf, static_cast<int>(p)};
  // A name that matches no population is fatal; matching is exact and case-sensitive.
  fatal(stderr, "invalid option --root=%s (midpoint or the name of a population; see gadrin --help)\n",
        s.root.c_str());
}

// The window files of --windows-out, written window by window.
class WindowFiles {
 public:
  // One file per window table, named PREFIX_table.txt, and each header is written at once, so a
  // file has its header even if no window arrives.
  WindowFiles(const Settings& s, const WindowLayout& layout) : layout_(layout), tables_(window_tables(layout)) {
    for (const Table& t : tables_) {
      const std::string name = s.windows_out + "_" + t.name + ".txt";
      refuse_input(name, s);
      files_.push_back(OutputFile::open(name, "windows-out"));
    }
    for (std::size_t k = 0; k < tables_.size(); ++k) write_window_header(files_[k].stream(), tables_[k]);
  }
  // Rows are written and cleared as each window arrives, so the tables never hold more than one
  // window's rows.
  void add(const Window& w) {
    append_window(tables_, layout_, w);
    for (std::size_t k = 0; k < tables_.size(); ++k) write_window_rows(files_[k].stream(), tables_[k]);
    clear_rows(tables_);
  }
  // Nothing is final until commit, which run_variant_input calls last, after the report and the
  // plot.
  void commit() {
    for (OutputFile& f : files_) f.commit();
  }

 private:
  WindowLayout layout_;
  std::vector<Table> tables_;
  std::vector<OutputFile> files_;
};

void print_warnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::fputs(w.c_str(), stderr);
}

// The plot's caption: the windows, the estimators, the samples.
std::vector<std::string> plot_caption(const Settings& s, const GenomeWide& g, bool windowed) {
  std::vector<std::string> lines;
  std::string windows;
  if (!s.windows.bed.empty()) {
    windows = "Windows of " + s.windows.bed;
  } else if (windowed) {
    // Example: --window=10000 --step=5000 gives "Windows of 10000 bases every 5000 bases"; a step
    // equal to the window is not mentioned.
    windows = formatted("Windows of %lld bases", static_cast<long long>(s.windows.window));
    if (s.windows.step > 0 && s.windows.step != s.windows.window)
      windows += formatted(" every %lld bases", static_cast<long long>(s.windows.step));
  } else {
    // Without --window or --windows the plot's windows are the resampling blocks, so the caption
    // names the block size.
    windows = formatted("Blocks of %lld bases", static_cast<long long>(g.block));
  }
  lines.push_back(windows + "; NA windows left as gaps. pi and dxy: differences over comparisons among the called "
                            "alleles; Fst: " +
                  (g.layout.fst == FstEstimator::wc ? std::string("Weir and Cockerham 1984")
                                                    : std::string("Hudson (Bhatia et al. 2013)")) +
                  "; Tajima's D with missing data (Bailey, Stevison and Samuk 2025).");
  std::string samples = "Samples:";
  for (std::size_t p = 0; p < g.members.size(); ++p)
    samples += formatted("%s %s %d", p == 0 ? "" : ",", g.layout.populations[p].c_str(), g.members[p]);
  lines.push_back(samples + ".");
  return lines;
}

}  // namespace

// isatty returns 1 only when standard error is a terminal, so output redirected to a file stays
// quiet unless --verbose is given.
bool say_what_was_read(const Settings& settings) { return settings.verbose || ::isatty(STDERR_FILENO) == 1; }

void write_alignment_reading(std::FILE* out, const Settings& s, Format format, const SequenceData& a,
                             const PopulationTable& pops) {
  std::fprintf(out, "read %s: %s, %d sequence%s of %d site%s\n", s.seq_name.c_str(), format_name(format), a.nseq,
               a.nseq == 1 ? "" : "s", a.nsite, a.nsite == 1 ? "" : "s");
  for (int p = 0; p < pops.npop; ++p)
    std::fprintf(out, "  population %d %s: %d sequence%s\n", p + 1, pops.names[p], pops.pops[p][2],
                 pops.pops[p][2] == 1 ? "" : "s");
  if (s.deletion == Deletion::pairwise) {
    std::fprintf(out, "  sites: each pair compared on the sites where both have data (--deletion=pairwise)\n");
  } else {
    std::fprintf(out, "  sites kept: %d complete (%d variable); left out: %d with missing data, a gap or a codon "
                      "position not kept\n",
                 a.ncomplete, a.nvariable, a.nsite - a.ncomplete);
  }
}

void refuse_genome_options(const Settings& s) {
  // Only the first refused option in this order is reported.
  const char* option = s.block > 0 ? "--block" : s.jackknife ? "--jackknife" : !s.plot_name.empty() ? "--plot" : nullptr;
  if (option != nullptr)
    fatal(stderr, "%s: %s is for a VCF or BCF input (blocks of a genome)\n", s.seq_name.c_str(), option);
  // Window options are kept for an alignment only together with --windows-out; the first one given
  // is named.
  if (s.windows_out.empty() && !s.window_options.empty())
    fatal(stderr, "%s needs --windows-out=PREFIX\n", s.window_options.front().c_str());
}

void run_variant_input(const Settings& s, OpenedFiles& files, StretchReading* others) {
  // With --windows-out alone and nothing to report, the lighter window-only run does the whole job
  // and none of the checks below apply.
  if (!s.windows_out.empty() && !report_outputs(s) && !say_what_was_read(s)) {
    run_variant_windows(s, others);
    return;
  }
  check_options(s);
  GenomeRequest request;
  request.windows = s.windows;
  request.windows.threads = s.threads;
  // Block size: --block if given, else the --window size, else kDefaultBlock.
  request.block = s.block > 0 ? s.block : given(s, "--window") ? s.windows.window : kDefaultBlock;
  request.resampling = s.jackknife ? Resampling::jackknife : s.nboot > 0 ? Resampling::bootstrap : Resampling::none;
  request.replicates = s.nboot;
  request.seed = s.seed;
  request.use_dxy = s.use_dxy != 0;
  request.allow_neg = s.allow_neg != 0;
  request.others = others;
  // With no window files requested, the windows still feed the plot and the statistics, so their
  // statistics are set here.
  if (s.windows_out.empty()) request.windows.stats = window_statistics();

  // The plot's windows are those of --window or --windows, else the blocks.
  OutputFile plot_file;
  if (!s.plot_name.empty()) {
    // The plot file is opened before genome_wide runs, so a bad name fails before the long read.
    refuse_input(s.plot_name, s);
    plot_file = OutputFile::open(s.plot_name, "plot");
  }
  const bool windowed = given(s, "--window") || !s.windows.bed.empty();
  if (!windowed) {
    // Unwindowed, the windows are the blocks themselves and do not overlap.
    request.windows.window = request.block;
    request.windows.step = 0;
  }
  std::unique_ptr<WindowFiles> window_files;
  std::unique_ptr<PlotCollector> plot;
  // The window layout is known only once genome_wide has started reading, so the window files and
  // the plot collector are built inside this callback; the lambdas capture locals by reference and
  // are used only during genome_wide.
  request.started = [&](const WindowLayout& layout) {
    if (!s.windows_out.empty()) window_files = std::make_unique<WindowFiles>(s, layout);
    if (plot_file.named())
      plot = std::make_unique<PlotCollector>(
          layout, std::find(layout.stats.begin(), layout.stats.end(), "fst") != layout.stats.end());
  };
  // The sink is installed only when some consumer exists; each window goes to both the files and
  // the plot.
  if (!s.windows_out.empty() || plot_file.named())
    request.window_sink = [&](const Window& w) {
      if (window_files) window_files->add(w);
      if (plot) plot->add(w);
    };

  std::vector<std::string> warnings;
  const GenomeWide g = genome_wide(s.seq_name, s.popmap_name, request, warnings);
  print_warnings(warnings);
  if (say_what_was_read(s)) write_genome_reading(stderr, s.seq_name, g);
  // --root is resolved after reading, because population names come from the popmap as read.
  const TreeRoot root = root_of(s, g);

  const PopulationTable pops = genome_population_table(g);
  const DistanceSummary observed = genome_summary(g);
  const Summary errors = genome_errors(g);
  // With --windows-out the report is written only when -o names its file.
  const bool report = s.windows_out.empty() || !s.report_name.empty();
  if (report) {
    write_report_head(files.report, pops);
    const std::string settings_text = genome_settings_text(g);
    const std::string resampling = genome_resampling_text(g);
    // A genome input has no alignment, so an empty SequenceData stands in for the report's
    // sequence data.
    const SequenceData no_alignment;
    write_report_body(files.report, ReportInput{s, no_alignment, pops, observed, errors,
                                                g.trees ? &g.trees->observed : nullptr, 0, settings_text.c_str(),
                                                resampling.c_str()});
    if (files.stats.named()) write_genome_statistics_section(files.report, g);
    finish_report(s, files);
  }
  if (files.table.named()) write_table(files.table.stream(), pops, observed, errors);
  if (files.stats.named()) write_statistic_rows(files.stats.stream(), genome_statistic_rows(g));
  const std::string caption = genome_tree_caption(g, s);
  using Writer = int (*)(std::FILE*, const TreeView&);
  const struct {
    OutputFile& file;
    const char* option;
    Writer write;
  } trees[] = {{files.newick, "--newick", write_newick}, {files.svg, "--svg", write_svg}};
  // --newick and --svg differ only in their writer, so one loop handles both; without trees each
  // file is left empty with a message and is still committed below.
  for (const auto& t : trees) {
    if (!t.file.named()) continue;
    if (!g.trees) {
      if (pops.npop < 3) {
        std::fprintf(stderr, "no tree with fewer than three populations: %s file left empty\n", t.option);
      } else {
        std::fprintf(stderr, "no tree: %s file left empty\n", t.option);
      }
      continue;
    }
    t.write(t.file.stream(), TreeView{pops.npop, pops.names, g.trees->observed, g.trees->observed_partitions.branches,
                                      g.trees->support, g.support_replicates, root, caption.c_str()});
  }
  if (files.population_matrix.named()) write_population_matrix(files.population_matrix.stream(), pops, observed, false);
  if (files.population_matrix_da.named())
    write_population_matrix(files.population_matrix_da.stream(), pops, observed, true);
  // Commits come after all writing, so a fatal error partway through leaves no output committed.
  files.newick.commit();
  files.svg.commit();
  files.table.commit();
  files.stats.commit();
  files.population_matrix.commit();
  files.population_matrix_da.commit();
  // The plot is drawn only after every window has been added, with the caption built from the
  // finished run.
  if (plot) {
    GenomePlot picture = plot->finish();
    picture.caption = plot_caption(s, g, windowed);
    write_genome_plot(plot_file.stream(), picture);
  }
  plot_file.commit();
  if (window_files) window_files->commit();
}

}  // namespace gadrin
