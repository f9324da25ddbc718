#include "stats/amova.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace gadrin {
namespace {

struct AmovaCase {
  const char* what;
  double ssd_total, ssd_within;
  std::vector<int> sizes;
  double ssd_among, msd_among, msd_within, n0, sigma2_among, phi_st;  // NaN: undefined
  friend void PrintTo(const AmovaCase& c, std::ostream* os) { *os << c.what; }
};

const AmovaCase kAmova[] = {
    // Sizes 2 and 3: within A d = 2, within B three pairs at 1, the six pairs
    // between at 4. SSD_total = (2 + 3 + 24)/5 = 5.8, SSD_within = 2/2 + 3/3
    // = 2, SSD_among = 3.8; df 1 and 3, MSD 3.8 and 2/3;
    // n0 = (5 - 13/5)/1 = 2.4; sigma2_among = (3.8 - 2/3)/2.4 = 47/36;
    // PhiST = (47/36)/(47/36 + 24/36) = 47/71.
    {"unequalSizes", 5.8, 2.0, {2, 3}, 3.8, 3.8, 2.0 / 3.0, 2.4, 47.0 / 36.0, 47.0 / 71.0},
    // Sizes 2, 3 and 5: n0 = (10 - 38/10)/2 = 3.1. SSD 9 and 3.5: among 5.5,
    // MSD 2.75 and 0.5, sigma2_among = 2.25/3.1, PhiST = 2.25/(2.25 + 1.55).
    {"threeUnequal", 9.0, 3.5, {2, 3, 5}, 5.5, 2.75, 0.5, 3.1, 2.25 / 3.1, 2.25 / 3.8},
    // Within pairs at 4, between at 1 (sizes 2, 2): SSD_total = 12/4 = 3,
    // SSD_within = 4/2 + 4/2 = 4, among -1; n0 = 2, sigma2_among =
    // (-1 - 2)/2 = -1.5, PhiST = -1.5/0.5.
    {"negativeAmong", 3.0, 4.0, {2, 2}, -1.0, -1.0, 2.0, 2.0, -1.5, -3.0},
    // All distances 0: both components 0.
    {"noVarianceUndefined", 0.0, 0.0, {3, 4}, 0.0, 0.0, 0.0, 24.0 / 7.0, 0.0, NAN},
};

class AmovaTable : public testing::TestWithParam<AmovaCase> {};

TEST_P(AmovaTable, Components) {
  const AmovaCase& c = GetParam();
  const Amova a = amova(c.ssd_total, c.ssd_within, c.sizes);
  const double P = static_cast<double>(c.sizes.size());
  double N = 0;
  for (const int n : c.sizes) N += n;
  EXPECT_DOUBLE_EQ(a.ssd_within, c.ssd_within);
  EXPECT_NEAR(a.ssd_among, c.ssd_among, 1e-15);
  EXPECT_EQ(a.df_among, P - 1);
  EXPECT_EQ(a.df_within, N - P);
  EXPECT_NEAR(a.msd_among, c.msd_among, 1e-15);
  EXPECT_DOUBLE_EQ(a.msd_within, c.msd_within);
  EXPECT_DOUBLE_EQ(a.n0, c.n0);
  EXPECT_DOUBLE_EQ(a.sigma2_within, c.msd_within);
  EXPECT_NEAR(a.sigma2_among, c.sigma2_among, 1e-15);
  const double phi = amova_phi_st(c.ssd_total, c.ssd_within, c.sizes);
  if (std::isnan(c.phi_st)) {
    EXPECT_TRUE(std::isnan(a.phi_st));
    EXPECT_TRUE(std::isnan(phi));
    EXPECT_TRUE(std::isnan(a.percent_among));
    EXPECT_TRUE(std::isnan(a.percent_within));
  } else {
    EXPECT_NEAR(a.phi_st, c.phi_st, 1e-14);
    EXPECT_EQ(phi, a.phi_st);
    EXPECT_NEAR(a.percent_among, 100 * c.phi_st, 1e-12);
    EXPECT_NEAR(a.percent_among + a.percent_within, 100.0, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Amova, AmovaTable, testing::ValuesIn(kAmova),
                         [](const auto& info) { return std::string(info.param.what); });

struct HierarchicalCase {
  const char* what;
  double ssd_total, ssd_within_groups, ssd_within_populations;
  std::vector<int> sizes, group_of;
  double n, n_prime, n_double_prime;
  double sigma2[3];
  double phi_ct, phi_sc, phi_st;  // NaN: undefined
  friend void PrintTo(const HierarchicalCase& c, std::ostream* os) { *os << c.what; }
};

const HierarchicalCase kHierarchical[] = {
    // Sizes 2, 2 | 3: N = 7, P = 3, G = 2, N_g = 4 and 3, sum n_p^2 = 17,
    // sum_g sum_p n_p^2 / N_g = 8/4 + 9/3 = 5: n = (7 - 5)/1 = 2,
    // n' = (5 - 17/7)/1 = 18/7, n'' = (7 - 25/7)/1 = 24/7. SSD 4, 4, 2 on
    // df 1, 1, 4: MSD 4, 4, 1/2; sigma2_c = 1/2, sigma2_b = 7/2 / 2 = 7/4,
    // sigma2_a = (4 - 1/2 - 18/7 * 7/4)/(24/7) = -7/24; total 47/24.
    {"unequalSizes", 10.0, 6.0, 2.0, {2, 2, 3}, {0, 0, 1}, 2.0, 18.0 / 7.0, 24.0 / 7.0,
     {-7.0 / 24.0, 7.0 / 4.0, 0.5}, -7.0 / 47.0, 7.0 / 9.0, 35.0 / 47.0},
    // Balanced, 2 2 | 2 2: n = n' = 2 (a population's size), n'' = 4 (a
    // group's). SSD 12, 6, 2 on df 1, 2, 4: MSD 12, 3, 1/2; sigma2_b =
    // 5/4, sigma2_a = (12 - 1/2 - 5/2)/4 = 9/4; total 4.
    {"balanced", 20.0, 8.0, 2.0, {2, 2, 2, 2}, {0, 0, 1, 1}, 2.0, 2.0, 4.0, {2.25, 1.25, 0.5},
     2.25 / 4.0, 1.25 / 1.75, 3.5 / 4.0},
    // Groups interleaved with the populations: 3 | 2, 4 (group 1 first):
    // N_g = 6 and 3; sum_g sum_p n_p^2/N_g = (4 + 16)/6 + 9/3 = 19/3;
    // n = (9 - 19/3)/1 = 8/3, n' = (19/3 - 29/9)/1 = 28/9, n'' = (9 - 45/9)/1 = 4.
    // SSD 6, 2, 3 on df 1, 1, 6: MSD 6, 2, 1/2; sigma2_b = (3/2)/(8/3) = 9/16,
    // sigma2_a = (6 - 1/2 - 28/9 * 9/16)/4 = (11/2 - 7/4)/4 = 15/16.
    {"interleavedGroups", 11.0, 5.0, 3.0, {2, 3, 4}, {1, 0, 1}, 8.0 / 3.0, 28.0 / 9.0, 4.0,
     {15.0 / 16.0, 9.0 / 16.0, 0.5}, 15.0 / 32.0, 9.0 / 17.0, 24.0 / 32.0},
    // No variance at all.
    {"noVariance", 0.0, 0.0, 0.0, {2, 2, 2}, {0, 0, 1}, 2.0, 2.0, 8.0 / 3.0, {0.0, 0.0, 0.0}, NAN,
     NAN, NAN},
};

class HierarchicalTable : public testing::TestWithParam<HierarchicalCase> {};

TEST_P(HierarchicalTable, Components) {
  const HierarchicalCase& c = GetParam();
  const HierarchicalAmova a = hierarchical_amova(c.ssd_total, c.ssd_within_groups,
                                                 c.ssd_within_populations, c.sizes, c.group_of);
  EXPECT_NEAR(a.ssd[0], c.ssd_total - c.ssd_within_groups, 1e-15);
  EXPECT_NEAR(a.ssd[1], c.ssd_within_groups - c.ssd_within_populations, 1e-15);
  EXPECT_EQ(a.ssd[2], c.ssd_within_populations);
  double N = 0;
  for (const int n : c.sizes) N += n;
  EXPECT_EQ(a.df[0], 1.0);
  EXPECT_EQ(a.df[1], static_cast<double>(c.sizes.size()) - 2.0);
  EXPECT_EQ(a.df[2], N - static_cast<double>(c.sizes.size()));
  EXPECT_NEAR(a.n, c.n, 1e-14);
  EXPECT_NEAR(a.n_prime, c.n_prime, 1e-14);
  EXPECT_NEAR(a.n_double_prime, c.n_double_prime, 1e-14);
  for (int s = 0; s < 3; ++s) EXPECT_NEAR(a.sigma2[s], c.sigma2[s], 1e-14) << s;
  const double phis[3][2] = {{a.phi_ct, c.phi_ct}, {a.phi_sc, c.phi_sc}, {a.phi_st, c.phi_st}};
  for (const auto& [got, want] : phis) {
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_NEAR(got, want, 1e-14);
    }
  }
  if (!std::isnan(c.phi_st)) {
    EXPECT_NEAR(a.percent[0] + a.percent[1] + a.percent[2], 100.0, 1e-12);
    EXPECT_NEAR(a.percent[0], 100.0 * c.phi_ct, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Amova, HierarchicalTable, testing::ValuesIn(kHierarchical),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace gadrin
