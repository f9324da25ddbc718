#include "bootstrap/blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gadrin {
namespace {

// A ratio of two summed components, the shape of pi (differences over
// comparisons) and of Fst.
const BlockEstimator kRatio = [](const double* sums, double* out) { out[0] = sums[0] / sums[1]; };

BlockTable table_of(const std::vector<std::vector<double>>& rows, const std::vector<double>& sites) {
  BlockTable t;
  t.components = static_cast<int>(rows[0].size());
  for (std::size_t j = 0; j < rows.size(); ++j) t.add(rows[j].data(), sites[j]);
  return t;
}

// The formula written out a second way: pseudo-values, their weighted mean
// and the weighted variance.
double jackknife_by_hand(const std::vector<double>& a, const std::vector<double>& b,
                         const std::vector<double>& m) {
  const double g = static_cast<double>(a.size());
  double A = 0, B = 0, n = 0;
  for (std::size_t j = 0; j < a.size(); ++j) A += a[j], B += b[j], n += m[j];
  const double theta = A / B;
  std::vector<double> del(a.size());
  for (std::size_t j = 0; j < a.size(); ++j) del[j] = (A - a[j]) / (B - b[j]);
  double tj = g * theta;
  for (std::size_t j = 0; j < a.size(); ++j) tj -= (1 - m[j] / n) * del[j];
  double v = 0;
  for (std::size_t j = 0; j < a.size(); ++j) {
    const double h = n / m[j];
    const double p = h * theta - (h - 1) * del[j];
    v += (p - tj) * (p - tj) / (h - 1);
  }
  return std::sqrt(v / g);
}

TEST(Blocks, JackknifeOfARatioAgreesWithTheFormula) {
  const std::vector<double> a = {3, 5, 2, 8, 4}, b = {100, 120, 80, 150, 90},
                            m = {1000, 1200, 800, 1500, 900};
  std::vector<std::vector<double>> rows;
  for (std::size_t j = 0; j < a.size(); ++j) rows.push_back({a[j], b[j]});
  const BlockTable t = table_of(rows, m);
  const std::vector<double> se = jackknife_errors(t, 1, kRatio);
  EXPECT_NEAR(se[0], jackknife_by_hand(a, b, m), 1e-15);
  EXPECT_GT(se[0], 0);
}

// With blocks of equal size and a mean of per-block values, the weighted
// jackknife is the ordinary one: the standard error of a mean, s / sqrt(g).
TEST(Blocks, EqualBlocksGiveTheStandardErrorOfAMean) {
  const std::vector<double> x = {1, 4, 2, 7, 3, 5};
  std::vector<std::vector<double>> rows;
  for (double v : x) rows.push_back({v, 1});
  const BlockTable t = table_of(rows, std::vector<double>(x.size(), 10));
  double mean = 0, ss = 0;
  for (double v : x) mean += v / 6;
  for (double v : x) ss += (v - mean) * (v - mean);
  EXPECT_NEAR(jackknife_errors(t, 1, kRatio)[0], std::sqrt(ss / 5 / 6), 1e-14);
}

TEST(Blocks, UndefinedValuesAndEmptyBlocks) {
  // A block without sites is left out; a statistic undefined without some
  // block has no standard error.
  BlockTable t = table_of({{1, 2}, {0, 0}, {3, 0}}, {5, 0, 5});
  EXPECT_EQ(t.blocks(), 2);
  EXPECT_TRUE(std::isnan(jackknife_errors(t, 1, kRatio)[0]));
  EXPECT_EQ(block_totals(t), (std::vector<double>{4, 2}));
}

// The same seed draws the same replicates; the replicate values are ratios
// of resampled sums, and the error is of the jackknife's size.
TEST(Blocks, BootstrapIsReproducibleAndOfTheJackknifesSize) {
  std::vector<std::vector<double>> rows;
  std::vector<double> m;
  for (int j = 0; j < 40; ++j) {
    rows.push_back({static_cast<double>((j * 7) % 11 + 1), static_cast<double>(100 + (j * 13) % 17)});
    m.push_back(1000);
  }
  const BlockTable t = table_of(rows, m);
  std::vector<double> first, second;
  const std::vector<double> se1 = block_bootstrap_errors(
      t, 1, kRatio, 500, 7, [&](const double* v) { first.push_back(v[0]); });
  const std::vector<double> se2 = block_bootstrap_errors(
      t, 1, kRatio, 500, 7, [&](const double* v) { second.push_back(v[0]); });
  EXPECT_EQ(first, second);
  EXPECT_EQ(se1, se2);
  EXPECT_NE(block_bootstrap_errors(t, 1, kRatio, 500, 8)[0], se1[0]);
  const double jack = jackknife_errors(t, 1, kRatio)[0];
  EXPECT_GT(se1[0], jack * 0.7);
  EXPECT_LT(se1[0], jack * 1.3);
  EXPECT_TRUE(std::isnan(block_bootstrap_errors(t, 1, kRatio, 1, 7)[0])) << "one replicate";
}

}  // namespace
}  // namespace gadrin
