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

}  // namespace
}  // namespace gadrin
