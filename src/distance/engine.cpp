#include "distance/engine.h"

#include <algorithm>

#include "distance/chunk_loop.h"
#include "distance/formulas.h"
#include "distance/memo.h"
#include "distance/pair_order.h"
#include "distance/pair_workers.h"

// The sums and means below are accumulated pair by pair in one fixed order
// (distance/pair_order.h), so that with the formulas' fixed order of
// operations every result is bit-identical from run to run, whichever
// comparer or thread counted the pairs.

namespace gadrin {
namespace {

// The sums of one block, its pairs' outcomes taken in the pair order; the
// whole-sample sums go on from block to block.
class BlockSums {
 public:
  // `listed`: the sites of every pair whose own sites are not given.
  BlockSums(DistanceSummary& out, int listed)
      : out_(out), listed_(listed), whole_(out.whole_sum) {}

  // The next `count` outcomes: their distances, and their sites unless null.
  void add(const double* distances, const int* sites, int count) {
    double sum = sum_;
    double whole = whole_;
    for (int k = 0; k < count; ++k) {
      sum += distances[k];
      whole += distances[k];
    }
    sum_ = sum;
    whole_ = whole;
    if (count == 0) return;
    if (sites != nullptr) {
      for (int k = 0; k < count; ++k) {
        note(sites[k]);
        ++out_.npairs;
        sites_ += sites[k];
      }
    } else {
      note(listed_);
      out_.npairs += count;
      sites_ += static_cast<std::int64_t>(listed_) * count;
    }
  }

  // After a failed pair: the whole-sample sum up to it.
  void stop() { out_.whole_sum = whole_; }

  // The end of block b: the whole-sample sums, the block's site mean, and
  // its mean distance within a population or dxy and da between two.
  void close(const PairBlock& b, const IntMatrix& pops) {
    out_.whole_sum = whole_;
    out_.site_sum += sites_;
    if (out_.within_sites.data() != nullptr) {
      const double pairs = static_cast<double>(b.size());
      const double mean = pairs > 0 ? static_cast<double>(sites_) / pairs : 0.0;
      if (b.within()) {
        out_.within_sites[b.p] = mean;
      } else {
        out_.between_sites[b.q][b.p] = mean;
      }
    }
    if (b.within()) {
      // Pair counts in double: exact, and a population of 46342 sequences
      // or more has more pairs than an int holds.
      const int count = pops[b.p][2];
      out_.within[b.p] = sum_ / (static_cast<double>(count) * (count - 1) / 2);
    } else {
      const double dxy = sum_ / (static_cast<double>(pops[b.q][2]) * pops[b.p][2]);
      out_.between[b.q][b.p] = dxy;
      out_.between[b.p][b.q] = (out_.within[b.q] + out_.within[b.p]) * (-0.5) + dxy;
    }
  }

 private:
  void note(int sites) {
    if (out_.npairs == 0 || sites < out_.min_sites) out_.min_sites = sites;
    if (out_.npairs == 0 || sites > out_.max_sites) out_.max_sites = sites;
  }

  DistanceSummary& out_;
  int listed_;
  double sum_ = 0.0;
  double whole_;
  std::int64_t sites_ = 0;
};

// The calling thread's sink for the chunk loop: a chunk's outcomes go to
// scratch, or straight to their places when the pairs are kept, and are
// added to the block's sums as they come.
class OrderedSink {
 public:
  OrderedSink(BlockSums& sums, DistanceSummary& out, std::int64_t& next, bool pairwise, bool keep,
              int nsites)
      : sums_(sums), out_(out), next_(next), pairwise_(pairwise), keep_(keep), nsites_(nsites) {}

  ChunkOutcomes room() {
    const auto at = static_cast<std::size_t>(next_);
    to_ = keep_ ? ChunkOutcomes{out_.pair_distances.data() + at, sites_,
                                out_.pair_differences.data() + at}
                : ChunkOutcomes{distances_, sites_, nullptr};
    if (!pairwise_) to_.sites = nullptr;
    return to_;
  }
  void take(int count) {
    sums_.add(to_.distances, to_.sites, count);
    if (keep_ && !out_.pair_sites.empty())
      for (int k = 0; k < count; ++k)
        out_.pair_sites[static_cast<std::size_t>(next_) + static_cast<std::size_t>(k)] =
            to_.sites != nullptr ? to_.sites[k] : nsites_;
    next_ += count;
  }

