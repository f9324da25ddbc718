#include "cli/run.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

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
#include "input/alignment.h"
#include "input/encoding.h"
#include "input/formats.h"
#include "input/popfile.h"
#include "input/popmap.h"
#include "input/seqfile.h"
#include "input/source.h"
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

// Opens an input file for its second pass; the failure goes to the report stream.
FilePtr reopen(const std::string& name, std::FILE* report, const char* message) {
  FilePtr stream(std::fopen(name.c_str(), "r"));
  if (!stream) fatal(report, message, name.c_str());
  return stream;
}

// Bytes read from the start of the sequence file to tell its format.
constexpr std::size_t kFormatPrefix = 4096;

// A stream for the first reading pass: the memory copy, or the file as the
// command line opened it.
FilePtr first_pass(InputSource& source) {
  return source.in_memory ? memory_stream(source.text) : std::move(source.stream);
}

// A stream for the second pass: the memory copy again, or the file reopened
// by name (a failure goes to the report stream).
FilePtr second_pass(InputSource& source, std::FILE* report, const char* message) {
  return source.in_memory ? memory_stream(source.text) : reopen(source.name, report, message);
}

// The file the command line opened, read whole when it is a pipe or gzip.
InputSource load(const std::string& name, FilePtr& stream) {
  InputSource source;
  source.name = name;
  source.stream = std::move(stream);
  load_source(source);
  return source;
}

void read_sequences(Settings& s, SequenceData& a) {
  InputSource source = load(s.seq_name, s.seq_file);
  // A file of blanks holds no alignment in any format. A character device
  // such as /dev/null, with the format left to detection, is the exception:
  // it reads as a classic file of no sequences, so that the population file
  // or map is still read and checked against an empty alignment.
  if ((s.format || !source.device) && source_is_blank(source))
    fatal(stderr, "%s: the sequence file is empty\n", source.name.c_str());
  const Format format = s.format ? *s.format : detect_format(source_prefix(source, kFormatPrefix));
  if (format != Format::classic) {
    RawAlignment raw = read_formatted(source_text(source), format, source.name.c_str(),
                                      method_info(s.method).amino);
    std::string().swap(source.text);
    fill_alignment(a, raw.names, raw.seqs);
    return;
  }
  read_seq_dims(first_pass(source).get(), a.nseq, a.nsite, a.maxnm);
  FilePtr stream = second_pass(source, s.report, "Can't open sequence file %s\n");
  allocate_alignment(a);
  read_seqs(stream.get(), a.nseq, a.nsite, a.seqs, a.names, a.maxnm);
}

void read_populations(Settings& s, PopulationTable& p, int nseq) {
  InputSource source = load(s.pop_name, s.pop_file);
  read_pop_dims(first_pass(source).get(), p.npop, p.maxpopnm, nseq);
  allocate_populations(p);
  FilePtr stream = second_pass(source, s.report, "Can't open poplation file %s\n");
  read_pops(stream.get(), p.npop, p.names, p.pops, nseq, p.maxpopnm);
}

// Populations from a sample-to-population map: the alignment is reordered
// so that each population is a run of consecutive sequences.
void read_popmap_file(Settings& s, SequenceData& a, PopulationTable& p) {
  InputSource source = load(s.popmap_name, s.popmap_file);
  const PopMap map = read_popmap(source_text(source), source.name.c_str());
  apply_popmap(map, source.name.c_str(), a, p, stderr);
}

void code_sequences(const Parameters& par, SequenceData& a) {
  if (method_info(par.method).amino) {
    code_amino_acids(a, par.deletion);
  } else {
    code_nucleotides(a, par.codon, par.deletion);
  }
}

// The observed analysis: a pair the method cannot measure ends the run, named
// on standard output first by the methods that name it; under pairwise
// deletion a pair that shares no site ends it whatever the method.
void observe(const Parameters& par, const SequenceData& al, const PopulationTable& pops,
             const PairCounting& counting, DistanceSummary& observed) {
  const SiteLists sites{al.complete.data(), al.ncomplete, al.variable.data(), al.nvariable};
  const bool pairwise = par.deletion == Deletion::pairwise;
  const EngineStatus status = compute_distances(
      al.seqs, sites, pops, DistanceMethod{par.method, par.gamma, pairwise}, counting, observed);
  if (status.status == kApplicable) return;
  if (pairwise && status.status == kNoComparableSite)
    fatal(stderr, "no site compared between sequences %s and %s\n", al.names[status.i],
          al.names[status.j]);
  if (status.status == kInapplicable && method_info(par.method).names_inapplicable)
    std::printf("inapplicable %d %d\n", status.i, status.j);
  fatal(stdout, "distance was inapplicable\n");
}

