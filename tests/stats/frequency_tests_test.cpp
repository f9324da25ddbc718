#include "stats/frequency_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "stats/rows.h"

namespace gadrin {
namespace {

using testing_support::coded_rows;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct CountsCase {
  const char* what;
  std::vector<std::string> rows;
  int segregating, mutations, singletons;
  double k;
  std::vector<int> singletons_of;
  friend void PrintTo(const CountsCase& c, std::ostream* os) { *os << c.what; }
};

const CountsCase kCounts[] = {
    // Site 0: a singleton G in sequence 3; site 1: a 2-2 split; k = (3 + 4)/6.
    {"singletonAndSplit", {"AACG", "ATCG", "AACG", "GTCG"}, 2, 2, 1, 7.0 / 6.0, {0, 0, 0, 1}},
    // One site of three bases A T G G: two mutations, two singletons (A in
    // sequence 0, T in 1); k = 5/6.
    {"threeBases", {"A", "T", "G", "G"}, 1, 2, 2, 5.0 / 6.0, {1, 1, 0, 0}},
    // One base in one sequence and the other in all the rest, at two sites,
    // in different sequences: each a singleton; k = (3 + 3)/6.
    {"oneAgainstTheRest", {"AA", "GA", "AA", "AG"}, 2, 2, 2, 1.0, {0, 1, 0, 1}},
    // Four bases at one site among four sequences: three mutations, four
    // singleton bases; every pair differs.
    {"fourBases", {"A", "T", "G", "C"}, 1, 3, 4, 1.0, {1, 1, 1, 1}},
    {"invariant", {"AC", "AC", "AC", "AC", "AC"}, 0, 0, 0, 0.0, {0, 0, 0, 0, 0}},
};

class MutationCountsTable : public testing::TestWithParam<CountsCase> {};

TEST_P(MutationCountsTable, CountsOverAllSites) {
  const CountsCase& c = GetParam();
  const CharMatrix seqs = coded_rows(c.rows);
  std::vector<int> members, sites;
  for (int q = 0; q < static_cast<int>(c.rows.size()); ++q) members.push_back(q);
  for (int s = 0; s < static_cast<int>(c.rows[0].size()); ++s) sites.push_back(s);
  const MutationCounts m = mutation_counts(seqs, members, sites);
  EXPECT_EQ(m.n, static_cast<int>(c.rows.size()));
  EXPECT_EQ(m.segregating, c.segregating);
  EXPECT_EQ(m.mutations, c.mutations);
  EXPECT_EQ(m.singletons, c.singletons);
  EXPECT_DOUBLE_EQ(m.mean_differences, c.k);
  EXPECT_EQ(m.singletons_of, c.singletons_of);
}

INSTANTIATE_TEST_SUITE_P(FrequencyTests, MutationCountsTable, testing::ValuesIn(kCounts),
                         [](const auto& info) { return std::string(info.param.what); });

// Members and sites taken in the order given: U_i follows the members.
TEST(MutationCounts, SubsetOfMembersAndSites) {
  const CharMatrix seqs = coded_rows({"AACG", "ATCG", "AACG", "GTCG", "GTCC"});
  const std::vector<int> members = {4, 0, 3, 1}, sites = {0, 3};
  const MutationCounts m = mutation_counts(seqs, members, sites);
  // Site 0: G A G A (no singleton); site 3: C G G G: a singleton in member 0.
  EXPECT_EQ(m.segregating, 2);
  EXPECT_EQ(m.mutations, 2);
  EXPECT_EQ(m.singletons, 1);
  EXPECT_EQ(m.singletons_of, (std::vector<int>{1, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(m.mean_differences, 7.0 / 6.0);
}

struct FsCase {
  const char* what;
  int n, haplotypes;
  double theta, fs;
  double tolerance;  // relative
  friend void PrintTo(const FsCase& c, std::ostream* os) { *os << c.what; }
};

// P(K = k) = |s(n, k)| theta^k / (theta)_n.
const FsCase kFs[] = {
    // n = 4, theta = 1: |s(4, k)| = 6 11 6 1 over 24; S' = P(K >= 3) = 7/24.
    {"fourAtThetaOne", 4, 3, 1.0, std::log(7.0 / 17.0), 1e-14},
    // theta = 2: weights 12 44 48 16 over 120; S' = 108/120.
    {"fourAtThetaTwo", 4, 2, 2.0, std::log(9.0), 1e-14},
    {"allDistinctOfFour", 4, 4, 1.0, std::log(1.0 / 23.0), 1e-14},
    // 1 - S' = P(K = 1) = (n - 1)!/n! = 1/1000.
    {"thousandTwoHaplotypes", 1000, 2, 1.0, std::log(999.0), 1e-12},
    // S' = 1/1000!, so Fs = -ln(1000! - 1) = -ln 1000! to double precision.
    {"thousandAllDistinct", 1000, 1000, 1.0, -5912.128178488163, 1e-13},
    // From the Stirling numbers as exact integers (theta rational, every
    // weight an integer), the two tails' logarithms taken exactly.
    {"thousandMiddle", 1000, 150, 50.0, 0.48873158613423584, 1e-9},
    {"thousandFew", 1000, 40, 3.5, -11.414391750247887, 1e-10},
};

class FuFsTable : public testing::TestWithParam<FsCase> {};

TEST_P(FuFsTable, AgainstExactTails) {
  const FsCase& c = GetParam();
  const FuFs fs(c.n);
  const double value = fs(c.haplotypes, c.theta);
  EXPECT_NEAR(value, c.fs, c.tolerance * std::fabs(c.fs));
}

INSTANTIATE_TEST_SUITE_P(FrequencyTests, FuFsTable, testing::ValuesIn(kFs),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(FuFs, LimitsAndUndefinedValues) {
  const FuFs four(4);
  EXPECT_EQ(four(1, 1.0), kInf) << "S' = 1";
  EXPECT_TRUE(std::isnan(four(2, 0.0))) << "theta 0";
  EXPECT_TRUE(std::isnan(FuFs(3)(2, 1.0))) << "fewer than four sequences";
  // More haplotypes make S' smaller and Fs lower; a larger theta the reverse.
  const FuFs fifty(50);
  for (int k = 2; k < 50; ++k) EXPECT_LT(fifty(k + 1, 5.0), fifty(k, 5.0)) << k;
  EXPECT_GT(fifty(10, 6.0), fifty(10, 5.0));
}

// kFour's counts (n = 4, eta = 2, eta_s = 1, k = 7/6, U = 0 0 0 1), worked
// with a_4 = 11/6, b_4 = 49/36, a_5 = 25/12:
// D*: c = 4/9, d = 10/9, v = 83/255, u = 29/85;
//   D* = (4/3 * 2 - 11/6) / sqrt(2u + 4v) = (5/6) / sqrt(506/255).
// F*: v = 71/1020, u = 3/11 - 71/1020 = 2279/11220;
//   F* = (7/6 - 3/4) / sqrt(2u + 4v) = (5/12) / sqrt(3841/5610).
// R2: sum of (U_i - 7/12)^2 = 3 (49/144) + 25/144 = 43/36;
//   R2 = sqrt(43/144) / 2 = sqrt(43)/24.
TEST(FuLi, SmallSampleByHand) {
  EXPECT_NEAR(fu_li_d_star(4, 2, 1), (5.0 / 6.0) / std::sqrt(506.0 / 255.0), 1e-15);
  EXPECT_NEAR(fu_li_f_star(4, 2, 1, 7.0 / 6.0), (5.0 / 12.0) / std::sqrt(3841.0 / 5610.0), 1e-15);
  const std::vector<int> u = {0, 0, 0, 1};
  EXPECT_NEAR(ramos_onsins_rozas_r2(u, 7.0 / 6.0, 2), std::sqrt(43.0) / 24.0, 1e-15);
}

TEST(FuLi, UndefinedBelowFourSequencesOrWithoutMutations) {
  EXPECT_TRUE(std::isnan(fu_li_d_star(3, 5, 2)));
  EXPECT_TRUE(std::isnan(fu_li_f_star(3, 5, 2, 1.0)));
  EXPECT_TRUE(std::isnan(fu_li_d_star(10, 0, 0)));
  EXPECT_TRUE(std::isnan(fu_li_f_star(10, 0, 0, 0.0)));
  const std::vector<int> three = {1, 0, 0}, four = {0, 0, 0, 0};
  EXPECT_TRUE(std::isnan(ramos_onsins_rozas_r2(three, 1.0, 1)));
  EXPECT_TRUE(std::isnan(ramos_onsins_rozas_r2(four, 0.0, 0)));
}

// Every mutation a singleton (a star): D* and F* far below 0. No singleton
// at all: above 0. The variance terms stay positive for every n.
TEST(FuLi, SignsAndPositiveVariance) {
  EXPECT_LT(fu_li_d_star(20, 30, 30), -2.0);
  EXPECT_GT(fu_li_d_star(20, 30, 0), 1.0);
  EXPECT_LT(fu_li_f_star(20, 30, 30, 3.0), -2.0);
  EXPECT_GT(fu_li_f_star(20, 30, 0, 10.0), 1.0);
  for (int n = 4; n <= 1000; ++n) {
    EXPECT_TRUE(std::isfinite(fu_li_d_star(n, 1, 0))) << n;
    EXPECT_TRUE(std::isfinite(fu_li_f_star(n, 1, 0, 1.0))) << n;
  }
}

}  // namespace
}  // namespace gadrin
