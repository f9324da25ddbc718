#include "stats/site_estimators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "support/io.h"

namespace gadrin {
namespace {

struct WithinCase {
  const char* what;
  std::vector<std::int32_t> counts;
  std::int64_t diffs, comparisons;
  friend void PrintTo(const WithinCase& c, std::ostream* os) { *os << c.what; }
};

class Within : public testing::TestWithParam<WithinCase> {};

TEST_P(Within, CountsPairsOfCalledAlleles) {
  const WithinCase& c = GetParam();
  const PairwiseCount w = within_site(c.counts);
  EXPECT_EQ(w.diffs, c.diffs);
  EXPECT_EQ(w.comparisons, c.comparisons);
}

INSTANTIATE_TEST_SUITE_P(
    SiteEstimators, Within,
    testing::Values(WithinCase{"monomorphic", {4, 0}, 0, 6}, WithinCase{"singleton", {1, 3}, 3, 6},
                    WithinCase{"even split", {2, 2}, 4, 6}, WithinCase{"three alleles", {1, 1, 1}, 3, 3},
                    WithinCase{"multiallelic", {2, 0, 3, 1}, 11, 15},
                    WithinCase{"nothing called", {0, 0}, 0, 0}, WithinCase{"one allele called", {0, 1}, 0, 0}),
    testing_support::case_name<WithinCase>);

struct BetweenCase {
  const char* what;
  std::vector<std::int32_t> a, b;
  std::int64_t diffs, comparisons;
  friend void PrintTo(const BetweenCase& c, std::ostream* os) { *os << c.what; }
};

class Between : public testing::TestWithParam<BetweenCase> {};

TEST_P(Between, CountsPairsAcrossPopulations) {
  const BetweenCase& c = GetParam();
  const PairwiseCount b = between_site(c.a, c.b);
  EXPECT_EQ(b.diffs, c.diffs);
  EXPECT_EQ(b.comparisons, c.comparisons);
}

INSTANTIATE_TEST_SUITE_P(
    SiteEstimators, Between,
    testing::Values(BetweenCase{"fixed difference", {2, 0}, {0, 2}, 4, 4},
                    BetweenCase{"shared and private", {1, 3}, {4, 0}, 12, 16},
                    BetweenCase{"same alleles", {3, 0}, {5, 0}, 0, 15},
                    BetweenCase{"one side missing", {0, 0}, {3, 1}, 0, 0},
                    BetweenCase{"multiallelic", {1, 1, 0}, {0, 1, 2}, 5, 6}),
    testing_support::case_name<BetweenCase>);

TEST(SiteEstimators, HudsonTermsFromThePerSiteMeans) {
  const std::vector<std::int32_t> a = {1, 3}, b = {4, 0};
  const HudsonTerms h = hudson_site(a, b);
  EXPECT_DOUBLE_EQ(h.numerator, 0.75 - (0.5 + 0.0) / 2);  // dxy 12/16, pi 3/6 and 0
  EXPECT_DOUBLE_EQ(h.denominator, 0.75);
  const std::vector<std::int32_t> lone = {1, 0};
  EXPECT_TRUE(std::isnan(hudson_site(lone, a).numerator)) << "one called allele: no pi";
}

std::vector<std::int32_t> v(std::initializer_list<std::int32_t> x) { return x; }

// Two diploids per population at a biallelic site: A = {0/1, 1/1}, B =
// {0/0, 0/0}. Per allele n̄ = 2, n_c = 2, p̄ = 3/8, s² = 9/32, h̄ = 1/4:
// a = 1/4, b = 0, c = 1/8; the two alleles give the same terms.
TEST(SiteEstimators, WeirCockerhamComponentsByHand) {
  const auto copies_a = v({1, 3}), het_a = v({1, 1}), copies_b = v({4, 0}), het_b = v({0, 0});
  const WcTerms t = wc_site({2, copies_a, het_a}, {2, copies_b, het_b});
  EXPECT_DOUBLE_EQ(t.a, 0.5);
  EXPECT_DOUBLE_EQ(t.b, 0.0);
  EXPECT_DOUBLE_EQ(t.c, 0.25);
}

TEST(SiteEstimators, WeirCockerhamTermsThatAreNotNumbersAreLeftOut) {
  // One individual each: n̄ - 1 = 0 leaves a and b out, c stays.
  const auto copies_a = v({1, 1}), het_a = v({1, 1}), copies_b = v({2, 0}), het_b = v({0, 0});
  const WcTerms one = wc_site({1, copies_a, het_a}, {1, copies_b, het_b});
  EXPECT_EQ(one.a, 0.0);
  EXPECT_EQ(one.b, 0.0);
  EXPECT_DOUBLE_EQ(one.c, 0.5);
  // No individual in one population: nothing can be formed.
  const auto none = v({0, 0});
  const WcTerms empty = wc_site({0, none, none}, {2, copies_b, het_b});
  EXPECT_TRUE(std::isnan(empty.a) && std::isnan(empty.b) && std::isnan(empty.c));
}

TEST(SiteEstimators, HarmonicNumbersAndTajimaConstants) {
  EXPECT_DOUBLE_EQ(a1_of(2), 1.0);
  EXPECT_DOUBLE_EQ(a1_of(4), 11.0 / 6.0);
  // c1 = 5/9 - 6/11 = 1/99, over a1; the difference cancels to a few ulps.
  EXPECT_NEAR(tajima_e1(4), 6.0 / 1089.0, 1e-16);
  EXPECT_NEAR(tajima_e1(2), 0.0, 1e-17);
  EXPECT_NEAR(tajima_e2(2), 0.0, 1e-17);
}

// Four called alleles at two sites: one invariant, one a 2-2 split (4 of
// the 6 pairs differ): raw pi 2/3, raw theta 1/a1(4) = 6/11, deviation
// sqrt(e1(4)) = sqrt(6/1089); D = (2/3 - 6/11) / sqrt(6/1089).
TEST(SiteEstimators, NeutralityFromClassesOfCalledAlleles) {
  NeutralityClasses c;
  c.add(4, 0, false);
  c.add(4, 4, true);
  EXPECT_DOUBLE_EQ(raw_pi(c), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(raw_watterson_theta(c), 6.0 / 11.0);
  EXPECT_NEAR(tajima_stdev(c), std::sqrt(6.0 / 1089.0), 1e-15);
  EXPECT_NEAR(tajima_d_of(c), (2.0 / 3.0 - 6.0 / 11.0) / std::sqrt(6.0 / 1089.0), 1e-12);
  EXPECT_EQ(segregating_sites(c), 1);
}

TEST(SiteEstimators, ClassesKeepSitesOfDifferentCallCountsApart) {
  // Missing data: one segregating site with 3 calls, one with 6.
  NeutralityClasses c;
  c.add(3, 2, true);
  c.add(6, 5, true);
  c.add(1, 0, false);  // one call: nothing to compare
  EXPECT_DOUBLE_EQ(raw_watterson_theta(c), 1.0 / a1_of(3) + 1.0 / a1_of(6));
  EXPECT_DOUBLE_EQ(raw_pi(c), 2.0 / 3.0 + 5.0 / 15.0);
  // Classes of three alleles or fewer add nothing to the deviation.
  EXPECT_NEAR(tajima_stdev(c), std::sqrt(tajima_e1(6)), 1e-15);
  NeutralityClasses sum = c;
  sum.add(c);
  EXPECT_EQ(sum.segregating[3], 2);
  EXPECT_EQ(sum.diffs[6], 10);
}

TEST(SiteEstimators, TajimaUndefinedWithoutSegregatingSites) {
  NeutralityClasses c;
  c.add(10, 0, false);
  EXPECT_TRUE(std::isnan(tajima_d_of(c)));
  c.add(3, 2, true);  // segregating, but only in a class of zero deviation
  EXPECT_TRUE(std::isnan(tajima_d_of(c)));
}

}  // namespace
}  // namespace gadrin
