#include "distance/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "distance/formulas.h"
#include "distance/methods.h"
#include "support/coded.h"

namespace gadrin {
namespace {

constexpr double kGarbage = 99.0;

// The inputs and the summary of one engine call. The summary starts as
// garbage, so that a value the engine fails to set shows.
class Engine : public testing::Test {
 protected:
  // Sequences as text coded by position in `alphabet`; populations as
  // (first, last) sequence numbers counted from 1.
  void load(std::initializer_list<const char*> rows,
            std::initializer_list<std::pair<int, int>> ranges, const char* alphabet = "ATGC") {
    nseq = static_cast<int>(rows.size());
    nsite = static_cast<int>(std::strlen(*rows.begin()));
    seqs = testing_support::coded(rows, alphabet);
    std::vector<int> all;
    std::vector<int> varying;
    for (int s = 0; s < nsite; ++s) {
      all.push_back(s);
      for (int k = 1; k < nseq; ++k) {
        if (seqs[s][k] != seqs[s][0]) {
          varying.push_back(s);
          break;
        }
      }
    }
    set_lists(all, varying);

    pops.npop = npop = static_cast<int>(ranges.size());
    allocate_populations(pops);
    int p = 0;
    for (const auto& [first, last] : ranges) {
      pops.pops[p][0] = first;
      pops.pops[p][1] = last;
      pops.pops[p][2] = last - first + 1;
      ++p;
    }
    out = make_distance_summary(npop);
    out.whole_sum = kGarbage;
    out.npairs = 99;
    for (int a = 0; a < npop; ++a) {
      out.within[a] = kGarbage;
      for (int b = 0; b < npop; ++b) out.between[a][b] = kGarbage;
    }
  }

  // Site lists as a replicate draws them, with repeats.
  void set_lists(const std::vector<int>& c, const std::vector<int>& v) {
    n = static_cast<int>(c.size());
    nvar = static_cast<int>(v.size());
    complete = int_vector(n);
    variable = int_vector(nvar);
    for (int k = 0; k < n; ++k) complete[k] = c[k];
    for (int k = 0; k < nvar; ++k) variable[k] = v[k];
  }

  SiteLists sites() const { return SiteLists{complete.data(), n, variable.data(), nvar}; }

  EngineStatus run(int method, PairComparer& comparer, double gamma = 1.0) {
    return compute_distances(seqs, sites(), pops, DistanceMethod{method, gamma},
                             PairCounting{comparer}, out);
  }
  int run(int method, double gamma = 1.0) {
    ReferenceComparer walk;
    return run(method, walk, gamma).status;
  }

  // run() with the status and what it printed on standard output.
  std::pair<EngineStatus, std::string> run_captured(int method) {
    ReferenceComparer walk;
    testing::internal::CaptureStdout();
    const EngineStatus status = run(method, walk);
    std::fflush(stdout);
    return {status, testing::internal::GetCapturedStdout()};
  }

  void expect_all(const DoubleMatrix& m, double value, const char* what) const {
    for (int a = 0; a < npop; ++a) {
      for (int b = 0; b < npop; ++b) EXPECT_EQ(m[a][b], value) << what << "[" << a << "][" << b << "]";
    }
  }

