/*
 * Tests the bootstrap accumulators. add_replicate adds each replicate's within, dxy, da and
 * whole-sample values and their squares into RunningSums. bootstrap_stat turns a sum S, a sum of
 * squares Q and a count n into a mean and an unbiased variance. summarise applies that to every
 * statistic to give standard errors, and fill_tree_input chooses da or dxy for the tree matrix.
 */
#include "bootstrap/running_sums.h"
#include "distance/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace gadrin {
namespace {

TEST(BootstrapStat, UnbiasedVarianceOfTheReplicateValues) {
  // Values 1, 2, 3: S = 6, Q = 14, mean 2, q = 14/3, d = 14/3 - 4 = 2/3,
  // d / 2 = 1/3, variance 3 * 1/3 = 1.
  const BootstrapStat st = bootstrap_stat(6, 14, 3);
  EXPECT_DOUBLE_EQ(st.mean, 2);
  EXPECT_DOUBLE_EQ(st.variance, 1);
  EXPECT_DOUBLE_EQ(standard_error(st.variance), 1);
}

TEST(BootstrapStat, EqualValuesNeverGiveANegativeVariance) {
  // 0.1 three times: q - m*m comes out as a tiny negative number in doubles.
  const double v = 0.1;
  const double S = v + v + v, Q = v * v + v * v + v * v;
  // This guards that rounding really goes negative here, so the next line tests the clamp to zero
  // rather than an exact zero.
  ASSERT_LT(Q / 3 - (S / 3) * (S / 3), 0);
  EXPECT_EQ(bootstrap_stat(S, Q, 3).variance, 0.0);
}

// With one replicate the variance is undefined. standard_error returns a NaN with its sign bit
// clear, so printf writes "nan", even when given -NaN.
TEST(BootstrapStat, OneReplicatePrintsAPositiveNan) {
  const BootstrapStat st = bootstrap_stat(0.25, 0.0625, 1);
  const double se = standard_error(st.variance);
  ASSERT_TRUE(std::isnan(se));
  char text[32];
  std::snprintf(text, sizeof text, "%10.8f", se);
  EXPECT_STREQ(text, "       nan");
  std::snprintf(text, sizeof text, "%10.8f", standard_error(-std::nan("")));
  EXPECT_STREQ(text, "       nan");
}

// Two populations: within 0.25 each, dxy 0.625, da 0.375; the whole sample
// 3.0 over 6 pairs.
DistanceSummary two_populations(double da = 0.375, double dxy = 0.625) {
  DistanceSummary s = make_distance_summary(2);
  s.whole_sum = 3.0;
  s.npairs = 6;
  s.within[0] = s.within[1] = 0.25;
  s.between[0][0] = s.between[1][1] = 0.0;
  s.between[1][0] = dxy;
  s.between[0][1] = da;
  return s;
}

// Two replicates of the same values: sums 2x, squares 2x^2.
// within: 0.5 and 2 * 0.0625 = 0.125; dxy: 1.25 and 2 * 0.390625 = 0.78125;
// da: 0.75 and 2 * 0.140625 = 0.28125; whole 0.5 each: 1.0 and 0.5.
TEST(RunningSums, AddReplicateAddsValuesAndSquares) {
  RunningSums sums = make_running_sums(2);
  const DistanceSummary r = two_populations();
  add_replicate(sums, 2, r);
  add_replicate(sums, 2, r);
  EXPECT_EQ(sums.replicates, 2);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(sums.within_sums[p], 0.5);
    EXPECT_EQ(sums.within_squares[p], 0.125);
  }
  // Each matrix keeps sums above the diagonal and sums of squares below it. So dxy_sums[0][1] = 2
  // x 0.625 and dxy_sums[1][0] = 2 x 0.625².
  EXPECT_EQ(sums.dxy_sums[0][1], 1.25);
  EXPECT_EQ(sums.dxy_sums[1][0], 0.78125);
  EXPECT_EQ(sums.da_sums[0][1], 0.75);
  EXPECT_EQ(sums.da_sums[1][0], 0.28125);
  // The diagonal is never accumulated and stays 0.
  EXPECT_EQ(sums.dxy_sums[0][0], 0.0);
  EXPECT_EQ(sums.da_sums[1][1], 0.0);
  EXPECT_EQ(sums.whole_sum, 1.0);
  EXPECT_EQ(sums.whole_squares, 0.5);

