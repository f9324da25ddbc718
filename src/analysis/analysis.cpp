#include "analysis/analysis.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "base/fatal.h"
#include "distance/formulas.h"
#include "distance/methods.h"
#include "distance/pair_order.h"
#include "distance/summary.h"
#include "input/encoding.h"
#include "tree/njtree.h"

namespace gadrin {
namespace {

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
    fatal(stdout, "inapplicable %d %d\ndistance was inapplicable\n", status.i, status.j);
  fatal(stdout, "distance was inapplicable\n");
}

// Pairs per replicate up to which the threads compute whole replicates side
// by side; above it one replicate's pairs are shared out among them.
constexpr std::uint64_t kReplicatesSideBySide = std::uint64_t{4} << 20;

// How the replicates are computed: side by side on the threads when there
// are several, the pairs per replicate are not too many, no tree dump must
// come out in order, and the pairs are counted by the program's own
// comparer (a comparer given by the caller cannot be copied for the others).
ReplicateSource replicate_source(const Parameters& par, BitCounting kernel,
                                 const SequenceData& al, const PopulationTable& pops,
                                 const PairCounting& counting, bool own_comparer,
                                 std::FILE* dumps) {
  ReplicateSource source{par, al, pops, counting};
  source.dumps = dumps;
  if (par.threads > 1 && own_comparer && !dumps_tree_steps(par.verbosity, dumps) &&
      pair_total(pops.pops, pops.npop) <= kReplicatesSideBySide) {
    source.threads = par.threads;
    const int comparison = comparison_for(par.method);
    source.make_comparer = [&al, comparison, kernel] {
      return std::make_unique<FastComparer>(al.nseq, al.nsite, comparison, kernel);
    };
  }
  return source;
}

// Room for the distance and differences of every pair (and under pairwise
// deletion its sites compared), which the statistics read after the
// observed run.
void keep_pair_values(DistanceSummary& observed, const PopulationTable& pops, bool pairwise) {
  const std::uint64_t total = pair_total(pops.pops, pops.npop);
  try {
    if (total > SIZE_MAX / sizeof(double)) throw std::bad_alloc();
    observed.pair_distances.resize(static_cast<std::size_t>(total));
    observed.pair_differences.resize(static_cast<std::size_t>(total));
    if (pairwise) observed.pair_sites.resize(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    fatal(stdout, "memory allocation error\npair values of %llu pairs for --stats\n",
          static_cast<unsigned long long>(total));
  }
}

}  // namespace

void run_analysis(AnalysisRun& run, const PopulationTable& pops, const AnalysisRequest& request,
                  const Hooks& hooks) {
  const Parameters& par = run.parameters;
  SequenceData& alignment = run.alignment;
  if (request.statistics && populations_overlap(pops))
    fatal(stderr, "%s needs populations that share no sequence\n", request.statistics_option);

  // Every container of the run, at its final size, before the analysis.
  const int npop = pops.npop;
  run.observed = make_distance_summary(npop, true);
  if (request.statistics) keep_pair_values(run.observed, pops, par.deletion == Deletion::pairwise);
  run.bootstrap = make_bootstrap(npop, request.statistics);
  if (npop >= 3) run.trees.emplace(make_run_trees(npop));
  RunTrees* const trees = run.trees ? &*run.trees : nullptr;

  code_sequences(par, alignment);

  // The pairs are counted from bit-packed site lists unless a comparer is given.
  run.comparer = request.comparer;
  if (run.comparer == nullptr) {
    run.fast.emplace(alignment.nseq, alignment.nsite, comparison_for(par.method), request.kernel);
    run.comparer = &*run.fast;
  }
  run.method = DistanceMethod{par.method, par.gamma, par.deletion == Deletion::pairwise};
  // Under complete deletion every pair of every replicate is compared on
  // the same number of sites.
  const int fixed_n = run.method.pairwise ? -1 : alignment.ncomplete;
  if (par.threads > 1) run.workers.emplace(pops, par.threads, run.method, fixed_n);
  run.memo = std::make_unique<DistanceMemo>(par.method, par.gamma, fixed_n);
  DistanceMemo& memo = *run.memo;
  const PairCounting counting{*run.comparer, run.workers ? &*run.workers : nullptr, &memo};

  if (hooks.started) hooks.started();
  bootstrap_first_stage(par, npop, run.bootstrap, trees);

  observe(par, alignment, pops, counting, run.observed);
  ReplicateSource source = replicate_source(par, request.kernel, alignment, pops, counting,
                                            run.fast.has_value(), hooks.dumps);
  // Dumps of the replicate trees come out in replicate order only when one
  // process computes them all.
  if (!dumps_tree_steps(par.verbosity, hooks.dumps)) source.distributor = request.distributor;
  // Replicates side by side count their pairs without the pair threads,
  // whose memos then need no tables.
  if (run.workers) {
    if (source.threads > 1 && source.distributor == nullptr) {
      run.workers->share_ranges(memo);
    } else {
      run.workers->learn(memo);
    }
  }
  memo.learn();
  if (trees != nullptr) {
    fill_tree_input(run.observed, npop, TreeInputRule{par.use_dxy != 0, par.allow_neg != 0},
                    trees->input);
    njtree(npop, trees->input, trees->observed, trees->nj);
  }

  const int nboot = par.nboot;
  bootstrap_second_stage(source, run.bootstrap, trees, [&hooks, nboot](int done) {
    if (hooks.progress) hooks.progress(done, nboot);
  });

  if (request.metrics != nullptr) {
    RunMetrics& m = *request.metrics;
    const PairWorkers* workers = run.workers ? &*run.workers : nullptr;
    m.memo_lookups = memo.lookups() + run.bootstrap.memo_lookups + (workers ? workers->lookups() : 0);
    m.memo_hits = memo.hits() + run.bootstrap.memo_hits + (workers ? workers->hits() : 0);
    m.recomputed = run.bootstrap.recomputed;
  }

  run.summary = summarise(run.bootstrap.sums, npop, nboot);
  if (request.statistics) {
    const DoubleMatrix& fst_sums = run.bootstrap.fst_sums;
    run.statistics = population_statistics(StatisticsInput{
        alignment, pops, run.observed, fst_sums.rows() != nullptr ? &fst_sums : nullptr, nboot,
        comparison_info(comparison_for(par.method)).code_limit,
        par.deletion == Deletion::pairwise, par.permutations, par.seed, par.coalescent});
  }
}

}  // namespace gadrin