 private:
  BlockSums& sums_;
  DistanceSummary& out_;
  std::int64_t& next_;
  bool pairwise_;
  bool keep_;
  int nsites_;  // every pair's sites under complete deletion
  ChunkOutcomes to_{};
  double distances_[kRowChunk];
  int sites_[kRowChunk];
};

}  // namespace

DistanceSummary make_distance_summary(int npop, bool site_means) {
  DistanceSummary s;
  s.within = double_vector(npop);
  s.between = double_matrix(npop, npop);
  if (site_means) {
    s.within_sites = double_vector(npop);
    s.between_sites = double_matrix(npop, npop);
  }
  return s;
}

EngineStatus compute_distances(const CharMatrix& seqs, const SiteLists& sites,
                               const PopulationTable& populations, const DistanceMethod& method,
                               const PairCounting& counting, DistanceSummary& out) {
  const int npop = populations.npop;
  const IntMatrix& pops = populations.pops;
  const bool site_means = out.within_sites.data() != nullptr;
  const bool keep_pairs = !out.pair_distances.empty();
  out.whole_sum = 0.0;
  out.npairs = 0;
  out.site_sum = 0;
  out.min_sites = out.max_sites = 0;
  for (int p = 0; p < npop; ++p) {
    out.within[p] = 0.0;
    for (int q = 0; q < npop; ++q) out.between[p][q] = 0.0;
    if (site_means) {
      out.within_sites[p] = 0.0;
      for (int q = 0; q < npop; ++q) out.between_sites[p][q] = 0.0;
    }
  }

  counting.comparer.prepare(seqs, comparison_for(method.method), sites);
  // Sites and differences are wanted from each pair only when they vary
  // from pair to pair (pairwise deletion) or are kept.
  const ChunkJob job{&counting.comparer, method, sites, method.pairwise || keep_pairs};
  if (counting.workers != nullptr) counting.workers->start(job);

  EngineStatus result;
  std::int64_t next = 0;
  if (counting.workers != nullptr) {
    // The threads' outcomes a span at a time: the sums take them in the
    // same order as below, with less work per pair for the one thread
    // that must add them all.
    PairWorkers& workers = *counting.workers;
    for_each_pair_block(pops, npop, [&](const PairBlock& b) {
      BlockSums sums(out, sites.n);
      for (std::uint64_t left = b.size(); left > 0;) {
        const PairWorkers::Span span = workers.next_span(left);
        sums.add(span.distances, span.sites, span.count);
        if (keep_pairs) {
          const auto at = static_cast<std::ptrdiff_t>(next);
          std::copy_n(span.distances, span.count, out.pair_distances.begin() + at);
          std::copy_n(span.differences, span.count, out.pair_differences.begin() + at);
          if (!out.pair_sites.empty())
            for (int k = 0; k < span.count; ++k)
              out.pair_sites[static_cast<std::size_t>(next) + static_cast<std::size_t>(k)] =
                  span.sites != nullptr ? span.sites[k] : sites.n;
        }
        next += span.count;
        left -= static_cast<std::uint64_t>(span.count);
        if (span.failed) {
          // The failed pair is the next one of the block.
          sums.stop();
          const PairPlace at = place_in_block(b, b.size() - left);
          result = EngineStatus{span.status, at.i, at.j};
          return false;
        }
      }
      sums.close(b, pops);
      return true;
    });
    workers.finish();
    return result;
  }

  DistanceMemo* memo = counting.memo;
  ChunkScratch scratch;
  for_each_pair_block(pops, npop, [&](const PairBlock& b) {
    BlockSums sums(out, sites.n);
    OrderedSink sink(sums, out, next, method.pairwise, keep_pairs, sites.n);
    result = run_chunk_loop(job, memo, scratch, PairPlace{&b, b.first_i, b.row_start(b.first_i)},
                            b.size(), sink);
    if (result.status != kApplicable) {
      sums.stop();
      return false;
    }
    sums.close(b, pops);
    return true;
  });
  return result;
}

}  // namespace gadrin
