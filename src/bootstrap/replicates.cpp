/*
 * Computes one bootstrap replicate from a given generator position, and keeps a ring of replicates
 * started ahead at predicted positions. A ReplicateWorker advances its own generator to the start,
 * resamples the complete sites and measures distances. When an observed tree exists, it also
 * builds the replicate tree and marks which observed branches that tree has. It records the tie
 * draws and where the generator ended. ReplicateWindow maps attempt k to slot k mod width. queue
 * gives slots predicted starts, lowest_queued hands out the earliest, and accept_head either
 * advances the accepted generator or frees every slot and predicts again from the accepted
 * position.
 */
#include "bootstrap/replicates.h"

#include "bootstrap/running_sums.h"
#include "distance/summary.h"

namespace gadrin {
std::FILE* node_dump(int verbosity, std::FILE* stream) { return verbosity == 2 ? stream : nullptr; }
std::FILE* partition_dump(int verbosity, std::FILE* stream) {
  return verbosity == 1 ? stream : nullptr;
}
bool dumps_tree_steps(int verbosity, std::FILE* stream) {
  return stream != nullptr && (verbosity == 1 || verbosity == 2);
}

namespace {

// Copies values into storage the target already has, so both summaries need room for npop
// populations.
void copy_values(const DistanceSummary& from, DistanceSummary& to, int npop) {
  to.whole_sum = from.whole_sum;
  to.npairs = from.npairs;
  for (int p = 0; p < npop; ++p) {
    to.within[p] = from.within[p];
    for (int q = 0; q < npop; ++q) to.between[p][q] = from.between[p][q];
  }
}

}  // namespace

ReplicateOutcome make_replicate_outcome(int npop) {
  ReplicateOutcome o;
  o.values = make_distance_summary(npop);
  // Fewer than three populations leave no internal branches, so the list is empty.
  o.supported.assign(npop >= 3 ? static_cast<std::size_t>(npop - 3) : 0, 0);
  return o;
}

ReplicateWorker::ReplicateWorker(const ReplicateData& data, PairCounting counting,
                                 const Generator& generator)
    : data_(data),
      counting_(counting),
      generator_(generator),
      sites_(int_vector(data.alignment.nsite)),
      variable_(int_vector(data.alignment.nsite)),
      summary_(make_distance_summary(data.populations.npop)),
      has_tree_(data.observed != nullptr) {
  const int n = data.populations.npop;
  if (!has_tree_) return;
  input_ = double_matrix(n, n);
  tree_ = make_nj_tree(n);
  nj_ = make_nj_workspace(n);
  partitions_ = make_partitions(n);
  work_ = make_support_workspace(n);
  flags_ = int_vector(n - 3);
}

ReplicateWorker::ReplicateWorker(const ReplicateData& data, std::unique_ptr<PairComparer> comparer,
                                 const DistanceMemo& memo, const Generator& generator)
    : ReplicateWorker(data, PairCounting{*comparer}, generator) {
  own_comparer_ = std::move(comparer);
  own_memo_ = std::make_unique<DistanceMemo>(memo);
  // Points counting at this worker's own memo copy instead of the one passed in.
  counting_.memo = own_memo_.get();
}

void ReplicateWorker::run(std::uint64_t start, const Generator& from, ReplicateOutcome& out) {
  const Parameters& par = data_.parameters;
  const SequenceData& al = data_.alignment;
  const int npop = data_.populations.npop;
  // Start from whichever generator is nearer before `start`.
  if (generator_.draws > start || (from.draws <= start && from.draws > generator_.draws))
    generator_ = from;
  advance_to(generator_, start);
  out.start = start;
  // Reset so an inapplicable replicate reports no tie draws.
  out.ties = 0;

  resample_sites(al.ncomplete, al.complete, sites_, variable_, nvariable_, al.site_class,
                 generator_);
  const SiteLists sites{sites_.data(), al.ncomplete, variable_.data(), nvariable_};
  const DistanceMethod method{par.method, par.gamma, par.deletion == Deletion::pairwise};
  out.applicable =
      compute_distances(al.seqs, sites, data_.populations, method, counting_, summary_).status ==
      kApplicable;
  if (out.applicable) {
    copy_values(summary_, out.values, npop);
    if (has_tree_) {
      fill_tree_input(summary_, npop, TreeInputRule{par.use_dxy != 0, par.allow_neg != 0}, input_);
      // The draws the tree takes to break ties are measured so the window can predict where the
      // next replicate starts.
      const std::uint64_t before = generator_.draws;
      njtree_replicate(npop, input_, tree_, nj_, generator_, kTieTolerance);
      out.ties = static_cast<int>(generator_.draws - before);
      tree_to_nodes(npop, tree_.join, work_.nodes, node_dump(par.verbosity, data_.dumps));
      tree_partitions(npop, work_.nodes, partitions_, work_, partition_dump(par.verbosity, data_.dumps));
      // Flags are cleared for each replicate, since the worker reuses them.
      for (int k = 0; k < npop - 3; ++k) flags_[k] = 0;
      count_support(npop, data_.observed->partition, partitions_.partition, flags_, work_);
      for (int k = 0; k < npop - 3; ++k) out.supported[static_cast<std::size_t>(k)] = flags_[k] != 0;
    }
  }
  // Set for inapplicable replicates too, since acceptance moves the bootstrap generator here
  // either way.
  out.end = generator_;
}

ReplicateWindow::ReplicateWindow(std::size_t width, int npop, std::uint64_t draws,
                                 const Generator& start)
    : slots_(width), draws_(draws), accepted_(start), predicted_(start.draws),
      ties_(npop >= 4 ? 1 : 0) {
  for (Slot& s : slots_) s.outcome = make_replicate_outcome(npop);
}

void ReplicateWindow::queue() {
  // Fills attempts next_ through next_ + width - 1; within that range their slot indices are
  // distinct.
  for (; queued_ < next_ + slots_.size(); ++queued_) {
    Slot& s = slot(queued_);
    s.attempt = queued_;
    s.start = predicted_;
    // Every queueing gets a new epoch, which compute uses to tell whether a slot was taken back.
    s.epoch = ++epoch_;
    s.state = State::queued;
    // Example: 500 complete sites, one tie draw and a first start at 1 predict starts of 1, 502,
    // 1003, and so on.
    predicted_ += draws_ + ties_;
  }
}

ReplicateWindow::Slot* ReplicateWindow::lowest_queued() {
  Slot* best = nullptr;
  for (Slot& s : slots_)
    if (s.state == State::queued && (best == nullptr || s.attempt < best->attempt)) best = &s;
  return best;
}

const ReplicateOutcome* ReplicateWindow::accept_head() {
  Slot& h = head();
  // Example: replicate 0 starts at 1 and its tree takes two tie draws, so it ends at 503, but
  // replicate 1 was queued at 502.
  if (h.start != accepted_.draws) {
    // Mispredicted: every draw from here on starts again.
    ++recomputed_;
    // Running slots are freed too; their results are dropped because compute's epoch and state
    // check fails.
    for (Slot& s : slots_) s.state = State::free;
    queued_ = next_;
    predicted_ = accepted_.draws;
    return nullptr;
  }
  accepted_ = h.outcome.end;
  // Only an applicable replicate builds a tree, so only its tie count updates the prediction.
  if (h.outcome.applicable) ties_ = static_cast<std::uint64_t>(h.outcome.ties);
  h.state = State::free;
  ++next_;
  return &h.outcome;
}

}  // namespace gadrin
