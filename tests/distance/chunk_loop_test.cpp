// The chunk loop on its own, and the engine on one thread against the pair
// threads on rows longer than a chunk and more pairs than a thread's share.
#include "distance/chunk_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "distance/engine.h"
#include "distance/fast_comparer.h"
#include "distance/methods.h"
#include "distance/pair_order.h"
#include "distance/pair_workers.h"

namespace gadrin {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Counts with the site walk and records the rows it is asked for and the
// pairs it is asked for one by one.
class RecordingComparer final : public PairComparer {
 public:
  void prepare(const CharMatrix& seqs, int comparison, const SiteLists& sites) override {
    inner_.prepare(seqs, comparison, sites);
  }
  void compare(int i, int j, PairCounts& counts) const override {
    singles.emplace_back(i, j);
    inner_.compare(i, j, counts);
  }
  void compare_row(int i, int first_j, int count, PairCounts* out) const override {
    rows.emplace_back(i, first_j, count);
    for (int k = 0; k < count; ++k) inner_.compare(i, first_j + k, out[k]);
  }
  void compare_row_keys(int i, int first_j, int count, int comparison, int* x,
                        int* y) const override {
    rows.emplace_back(i, first_j, count);
    for (int k = 0; k < count; ++k) {
      PairCounts c;
      inner_.compare(i, first_j + k, c);
      x[k] = key_x(comparison, c);
      y[k] = key_y(comparison, c);
    }
  }

  mutable std::vector<std::tuple<int, int, int>> rows;
  mutable std::vector<std::pair<int, int>> singles;

 private:
  ReferenceComparer inner_;
};

// Keeps every outcome it takes.
class RecordingSink {
 public:
  explicit RecordingSink(bool counts) : counts_(counts) {}

  ChunkOutcomes room() {
    return {distances_, counts_ ? sites_ : nullptr, counts_ ? differences_ : nullptr};
  }
  void take(int count) {
    for (int k = 0; k < count; ++k) {
      distances.push_back(distances_[k]);
      if (counts_) {
        sites.push_back(sites_[k]);
        differences.push_back(differences_[k]);
      }
    }
  }

  std::vector<double> distances;
  std::vector<int> sites, differences;

 private:
  bool counts_;
  double distances_[kRowChunk];
  int sites_[kRowChunk];
  int differences_[kRowChunk];
};

// Random DNA, each sequence a few percent from a common ancestor, with a
// missing code here and there when `missing`; populations of the given
// sizes, one after the other.
struct Data {
  int nseq, nsite;
  CharMatrix seqs;
  PopulationTable pops;
  // Site lists of complete deletion (the sites with no missing code and
  // those of them that vary) and of pairwise deletion (every site and
  // those that vary or miss a code).
  std::vector<int> complete, varying, all, informative;
  std::vector<PairBlock> blocks;  // the non-empty ones, in order

  Data(std::vector<int> sizes, int sites, bool missing, unsigned seed) : nsite(sites) {
    nseq = 0;
    for (int s : sizes) nseq += s;
    std::mt19937 rng(seed);
    seqs = char_matrix(nsite, nseq);
    for (int s = 0; s < nsite; ++s) {
      const int ancestral = static_cast<int>(rng() % 4);
      bool varies = false, incomplete = false;
      for (int q = 0; q < nseq; ++q) {
        int code = rng() % 100 < 4 ? static_cast<int>(rng() % 4) : ancestral;
        if (missing && rng() % 200 == 0) code = 4;
        seqs[s][q] = static_cast<char>(code);
        varies = varies || code != seqs[s][0];
        incomplete = incomplete || code == 4;
      }
      all.push_back(s);
      if (varies) informative.push_back(s);
      if (incomplete) continue;
      complete.push_back(s);
      if (varies) varying.push_back(s);
    }
    pops.npop = static_cast<int>(sizes.size());
    allocate_populations(pops);
    int first = 1;
    for (int p = 0; p < pops.npop; ++p) {
      pops.pops[p][0] = first;
      pops.pops[p][1] = first + sizes[static_cast<std::size_t>(p)] - 1;
      pops.pops[p][2] = sizes[static_cast<std::size_t>(p)];
      first += sizes[static_cast<std::size_t>(p)];
    }
    for_each_pair_block(pops.pops, pops.npop, [this](const PairBlock& b) {
      if (b.size() > 0) blocks.push_back(b);
      return true;
    });
  }

  [[nodiscard]] SiteLists lists(bool pairwise) const {
    const std::vector<int>& n = pairwise ? all : complete;
    const std::vector<int>& v = pairwise ? informative : varying;
    return {n.data(), static_cast<int>(n.size()), v.data(), static_cast<int>(v.size())};
  }

