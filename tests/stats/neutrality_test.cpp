#include "stats/neutrality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "stats/rows.h"

namespace gadrin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing_support::coded_rows;

// Site 0 holds a singleton (3 of the 6 pairs differ), site 1 a 2-2 split
// (4 pairs differ), sites 2 and 3 one base each.
const std::vector<std::string> kFour = {"AACG", "ATCG", "AACG", "GTCG"};

struct PolymorphismCase {
  const char* what;
  std::vector<std::string> rows;
  std::vector<int> members, sites;
  int segregating;
  double k;
  friend void PrintTo(const PolymorphismCase& c, std::ostream* os) { *os << c.what; }
};

const PolymorphismCase kPolymorphism[] = {
    // k = (3 + 4) / 6.
    {"allFour", kFour, {0, 1, 2, 3}, {0, 1, 2, 3}, 2, 7.0 / 6.0},
    // Sequences 0 and 2 are the same.
    {"identicalMembers", kFour, {0, 2}, {0, 1, 2, 3}, 0, 0.0},
    {"constantSitesOnly", kFour, {0, 1, 2, 3}, {2, 3}, 0, 0.0},
    // Site 0: A A G, two pairs differ; site 1: A T T, two pairs: k = 4/3.
    {"subsetOfMembersAndSites", kFour, {0, 1, 3}, {0, 1}, 2, 4.0 / 3.0},
    // One site with three bases A T G G: one segregating site, and every
    // pair but G-G differs: k = 5/6.
    {"threeBasesAtOneSite", {"A", "T", "G", "G"}, {0, 1, 2, 3}, {0}, 1, 5.0 / 6.0},
};

class Polymorphisms : public testing::TestWithParam<PolymorphismCase> {};

TEST_P(Polymorphisms, CountsOverTheGivenMembersAndSites) {
  const PolymorphismCase& c = GetParam();
  const CharMatrix seqs = coded_rows(c.rows);
  const Polymorphism p = polymorphism(seqs, c.members, c.sites);
  EXPECT_EQ(p.n, static_cast<int>(c.members.size()));
  EXPECT_EQ(p.sites, static_cast<int>(c.sites.size()));
  EXPECT_EQ(p.segregating, c.segregating);
  EXPECT_DOUBLE_EQ(p.mean_differences, c.k);
}

INSTANTIATE_TEST_SUITE_P(Tajima, Polymorphisms, testing::ValuesIn(kPolymorphism),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Tajima, HarmonicSums) {
  EXPECT_EQ(harmonic_a1(1), 0.0);
  EXPECT_EQ(harmonic_a1(2), 1.0);
  EXPECT_DOUBLE_EQ(harmonic_a1(4), 11.0 / 6.0);   // 1 + 1/2 + 1/3
  EXPECT_DOUBLE_EQ(harmonic_a2(4), 49.0 / 36.0);  // 1 + 1/4 + 1/9
}

// theta_W = S / (a1 L), pi = k / L; neither exists without sites.
TEST(Tajima, ThetaAndPi) {
  const Polymorphism four{4, 4, 2, 7.0 / 6.0};
  EXPECT_DOUBLE_EQ(watterson_theta(four), 3.0 / 11.0);  // 2 / (11/6 * 4)
  EXPECT_DOUBLE_EQ(nucleotide_diversity(four), 7.0 / 24.0);
  const Polymorphism no_sites{4, 0, 0, 0.0};
  EXPECT_TRUE(std::isnan(watterson_theta(no_sites)));
  EXPECT_TRUE(std::isnan(nucleotide_diversity(no_sites)));
  EXPECT_TRUE(std::isnan(watterson_theta(Polymorphism{1, 4, 0, 0.0})));
}

struct TajimaCase {
  const char* what;
  Polymorphism p;
  double d;  // NaN: undefined
  friend void PrintTo(const TajimaCase& c, std::ostream* os) { *os << c.what; }
};

