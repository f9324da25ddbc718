#include "bootstrap/bootstrap.h"

#include <gtest/gtest.h>

#include "support/error.h"
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "distance/fast_comparer.h"
#include "distance/memo.h"
#include "input/encoding.h"
#include "storage/storage.h"

namespace gadrin {
namespace {

// Counts that make every JC pair inapplicable (p = 1) for the first
// `failures` engine calls, and identical pairs afterwards.
class FailingComparer final : public PairComparer {
 public:
  explicit FailingComparer(int failures) : failures_(failures) {}
  void prepare(const CharMatrix&, int, const SiteLists& sites) override {
    n_ = sites.n;
    ++calls_;
  }
  void compare(int, int, PairCounts& counts) const override {
    counts = PairCounts{};
    if (calls_ <= failures_) counts.P = n_;
  }
  int calls() const { return calls_; }

 private:
  int failures_;
  int calls_ = 0;
  int n_ = 0;
};

// One population of two sequences over four identical complete sites.
struct TwoSequences {
  SequenceData alignment;
  PopulationTable populations;
  TwoSequences() {
    SequenceData& a = alignment;
    a.nseq = 2;
    a.nsite = a.ncomplete = 4;
    allocate_alignment(a);
    for (int s = 0; s < 4; ++s) {
      a.seqs[s][0] = a.seqs[s][1] = 0;
      a.complete[s] = s;
      a.site_class[s] = 0;
    }
    populations.npop = 1;
    allocate_populations(populations);
    populations.pops[0][0] = 1;
    populations.pops[0][1] = 2;
    populations.pops[0][2] = 2;
  }
};

TEST(Bootstrap, InapplicableDrawsAreRedrawnAndCounted) {
  Parameters parameters;
  parameters.nboot = 3;
  parameters.seed = 1;
  const TwoSequences data;
  Bootstrap b = make_bootstrap(1);
  FailingComparer comparer(kMaxInapplicableInARow - 1);
  bootstrap_first_stage(parameters, 1, b, nullptr);
  bootstrap_second_stage(
      ReplicateSource{parameters, data.alignment, data.populations, PairCounting{comparer}}, b,
      nullptr);
  EXPECT_EQ(b.ninap, kMaxInapplicableInARow - 1);
  EXPECT_EQ(comparer.calls(), kMaxInapplicableInARow - 1 + 3);
  EXPECT_EQ(b.sums.replicates, 3);
  EXPECT_EQ(b.sums.within_sums[0], 0.0);
}

TEST(Bootstrap, GivesUpAfterTooManyInapplicableDrawsInARow) {
  Parameters parameters;
  parameters.nboot = 2147483647;
  parameters.seed = 1;
  const TwoSequences data;
  Bootstrap b = make_bootstrap(1);
  FailingComparer comparer(kMaxInapplicableInARow);
  bootstrap_first_stage(parameters, 1, b, nullptr);
  EXPECT_GADRIN_ERROR(
      bootstrap_second_stage(
          ReplicateSource{parameters, data.alignment, data.populations, PairCounting{comparer}}, b,
          nullptr),
      Stream::out, "^bootstrap stopped: 10000 inapplicable replicates in a row\n$");
}

// Six populations of three sequences over few sites: many pair distances
// and da values are equal or clamped to 0, so replicate trees take varying
// numbers of tie draws, and Jukes-Cantor finds some replicates
// inapplicable. Replicates computed side by side, started at predicted
// generator positions and recomputed where those were wrong, must give
// exactly the sums, support counts and generator position of the one-thread
// loop.
TEST(Bootstrap, SideBySideGivesTheOneThreadResults) {
  std::uint64_t state = 99;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>(state >> 60);
  };
  SequenceData a;
  a.nseq = 18;
  a.nsite = 12;
  allocate_alignment(a);
  for (int s = 0; s < a.nsite; ++s)
    for (int q = 0; q < a.nseq; ++q) a.seqs[s][q] = "ATGC"[next() % 5 == 0 ? next() % 4 : s % 4];
  code_nucleotides(a, {1, 1, 1});
  PopulationTable pops;
  pops.npop = 6;
  allocate_populations(pops);
  for (int p = 0; p < 6; ++p) {
    pops.pops[p][0] = 3 * p + 1;
    pops.pops[p][1] = 3 * p + 3;
    pops.pops[p][2] = 3;
  }
  int mispredicted = 0, inapplicable = 0;
  for (const int method : {0, 10, 12}) {
    struct Result {
      Bootstrap b;
      RunTrees trees;
    };
    std::vector<std::unique_ptr<Result>> results;
    for (const int threads : {1, 2, 3}) {
      Parameters par;
      par.method = method;
      par.nboot = 60;
      par.seed = 7;
      auto r = std::make_unique<Result>(Result{make_bootstrap(6), make_run_trees(6)});
      bootstrap_first_stage(par, 6, r->b, &r->trees);
      // A fixed observed tree: a caterpillar.
      for (int k = 0; k < 3; ++k) {
        r->trees.observed.join[k][0] = k == 0 ? 1 : 6 + k;
        r->trees.observed.join[k][1] = k + 2;
        r->trees.observed.join[k][2] = 0;
      }
      r->trees.observed.join[3][0] = 9;
      r->trees.observed.join[3][1] = 5;
      r->trees.observed.join[3][2] = 6;
      FastComparer comparer(a.nseq, a.nsite, comparison_for(method));
      DistanceMemo memo(method, 1.0);
      ReplicateSource source{par, a, pops, PairCounting{comparer, nullptr, &memo}};
      source.threads = threads;
      source.make_comparer = [&a, method] {
        return std::make_unique<FastComparer>(a.nseq, a.nsite, comparison_for(method));
      };
      bootstrap_second_stage(source, r->b, &r->trees);
      results.push_back(std::move(r));
    }
    const Result& one = *results[0];
    mispredicted += results[2]->b.recomputed;
    inapplicable += one.b.ninap;
    for (std::size_t k = 1; k < results.size(); ++k) {
      const Result& other = *results[k];
      EXPECT_EQ(other.b.ninap, one.b.ninap) << method;
      EXPECT_EQ(other.b.generator.draws, one.b.generator.draws) << method;
      EXPECT_EQ(std::memcmp(&other.b.sums.whole_sum, &one.b.sums.whole_sum, sizeof(double)), 0);
      for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(std::memcmp(&other.b.sums.within_sums[p], &one.b.sums.within_sums[p], sizeof(double)), 0);
        for (int q = 0; q < 6; ++q)
          EXPECT_EQ(std::memcmp(&other.b.sums.da_sums[p][q], &one.b.sums.da_sums[p][q], sizeof(double)), 0);
      }
      for (int b = 0; b < 3; ++b) EXPECT_EQ(other.trees.support[b], one.trees.support[b]) << method;
    }
  }
  EXPECT_GT(mispredicted, 0) << "the data must make predictions fail";
  EXPECT_GT(inapplicable, 0) << "the data must make replicates inapplicable";
}

// Level 2 dumps the node records, level 1 the partition tables; any other
// level neither.
TEST(Bootstrap, DumpStreamsFollowTheVerbosityLevel) {
  struct Case {
    int level;
    std::FILE* nodes;
    std::FILE* partitions;
  };
  const Case cases[] = {{0, nullptr, nullptr}, {1, nullptr, stdout}, {2, stdout, nullptr},
                        {3, nullptr, nullptr}, {-1, nullptr, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(node_dump(c.level, stdout), c.nodes) << c.level;
    EXPECT_EQ(partition_dump(c.level, stdout), c.partitions) << c.level;
    EXPECT_EQ(dumps_tree_steps(c.level, stdout), c.nodes != nullptr || c.partitions != nullptr);
    // Without a stream nothing is dumped at any level.
    EXPECT_EQ(node_dump(c.level, nullptr), nullptr);
    EXPECT_FALSE(dumps_tree_steps(c.level, nullptr));
  }
}

}  // namespace
}  // namespace gadrin
