/*
 * Sets up the bootstrap's storage and runs its replicates. The first stage seeds the generator and
 * clears the support counts. The second resamples sites, computes each replicate's distances and
 * adds them to the running sums. When trees are kept, it also builds a replicate tree and counts
 * which observed branches that tree contains.
 */
#include "driver/bootstrap.h"

#include "base/fatal.h"
#include "distance/formulas.h"
#include "stats/statistics.h"

namespace gadrin {

RunTrees make_run_trees(int npop) {
  RunTrees t;
  t.input = double_matrix(npop, npop);
  t.observed = make_nj_tree(npop);
  t.replicate = make_nj_tree(npop);
  // A binary tree of npop leaves has npop - 3 internal branches; 5 populations give 2.
  t.support = int_vector(npop - 3);
  t.observed_partitions = make_partitions(npop);
  t.replicate_partitions = make_partitions(npop);
  t.work = make_support_workspace(npop);
  t.nj = make_nj_workspace(npop);
  return t;
}

Bootstrap make_bootstrap(int nsite, int npop, bool fst) {
  Bootstrap b;
  b.replicate_sites = int_vector(nsite);
  b.replicate_variable = int_vector(nsite);
  b.replicate = make_distance_summary(npop);
  b.sums = make_running_sums(npop, fst);
  return b;
}

// Verbosity 2 prints node records and verbosity 1 prints partitions on standard output; any other
// value prints neither.
std::FILE* node_dump(int verbosity) { return verbosity == 2 ? stdout : nullptr; }
std::FILE* partition_dump(int verbosity) { return verbosity == 1 ? stdout : nullptr; }

namespace {

// The partitions of a built tree, from its node records.
void partitions_of(int npop, const NjTree& tree, Partitions& out, RunTrees& t, int verbosity) {
  tree_to_nodes(npop, tree.join, t.work.nodes, node_dump(verbosity));
  tree_partitions(npop, t.work.nodes, out, t.work, partition_dump(verbosity));
}

}  // namespace

void bootstrap_first_stage(const Parameters& parameters, int npop, Bootstrap& b,
                           RunTrees* trees) {
  b.generator = generator_for_seed(parameters.seed);
  (void)ran1(b.generator);
  if (trees != nullptr)
    for (int k = 0; k < npop - 3; ++k) trees->support[k] = 0;
}

void bootstrap_second_stage(const ReplicateSource& source, Bootstrap& b, RunTrees* trees,
                            const std::function<void(int done)>& on_replicate) {
  const Parameters& par = source.parameters;
  const Alignment& al = source.alignment;
  const int npop = source.populations.npop;
  // The observed partitions are taken once, before any replicate reuses the shared workspace.
  if (trees != nullptr) partitions_of(npop, trees->observed, trees->observed_partitions, *trees, par.verbosity);
  clear_running_sums(b.sums, npop);

  const DistanceMethod method{par.method, par.gamma, par.deletion == Deletion::pairwise};
  const TreeInputRule rule{par.use_dxy != 0, par.allow_neg != 0};
  int inapplicable_in_a_row = 0;
  // An inapplicable draw goes back to the top without advancing done, so new sites are drawn from
  // the same generator.
  for (int done = 0; done < par.nboot;) {
    resample_sites(al.ncomplete, al.complete, b.replicate_sites, b.replicate_variable,
                   b.nreplicate_variable, al.site_class, b.generator);
    const SiteLists sites{b.replicate_sites.data(), al.ncomplete, b.replicate_variable.data(),
                          b.nreplicate_variable};
    const EngineStatus status =
        compute_distances(al.seqs, sites, source.populations, method, source.counting, b.replicate);
    if (status.status != kApplicable) {
      ++b.ninap;
      if (++inapplicable_in_a_row == kMaxInapplicableInARow)
        fatal(stdout, "bootstrap stopped: %d inapplicable replicates in a row\n",
              kMaxInapplicableInARow);
      continue;
    }
    // The counter resets on every applicable replicate, so only an unbroken run of inapplicable
    // draws stops the run.
    inapplicable_in_a_row = 0;
    add_replicate(b.sums, npop, b.replicate);
    // Fst is added only when the Fst sums have rows.
    if (b.sums.fst_sums.rows() != nullptr) add_replicate_fst(b.sums.fst_sums, npop, b.replicate);
    if (trees != nullptr) {
      RunTrees& t = *trees;
      fill_tree_input(b.replicate, npop, rule, t.input);
      njtree_replicate(npop, t.input, t.replicate, t.nj, b.generator, kTieTolerance);
      partitions_of(npop, t.replicate, t.replicate_partitions, t, par.verbosity);
      count_support(npop, t.observed_partitions.partition, t.replicate_partitions.partition,
                    t.support, t.work);
    }
    ++done;
    if (on_replicate) on_replicate(done);
  }
}

}  // namespace gadrin