  int nseq = 0, nsite = 0, npop = 0, n = 0, nvar = 0;
  CharMatrix seqs;
  IntVector complete, variable;
  PopulationTable pops;
  DistanceSummary out;
};

// p-distance over 4 sites: d(0,1) = 1/4, d(0,2) = 2/4, d(1,2) = 1/4;
// within = (0.25 + 0.5 + 0.25) / 3 = 1/3.
TEST_F(Engine, OnePopulation) {
  load({"AAAA", "AAAT", "AATT"}, {{1, 3}});
  ASSERT_EQ(run(10), kApplicable);
  EXPECT_EQ(out.npairs, 3);
  EXPECT_DOUBLE_EQ(out.whole_sum, 1.0);
  EXPECT_DOUBLE_EQ(out.within[0], 1.0 / 3.0);
  EXPECT_EQ(whole_diversity(out), out.within[0]);
  expect_all(out.between, 0.0, "between");
}

// p-distance over 4 sites. Within: d(0,1) = 0.25, d(2,3) = 0.25.
// Between: d(0,2) = 0.5, d(0,3) = 0.75, d(1,2) = 0.75, d(1,3) = 0.5,
// dxy = 2.5 / 4 = 0.625, da = 0.625 - (0.25 + 0.25) / 2 = 0.375.
// Whole sample: 0.25 + 0.25 + 2.5 = 3 over 1 + 1 + 4 = 6 pairs.
class TwoPopulations : public Engine {
 protected:
  void SetUp() override { load({"AAAA", "AAAT", "GGAA", "GGAT"}, {{1, 2}, {3, 4}}); }
};

TEST_F(TwoPopulations, Values) {
  ASSERT_EQ(run(10), kApplicable);
  EXPECT_EQ(out.npairs, 6);
  EXPECT_EQ(out.whole_sum, 3.0);
  EXPECT_EQ(out.within[0], 0.25);
  EXPECT_EQ(out.within[1], 0.25);
  EXPECT_EQ(out.between[1][0], 0.625);
  EXPECT_EQ(out.between[0][1], 0.375);
  EXPECT_EQ(out.between[0][0], 0.0);
  EXPECT_EQ(out.between[1][1], 0.0);
}

// Populations: sequences 1-3 and 3-4; sequence 5 is in no population and
// differs from all at every site, so comparing it would show.
// p-distance over 4 sites: within[0] = (0.25 + 0.5 + 0.25) / 3 = 1/3,
// within[1] = d(2,3) = 0.25. Between, i in {0,1,2}, j in {2,3}:
// 0.5 + 0.75 + 0.25 + 0.5 + 0 + 0.25 = 2.25, dxy = 2.25 / 6 = 0.375,
// da = 0.375 - (1/3 + 0.25) / 2 = 1/12. Pairs 3 + 1 + 6 = 10, sum 3.5.
TEST_F(Engine, OverlappingAndUncoveredRanges) {
  load({"AAAA", "AAAT", "AATT", "ATTT", "CCCC"}, {{1, 3}, {3, 4}});
  ASSERT_EQ(run(10), kApplicable);
  EXPECT_EQ(out.npairs, 10);
  EXPECT_DOUBLE_EQ(out.whole_sum, 3.5);
  EXPECT_DOUBLE_EQ(out.within[0], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(out.within[1], 0.25);
  EXPECT_DOUBLE_EQ(out.between[1][0], 0.375);
  EXPECT_DOUBLE_EQ(out.between[0][1], 1.0 / 12.0);
}

// Method 8 with equal base frequencies (8 of each base in every pair of 16
// sites) reduces to d = -0.25 (ln w1 + ln w2 + ln w3), w1 = 1 - 4 P1 - Q,
// w2 = 1 - 4 P2 - Q, w3 = 1 - 2 Q.
//   pair (0,1): P1 = 2/16, w1 = 0.5:             d = 0.25 ln 2 = 0.173287
//   pair (2,3): Q = 2/16, w1 = w2 = 0.875, w3 = 0.75:
//               d = -0.25 (2 ln 0.875 + ln 0.75) = 0.138686
//   pair (4,5): P2 = 2/16, w2 = 0.5:             d = 0.173287
//   pair (4,6): P1 = 6/16, w1 = 1 - 1.5 < 0:     inapplicable
class FailureInThirdPopulation : public Engine {
 protected:
  void SetUp() override {
    load({"ATGCATGCATGCATGC", "GTACATGCATGCATGC", "ATGCATGCATGCATGC", "TAGCATGCATGCATGC",
          "ATGCATGCATGCATGC", "ACGTATGCATGCATGC", "GTACGTACGTACATGC"},
         {{1, 2}, {3, 4}, {5, 7}});
  }
  static constexpr double kD01 = 0.17328679513998632;
  static constexpr double kD23 = 0.13868621442520654;
  static constexpr double kD45 = 0.17328679513998632;
};

// The engine stops at the failing pair and names it in its status; it
// prints nothing (the analysis decides what to say).
TEST_F(FailureInThirdPopulation, StopsAtTheFailingPair) {
  const auto [status, printed] = run_captured(8);
  EXPECT_EQ(status.status, kInapplicable);
  EXPECT_EQ(status.i, 4);
  EXPECT_EQ(status.j, 6);
  EXPECT_EQ(printed, "");
  EXPECT_NEAR(out.within[0], kD01, 1e-15);
  EXPECT_NEAR(out.within[1], kD23, 1e-15);
  EXPECT_NEAR(out.whole_sum, kD01 + kD23 + kD45, 1e-15);
  EXPECT_EQ(out.npairs, 3);
}

// A against T at every site makes every nucleotide method inapplicable
// except the proportions 10, 11, 12 (methods 3, 8, 9 through 0/0
// frequency terms); amino acids A against C differ at every site (p = 1).
class InapplicablePair : public Engine, public testing::WithParamInterface<int> {};

TEST_P(InapplicablePair, IsReturnedNotPrinted) {
  const int method = GetParam();
  if (method_info(method).amino) {
    load({"AAAA", "CCCC"}, {{1, 2}}, "ACDEFGHIKLMNPQRSTVWY");
  } else {
    load({"AAAA", "TTTT"}, {{1, 2}});
  }
  const auto [status, printed] = run_captured(method);
  EXPECT_EQ(status.status, kInapplicable);
  EXPECT_EQ(status.i, 0);
  EXPECT_EQ(status.j, 1);
  EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(Engine, InapplicablePair,
                         testing::Values(0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 14, 15, 16),
                         [](const auto& info) { return "Method" + std::to_string(info.param); });

// The replicate drew only constant sites (0, 0, 2): the variable-site list
// is empty.
TEST_F(Engine, ReplicateOfConstantSites) {
  for (int method = 0; method < kMethodCount; ++method) {
    load({"ATGC", "ACGC", "ATGA", "ATGC"}, {{1, 2}, {3, 4}});
    set_lists({0, 0, 2}, {});
    const int status = run(method);
    const int comparison = comparison_for(method);
    if (comparison == 4 || comparison == 5 || comparison == 6) {
      EXPECT_EQ(status, kNoComparableSite) << "method " << method;
      EXPECT_EQ(out.npairs, 0) << "method " << method;
      continue;
    }
    EXPECT_EQ(status, kApplicable) << "method " << method;
    EXPECT_EQ(out.npairs, 6) << "method " << method;
    EXPECT_EQ(out.whole_sum, 0.0) << "method " << method;
    EXPECT_EQ(out.within[0], 0.0) << "method " << method;
    EXPECT_EQ(out.within[1], 0.0) << "method " << method;
    expect_all(out.between, 0.0, "between");
  }
}

// Counts with the reference walk and records how the engine drives it.
class RecordingComparer final : public PairComparer {
 public:
  void prepare(const CharMatrix& seqs, int comparison, const SiteLists& sites) override {
    ++prepared;
    prepared_comparison = comparison;
    prepared_sites = sites;
    inner.prepare(seqs, comparison, sites);
  }
  void compare(int i, int j, PairCounts& counts) const override {
    pairs.emplace_back(i, j);
    inner.compare(i, j, counts);
  }

  int prepared = 0;
  int prepared_comparison = 0;
  SiteLists prepared_sites{};
  mutable std::vector<std::pair<int, int>> pairs;

 private:
  ReferenceComparer inner;
};

// Within populations first, then population pairs (p, q) in order, i outer.
TEST_F(Engine, ComparerIsPreparedOnceAndAskedInOrder) {
  load({"AAAA", "AAAT", "GGAA", "GGAT", "CCAA", "CCAT"}, {{1, 2}, {3, 4}, {5, 6}});
  RecordingComparer comparer;
  ASSERT_EQ(run(10, comparer).status, kApplicable);
  EXPECT_EQ(comparer.prepared, 1);
  EXPECT_EQ(comparer.prepared_comparison, 6);
  EXPECT_EQ(comparer.prepared_sites.complete, complete.data());
  EXPECT_EQ(comparer.prepared_sites.n, n);
  EXPECT_EQ(comparer.prepared_sites.variable, variable.data());
  EXPECT_EQ(comparer.prepared_sites.v, nvar);
  const std::vector<std::pair<int, int>> expected = {
      {0, 1}, {2, 3}, {4, 5}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {0, 4},
      {0, 5}, {1, 4}, {1, 5}, {2, 4}, {2, 5}, {3, 4}, {3, 5}};
  EXPECT_EQ(comparer.pairs, expected);
  EXPECT_EQ(out.npairs, 15);
}

}  // namespace
}  // namespace gadrin