// Pairs per replicate up to which the threads compute whole replicates side
// by side; above it one replicate's pairs are shared out among them.
constexpr std::uint64_t kReplicatesSideBySide = std::uint64_t{4} << 20;

// How the replicates are computed: side by side on the threads when there
// are several, the pairs per replicate are not too many, no tree dump must
// come out in order, and the pairs are counted by the program's own
// comparer (a comparer given by the caller cannot be copied for the others).
ReplicateSource replicate_source(const Settings& s, const SequenceData& al, const PopulationTable& pops,
                                 const PairCounting& counting, bool own_comparer) {
  ReplicateSource source{s, al, pops, counting};
  const bool dumps = s.verbosity == 1 || s.verbosity == 2;
  if (s.threads > 1 && own_comparer && !dumps &&
      pair_total(pops.pops, pops.npop) <= kReplicatesSideBySide) {
    source.threads = s.threads;
    const int comparison = comparison_for(s.method);
    const BitCounting kernel = s.kernel;
    source.make_comparer = [&al, comparison, kernel] {
      return std::make_unique<FastComparer>(al.nseq, al.nsite, comparison, kernel);
    };
  }
  return source;
}

// Room for the distance and differences of every pair, which --stats reads
// after the observed run.
void keep_pair_values(DistanceSummary& observed, const PopulationTable& pops) {
  const std::uint64_t total = pair_total(pops.pops, pops.npop);
  try {
    if (total > SIZE_MAX / sizeof(double)) throw std::bad_alloc();
    observed.pair_distances.resize(static_cast<std::size_t>(total));
    observed.pair_differences.resize(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    std::printf("memory allocation error\n");
    fatal(stdout, "pair values of %llu pairs for --stats\n", static_cast<unsigned long long>(total));
  }
}

// Where --root puts the root of the tree files: "midpoint" is the midpoint
// rule, even when a population bears that name; any other value names a
// population. Checked before the analysis, so a misspelt name costs nothing.
TreeRoot resolve_root(const Settings& s, const PopulationTable& pops) {
  if (s.root.empty()) return {};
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
  std::snprintf(number, sizeof number, ", %d bootstrap replicate%s, seed %d", s.nboot,
                s.nboot == 1 ? "" : "s", s.seed);
  return caption + number;
}

// The tree pictures; with fewer than three populations there is no tree.
void write_tree_files(const Settings& s, const PopulationTable& pops, const RunTrees* trees,
                      TreeRoot root) {
  using Writer = int (*)(std::FILE*, const TreeView&);
  const struct {
    std::FILE* stream;
    const char* option;
    Writer write;
  } outputs[] = {{s.newick_file.get(), "--newick", write_newick},
                 {s.svg_file.get(), "--svg", write_svg}};
  const std::string caption = tree_caption(s);
  for (const auto& output : outputs) {
    if (output.stream == nullptr) continue;
    if (trees == nullptr) {
      std::fprintf(stderr, "no tree with fewer than three populations: %s file left empty\n",
                   output.option);
      continue;
    }
    output.write(output.stream,
                 TreeView{pops.npop, pops.names, trees->observed,
                          trees->observed_partitions.branches, trees->support, s.nboot, root,
                          caption.c_str()});
  }
}

// Closes an extra output file and reports one that could not be written whole.
void finish_file(FilePtr& file, const char* option) {
  if (!file) return;
  const bool written = std::fflush(file.get()) == 0 && !std::ferror(file.get());
  if (std::fclose(file.release()) != 0 || !written)
    fatal(stderr, "Can't write the %s file\n", option);
}

// Flushes the report and reports a stream that could not be written whole.
void finish_report(Settings& s) {
  bool written = std::fflush(s.report) == 0 && !std::ferror(s.report);
  if (s.report_file) written = std::fclose(s.report_file.release()) == 0 && written;
  if (!written) {
    if (s.report == stdout) fatal(stderr, "Can't write the report to standard output\n");
    fatal(stderr, "Can't write output-file:%s\n", s.report_name.c_str());
  }
}

}  // namespace