  clear_running_sums(sums, 2);
  EXPECT_EQ(sums.replicates, 0);
  EXPECT_EQ(sums.dxy_sums[1][0], 0.0);
  EXPECT_EQ(sums.whole_sum, 0.0);
}

// Standard errors: none without replicates; NaN for one; for values x, y
// the sample standard deviation |x - y| / sqrt(2).
TEST(Summarise, StandardErrorsFromTheSums) {
  RunningSums sums = make_running_sums(2);
  // With no replicates there are no standard errors at all, unlike the NaN that one replicate
  // gives.
  const Summary none = summarise(sums, 2, 0);
  EXPECT_FALSE(none.has_se());

  add_replicate(sums, 2, two_populations(0.375, 0.625));
  const Summary one = summarise(sums, 2, 1);
  EXPECT_TRUE(one.has_se());
  EXPECT_TRUE(std::isnan(one.within_se[0]));
  EXPECT_FALSE(std::signbit(one.within_se[0])) << "never -nan";
  EXPECT_TRUE(std::isnan(one.between_se[1][0]));
  EXPECT_TRUE(std::isnan(one.whole_se));

  // Worked dxy: the values 0.625 and 0.875 give S = 1.5 and Q = 1.15625. The mean is 0.75 and Q/n
  // − mean² = 0.015625, which doubled is 0.03125, whose square root is 0.25/√2. The within values
  // are equal, so their error is 0.
  add_replicate(sums, 2, two_populations(0.125, 0.875));
  const Summary two = summarise(sums, 2, 2);
  EXPECT_EQ(two.replicates, 2);
  EXPECT_EQ(two.within_se[0], 0.0) << "equal values";
  EXPECT_NEAR(two.between_se[1][0], 0.25 / std::sqrt(2.0), 1e-15) << "dxy";
  EXPECT_NEAR(two.between_se[0][1], 0.25 / std::sqrt(2.0), 1e-15) << "da";
}

// Each population holds AAAA and TTTT: dxy = 0.5, da = -0.5.
struct TreeInputCase {
  bool use_dxy;
  bool allow_neg;
  double expected;
};

class TreeInput : public testing::TestWithParam<TreeInputCase> {};

TEST_P(TreeInput, FromDaOrDxy) {
  const auto [use_dxy, allow_neg, expected] = GetParam();
  const DistanceSummary s = two_populations(-0.5, 0.5);
  DoubleMatrix nj = double_matrix(2, 2);
  nj[0][0] = nj[0][1] = nj[1][0] = nj[1][1] = 99.0;
  // A negative da becomes 0 unless negatives are allowed. dxy (0.5) is used as it stands, and the
  // diagonal is reset from 99 to 0.
  fill_tree_input(s, 2, TreeInputRule{use_dxy, allow_neg}, nj);
  EXPECT_EQ(nj[1][0], expected);
  EXPECT_EQ(nj[0][1], expected);
  EXPECT_EQ(nj[0][0], 0.0);
  EXPECT_EQ(nj[1][1], 0.0);
  EXPECT_EQ(s.between[0][1], -0.5) << "the summary keeps a negative da";
}

INSTANTIATE_TEST_SUITE_P(Summary, TreeInput,
                         testing::Values(TreeInputCase{false, false, 0.0},
                                         TreeInputCase{false, true, -0.5},
                                         TreeInputCase{true, false, 0.5},
                                         TreeInputCase{true, true, 0.5}),
                         [](const auto& info) {
                           // Gives test names such as "DaNoNeg" and "DxyNeg".
                           return std::string(info.param.use_dxy ? "Dxy" : "Da") +
                                  (info.param.allow_neg ? "Neg" : "NoNeg");
                         });

}  // namespace
}  // namespace gadrin