  // Every pair in the order, as (i, j).
  [[nodiscard]] std::vector<std::pair<int, int>> order() const {
    std::vector<std::pair<int, int>> pairs;
    for (const PairBlock& b : blocks)
      for (int i = b.first_i; i <= b.last_i; ++i)
        for (int j = b.row_start(i); j <= b.last_j; ++j) pairs.emplace_back(i, j);
    return pairs;
  }
};

// The place of the pair numbered k in the order.
PairPlace place_of(const Data& data, std::uint64_t k) {
  std::size_t b = 0;
  while (b + 1 < data.blocks.size() && data.blocks[b + 1].start <= k) ++b;
  return place_in_block(data.blocks[b], k - data.blocks[b].start);
}

TEST(ChunkLoop, PlacesInABlockFollowTheOrder) {
  const Data data({70, 90}, 20, false, 1);
  const std::vector<std::pair<int, int>> pairs = data.order();
  for (std::uint64_t k = 0; k < pairs.size(); ++k) {
    const PairPlace at = place_of(data, k);
    ASSERT_EQ(std::make_pair(at.i, at.j), pairs[k]) << "pair " << k;
  }
}

// From any place, across the end of a block: rows of at most kRowChunk
// pairs that never pass the end of a row or of the run, and the outcomes
// the per-pair step gives, in order.
TEST(ChunkLoop, CountsARunInRowChunks) {
  const Data data({70, 90, 3}, 60, true, 2);
  const std::vector<std::pair<int, int>> pairs = data.order();
  for (const bool pairwise : {false, true}) {
    const SiteLists sites = data.lists(pairwise);
    const DistanceMethod method{1, 1.0, pairwise};
    RecordingComparer comparer;
    comparer.prepare(data.seqs, comparison_for(method.method), sites);
    const ChunkJob job{&comparer, method, sites, pairwise};
    struct Run {
      std::uint64_t first, count;
    };
    const std::uint64_t total = pairs.size();
    ChunkScratch scratch;
    for (const Run run : {Run{0, total}, Run{5, 200}, Run{2400, 1000}, Run{total - 7, 7}}) {
      comparer.rows.clear();
      RecordingSink sink(pairwise);
      const EngineStatus stop = run_chunk_loop(job, nullptr, scratch, place_of(data, run.first), run.count,
                                               sink);
      ASSERT_EQ(stop.status, kApplicable);
      ASSERT_EQ(sink.distances.size(), run.count);
      std::uint64_t k = run.first;
      for (const auto& [i, first_j, count] : comparer.rows) {
        ASSERT_GE(count, 1);
        ASSERT_LE(count, kRowChunk);
        for (int c = 0; c < count; ++c, ++k) ASSERT_EQ(std::make_pair(i, first_j + c), pairs[k]);
        if (count < kRowChunk && k < run.first + run.count) {
          EXPECT_NE(pairs[k].first, i) << "a short chunk ends its row";
        }
      }
      ASSERT_EQ(k, run.first + run.count);
      for (std::uint64_t t = 0; t < run.count; ++t) {
        const auto [i, j] = pairs[run.first + t];
        PairCounts counts;
        compare_pair(data.seqs, comparison_for(method.method), sites, i, j, counts);
        const PairOutcome o = pair_outcome(counts, method, sites);
        ASSERT_TRUE(same_bits(sink.distances[t], o.distance)) << i << " " << j;
        if (pairwise) {
          ASSERT_EQ(sink.sites[t], o.sites);
          ASSERT_EQ(sink.differences[t], o.differences);
        }
      }
    }
  }
}

// The direct table answers what it holds and the rest are counted again;
// Tajima-Nei's formulas are taken a chunk at a time: the same distances as
// the formulas pair by pair, bit for bit.
TEST(ChunkLoop, DirectTableGivesTheFormulas) {
  const Data data({100, 80}, 50, false, 3);
  const SiteLists sites = data.lists(false);
  for (const int m : {0, 1, 10, 11, 2}) {
    const DistanceMethod method{m, 1.0, false};
    RecordingComparer comparer;
    comparer.prepare(data.seqs, comparison_for(m), sites);
    const ChunkJob job{&comparer, method, sites, false};
    const std::uint64_t total = data.order().size();
    ChunkScratch scratch;
    RecordingSink plain(false);
    ASSERT_EQ(run_chunk_loop(job, nullptr, scratch, place_of(data, 0), total, plain).status, kApplicable);
    DistanceMemo memo(m, 1.0, sites.n);
    ASSERT_TRUE(m == 2 ? memo.runs_for(sites.n) : memo.direct_for(sites.n));
    for (int pass = 0; pass < 2; ++pass) {
      comparer.singles.clear();
      RecordingSink memoised(false);
      ASSERT_EQ(run_chunk_loop(job, &memo, scratch, place_of(data, 0), total, memoised).status,
                kApplicable);
      for (std::uint64_t k = 0; k < total; ++k)
        ASSERT_TRUE(same_bits(memoised.distances[k], plain.distances[k]))
            << "method " << m << " pass " << pass << " pair " << k;
      // The first pass fills the table; the second finds every pair there.
      if (m != 2) {
        EXPECT_EQ(comparer.singles.empty(), pass == 1) << "method " << m << " pass " << pass;
      }
    }
  }
}

// A pair beyond the first chunk of its row fails: the loop names it, and
// the sink has taken exactly the pairs before it.
TEST(ChunkLoop, StopsAtTheFailingPair) {
  const int nseq = 100, nsite = 8;
  CharMatrix seqs = char_matrix(nsite, nseq);
  for (int s = 0; s < nsite; ++s)
    for (int q = 0; q < nseq; ++q) seqs[s][q] = q == 90 ? 1 : 0;  // A, and T for sequence 90
  std::vector<int> all(nsite);
  for (int s = 0; s < nsite; ++s) all[static_cast<std::size_t>(s)] = s;
  const SiteLists sites{all.data(), nsite, all.data(), nsite};
  const PairBlock block{0, 0, 0, nseq - 1, 0, nseq - 1, 0};
  // JC, and Tajima-Nei with its formulas taken a chunk at a time.
  for (const int method : {0, 2}) {
    ReferenceComparer comparer;
    comparer.prepare(seqs, comparison_for(method), sites);
    const ChunkJob job{&comparer, DistanceMethod{method, 1.0, false}, sites, false};
    DistanceMemo memo(method, 1.0, nsite);
    for (DistanceMemo* m : {static_cast<DistanceMemo*>(nullptr), &memo}) {
      ChunkScratch scratch;
      for (const int from : {1, 70}) {
        RecordingSink sink(false);
        const std::uint64_t left = block.size() - static_cast<std::uint64_t>(from - 1);
        const EngineStatus stop = run_chunk_loop(job, m, scratch, PairPlace{&block, 0, from}, left, sink);
        EXPECT_EQ(stop.status, kInapplicable);
        EXPECT_EQ(stop.i, 0);
        EXPECT_EQ(stop.j, 90);
        ASSERT_EQ(sink.distances.size(), static_cast<std::size_t>(90 - from));
        for (const double d : sink.distances) EXPECT_EQ(d, 0.0);
      }
    }
  }
}

// Each pair's distance and differences, the sums and the site means from
// one thread and from the pair threads, bit for bit, with the memo's
// direct table and without, under both deletion modes.
TEST(ChunkLoop, EngineOnOneThreadAndOnThreadsAgree) {
  const Data data({70, 90, 1, 40}, 80, true, 4);
  const std::uint64_t total = data.order().size();
  ASSERT_GT(total, 2u * PairWorkers::kChunkPairs);
  for (const int m : {0, 1, 8, 11}) {
    for (const bool pairwise : {false, true}) {
      const SiteLists sites = data.lists(pairwise);
      for (const bool keep : {false, true}) {
        const DistanceMethod method{m, 1.0, pairwise};
        const int fixed_n = pairwise ? -1 : sites.n;
        FastComparer fast(data.nseq, data.nsite, comparison_for(m));
        DistanceMemo memo(m, 1.0, fixed_n);
        auto summary = [&] {
          DistanceSummary s = make_distance_summary(data.pops.npop, true);
          if (keep) {
            s.pair_distances.resize(total);
            s.pair_differences.resize(total);
          }
          return s;
        };
        DistanceSummary one = summary();
        ASSERT_EQ(compute_distances(data.seqs, sites, data.pops, method,
                                    PairCounting{fast, nullptr, &memo}, one)
                      .status,
                  kApplicable);
        for (const int threads : {2, 3}) {
          PairWorkers workers(data.pops, threads, method, fixed_n);
          DistanceSummary many = summary();
          ASSERT_EQ(compute_distances(data.seqs, sites, data.pops, method,
                                      PairCounting{fast, &workers, &memo}, many)
                        .status,
                    kApplicable);
          const std::string what = "method " + std::to_string(m) + (pairwise ? " pairwise" : "") +
                                   (keep ? " kept" : "") + " threads " + std::to_string(threads);
          EXPECT_TRUE(same_bits(one.whole_sum, many.whole_sum)) << what;
          EXPECT_EQ(one.npairs, many.npairs) << what;
          EXPECT_EQ(one.site_sum, many.site_sum) << what;
          EXPECT_EQ(one.min_sites, many.min_sites) << what;
          EXPECT_EQ(one.max_sites, many.max_sites) << what;
          for (int p = 0; p < data.pops.npop; ++p) {
            EXPECT_TRUE(same_bits(one.within[p], many.within[p])) << what;
            EXPECT_TRUE(same_bits(one.within_sites[p], many.within_sites[p])) << what;
            for (int q = 0; q < data.pops.npop; ++q) {
              EXPECT_TRUE(same_bits(one.between[p][q], many.between[p][q])) << what;
              EXPECT_TRUE(same_bits(one.between_sites[p][q], many.between_sites[p][q])) << what;
            }
          }
          for (std::uint64_t k = 0; k < (keep ? total : 0); ++k) {
            ASSERT_TRUE(same_bits(one.pair_distances[k], many.pair_distances[k])) << what;
            ASSERT_EQ(one.pair_differences[k], many.pair_differences[k]) << what;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace gadrin