int run_analysis(Settings& settings, PairComparer* comparer, RunMetrics* metrics,
                 ReplicateDistributor* distributor) {
  SequenceData alignment;
  PopulationTable pops;
  read_sequences(settings, alignment);
  if (!settings.popmap_name.empty()) {
    read_popmap_file(settings, alignment, pops);
  } else {
    read_populations(settings, pops, alignment.nseq);
  }
  std::fflush(stdout);
  const TreeRoot root = resolve_root(settings, pops);

  const bool stats = settings.stats_file != nullptr;
  if (stats && populations_overlap(pops))
    fatal(stderr, "--stats needs populations that share no sequence\n");

  // Every container of the run, at its final size, before the analysis.
  const int npop = pops.npop;
  DistanceSummary observed = make_distance_summary(npop, true);
  if (stats) keep_pair_values(observed, pops);
  Bootstrap bootstrap = make_bootstrap(npop, stats);
  std::optional<RunTrees> tree_storage;
  if (npop >= 3) tree_storage.emplace(make_run_trees(npop));
  RunTrees* const trees = tree_storage ? &*tree_storage : nullptr;

  code_sequences(settings, alignment);

  // The pairs are counted from bit-packed site lists unless a comparer is given.
  std::optional<FastComparer> fast;
  if (comparer == nullptr) {
    fast.emplace(alignment.nseq, alignment.nsite, comparison_for(settings.method), settings.kernel);
    comparer = &*fast;
  }
  const DistanceMethod method{settings.method, settings.gamma,
                              settings.deletion == Deletion::pairwise};
  // Under complete deletion every pair of every replicate is compared on
  // the same number of sites.
  const int fixed_n = method.pairwise ? -1 : alignment.ncomplete;
  std::optional<PairWorkers> workers;
  if (settings.threads > 1) workers.emplace(pops, settings.threads, method, fixed_n);
  DistanceMemo memo(settings.method, settings.gamma, fixed_n);
  const PairCounting counting{*comparer, workers ? &*workers : nullptr, &memo};

  write_report_head(settings.report, pops);
  bootstrap_first_stage(settings, npop, bootstrap, trees);

  observe(settings, alignment, pops, counting, observed);
  ReplicateSource source = replicate_source(settings, alignment, pops, counting, fast.has_value());
  source.distributor = distributor;
  // Replicates side by side count their pairs without the pair threads,
  // whose memos then need no tables.
  if (workers) {
    if (source.threads > 1 && distributor == nullptr) {
      workers->share_ranges(memo);
    } else {
      workers->learn(memo);
    }
  }
  memo.learn();
  if (trees != nullptr) {
    fill_tree_input(observed, npop, TreeInputRule{settings.use_dxy != 0, settings.allow_neg != 0},
                    trees->input);
    njtree(npop, trees->input, trees->observed, trees->nj);
  }

  {
    Progress progress(stderr, settings.nboot);
    bootstrap_second_stage(source, bootstrap, trees,
                           [&progress](int done) { progress.update(done); });
  }

  if (metrics != nullptr) {
    metrics->memo_lookups = memo.lookups() + bootstrap.memo_lookups + (workers ? workers->lookups() : 0);
    metrics->memo_hits = memo.hits() + bootstrap.memo_hits + (workers ? workers->hits() : 0);
    metrics->recomputed = bootstrap.recomputed;
  }

  const Summary summary = summarise(bootstrap.sums, npop, settings.nboot);
  std::optional<PopulationStatistics> statistics;
  if (stats) {
    statistics = population_statistics(StatisticsInput{
        alignment, pops, observed,
        bootstrap.fst_sums.rows() != nullptr ? &bootstrap.fst_sums : nullptr, settings.nboot,
        comparison_info(comparison_for(settings.method)).code_limit,
        settings.deletion == Deletion::pairwise, settings.permutations, settings.seed});
    write_stats_table(settings.stats_file.get(), pops, *statistics);
  }
  if (settings.table_file) write_table(settings.table_file.get(), pops, observed, summary);
  write_report_body(settings.report,
                    ReportInput{settings, alignment, pops, observed, summary,
                                trees ? &trees->observed : nullptr, bootstrap.ninap});
  if (statistics) write_statistics_section(settings.report, pops, *statistics);
  finish_report(settings);
  write_tree_files(settings, pops, trees, root);
  if (settings.matrix_file)
    write_sequence_matrix(settings.matrix_file.get(), alignment, method, *comparer, &memo);
  if (settings.population_matrix_file)
    write_population_matrix(settings.population_matrix_file.get(), pops, observed, false);
  if (settings.population_matrix_da_file)
    write_population_matrix(settings.population_matrix_da_file.get(), pops, observed, true);
  finish_file(settings.newick_file, "--newick");
  finish_file(settings.svg_file, "--svg");
  finish_file(settings.table_file, "--table");
  finish_file(settings.stats_file, "--stats");
  finish_file(settings.matrix_file, "--matrix");
  finish_file(settings.population_matrix_file, "--population-matrix");
  finish_file(settings.population_matrix_da_file, "--population-matrix-da");
  return 0;
}

}  // namespace gadrin
