/*
 * Runs the bootstrap's second stage through ReplicateSource with a comparer that fails a set
 * number of engine calls. It checks that inapplicable replicates are redrawn and counted, and that
 * kMaxInapplicableInARow of them in a row end the process with exit code 1. It also checks which
 * stream each verbosity level dumps to.
 */
#include "driver/bootstrap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "storage/storage.h"

namespace gadrin {
namespace {

// Counts that make every JC pair inapplicable (p = 1) for the first
// `failures` engine calls, and identical pairs afterwards.
class FailingComparer final : public PairComparer {
 public:
  explicit FailingComparer(int failures) : failures_(failures) {}
  // Each prepare is one engine call on a fresh replicate; n_ keeps that replicate's site count so
  // compare can mark every site.
  void prepare(const CharMatrix&, int, const SiteLists& sites) override {
    n_ = sites.n;
    ++calls_;
  }
  // While calls_ is at most failures_, P equal to the site count makes p = 1; after that the
  // zeroed counts describe identical sequences.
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
  Alignment alignment;
  Populations populations;
  TwoSequences() {
    Alignment& a = alignment;
    a.nseq = 2;
    a.nsite = a.ncomplete = 4;
    allocate_alignment(a);
    // Every site holds code 0 in both sequences and is listed as complete, so a replicate that
    // passes gives distance 0.
    for (int s = 0; s < 4; ++s) {
      a.seqs[s][0] = a.seqs[s][1] = 0;
      a.complete[s] = s;
      a.site_class[s] = 0;
    }
    populations.npop = 1;
    allocate_populations(populations);
    // Row 0 of the table: first sequence 1, last 2, size 2, counted from 1.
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
  Bootstrap b = make_bootstrap(4, 1);
  FailingComparer comparer(kMaxInapplicableInARow - 1);
  bootstrap_first_stage(parameters, 1, b, nullptr);
  bootstrap_second_stage(
      ReplicateSource{parameters, data.alignment, data.populations, PairCounting{comparer}}, b,
      nullptr);
  EXPECT_EQ(b.ninap, kMaxInapplicableInARow - 1);
  // One engine call for each redrawn replicate, plus one for each of the three kept ones:
  // kMaxInapplicableInARow - 1 + 3.
  EXPECT_EQ(comparer.calls(), kMaxInapplicableInARow - 1 + 3);
  EXPECT_EQ(b.sums.replicates, 3);
  EXPECT_EQ(b.sums.within_sums[0], 0.0);
}

TEST(Bootstrap, GivesUpAfterTooManyInapplicableDrawsInARow) {
  Parameters parameters;
  // With nboot at INT_MAX, only the inapplicable limit can end the run.
  parameters.nboot = 2147483647;
  parameters.seed = 1;
  const TwoSequences data;
  Bootstrap b = make_bootstrap(4, 1);
  FailingComparer comparer(kMaxInapplicableInARow);
  bootstrap_first_stage(parameters, 1, b, nullptr);
  // stdout is pointed at stderr, so the message is matched whichever of the two it is written to.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        bootstrap_second_stage(
            ReplicateSource{parameters, data.alignment, data.populations, PairCounting{comparer}},
            b, nullptr);
      },
      testing::ExitedWithCode(1), "^bootstrap stopped: 10000 inapplicable replicates in a row\n$");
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
    EXPECT_EQ(node_dump(c.level), c.nodes) << c.level;
    EXPECT_EQ(partition_dump(c.level), c.partitions) << c.level;
  }
}

}  // namespace
}  // namespace gadrin