const TajimaCase kTajima[] = {
    // n = 4: a1 = 11/6, a2 = 49/36, b1 = 5/9, b2 = 23/54, c1 = 1/99,
    // c2 = 23/54 - 9/11 + 49/121 = 83/6534, e1 = 2/363, e2 = 83/30855.
    // D = (7/6 - 12/11) / sqrt(2 e1 + 2 e2) = (5/66) / sqrt(46/2805).
    {"fourSequences", {4, 4, 2, 7.0 / 6.0}, 0.5915801398995606},
    // n = 5: a1 = 25/12, S/a1 = 1.44, e1 = 0.0096, e2 = (17/750)/(830/144);
    // D = (1.4 - 1.44) / sqrt(3 e1 + 6 e2) = -0.04 / 0.228900.
    {"fiveSequences", {5, 6, 3, 1.4}, -0.1747488474246198},
    {"threeSequencesUndefined", {3, 10, 2, 2.0}, kNaN},
    {"noSegregatingSiteUndefined", {4, 10, 0, 0.0}, kNaN},
};

class TajimaD : public testing::TestWithParam<TajimaCase> {};

TEST_P(TajimaD, Value) {
  const TajimaCase& c = GetParam();
  if (std::isnan(c.d)) {
    EXPECT_TRUE(std::isnan(tajima_d(c.p)));
  } else {
    EXPECT_NEAR(tajima_d(c.p), c.d, 1e-14);
  }
}

INSTANTIATE_TEST_SUITE_P(Tajima, TajimaD, testing::ValuesIn(kTajima),
                         [](const auto& info) { return std::string(info.param.what); });

// p = 2 min(F, 1 - F), F = I_x(beta, alpha), x = (D - Dmin)/(Dmax - Dmin).
// Values come from an independent evaluation of the incomplete beta (a
// continued fraction and a power series, agreeing to 1e-12).
// n = 4: Dmin = (1/2 - 6/11)/sqrt(e2) = -0.876397, Dmax (even n) =
// (2/3 - 6/11)/sqrt(e2) = 2.337060, alpha = 0.762322, beta = 0.285871.
// n = 5: Dmax (odd n) = (3/5 - 12/25)/sqrt(e2) = 1.913574.
// At Dmin and Dmax x is 0 and 1, where F is 0 and 1: p = 0; D outside
// [Dmin, Dmax] counts as the nearer end.
struct TajimaPCase {
  const char* what;
  double d;
  int n;
  double p;  // NaN: undefined
  friend void PrintTo(const TajimaPCase& c, std::ostream* os) { *os << c.what; }
};

const TajimaPCase kTajimaP[] = {
    {"n4AtZero", 0.0, 4, 0.7448767387142148},
    {"n4Positive", 2.0, 4, 0.12453736619343858},
    {"n5Negative", -1.0, 5, 0.4430986813290126},
    {"n5Positive", 1.0, 5, 0.43592178793472836},
    {"n10AtZero", 0.0, 10, 0.9673565696960982},
    {"n10Positive", 2.0, 10, 0.04616261702200086},
    {"n50Negative", -1.5, 50, 0.12023102561753718},
    {"n4AtDmin", -0.8763973352062574, 4, 0.0},
    {"n4AtDmax", 2.337059560550014, 4, 0.0},
    {"n5AtDmax", 1.9135738046603696, 5, 0.0},
    {"n10BelowDmin", -5.0, 10, 0.0},
    {"n10AboveDmax", 5.0, 10, 0.0},
    {"undefinedD", kNaN, 10, kNaN},
    {"threeSequences", 0.5, 3, kNaN},
};

class TajimaP : public testing::TestWithParam<TajimaPCase> {};

TEST_P(TajimaP, BetaPValue) {
  const TajimaPCase& c = GetParam();
  const double p = tajima_d_p_value(c.d, c.n);
  if (std::isnan(c.p)) {
    EXPECT_TRUE(std::isnan(p));
  } else {
    EXPECT_NEAR(p, c.p, 1e-10);
  }
}

INSTANTIATE_TEST_SUITE_P(Tajima, TajimaP, testing::ValuesIn(kTajimaP),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace gadrin
