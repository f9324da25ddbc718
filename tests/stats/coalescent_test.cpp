#include "stats/coalescent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "stats/frequency_tests.h"
#include "stats/permutation.h"

namespace gadrin {
namespace {

// The observed tests of a sample of n sequences given as the derived
// carriers of each of its S biallelic sites.
ObservedTests observe(int n, const std::vector<std::vector<int>>& carriers) {
  std::vector<std::vector<bool>> derived(static_cast<std::size_t>(n),
                                         std::vector<bool>(carriers.size(), false));
  std::vector<int> u(static_cast<std::size_t>(n), 0);
  int singletons = 0;
  double differing = 0;
  for (std::size_t s = 0; s < carriers.size(); ++s) {
    const int c = static_cast<int>(carriers[s].size());
    for (const int q : carriers[s]) derived[static_cast<std::size_t>(q)][s] = true;
    differing += static_cast<double>(c) * (n - c);
    if (c == 1 || c == n - 1) {
      ++singletons;
      for (int q = 0; q < n; ++q)
        if (derived[static_cast<std::size_t>(q)][s] == (c == 1)) ++u[static_cast<std::size_t>(q)];
    }
  }
  const double k = differing / (n * (n - 1) / 2.0);
  const int haplotypes = static_cast<int>(std::set<std::vector<bool>>(derived.begin(), derived.end()).size());
  const int S = static_cast<int>(carriers.size());
  return ObservedTests{n, S, FuFs(n)(haplotypes, k), fu_li_d_star(n, S, singletons),
                       fu_li_f_star(n, S, singletons, k), ramos_onsins_rozas_r2(u, k, S)};
}

// A star: 30 singletons spread over 20 sequences.
ObservedTests star() {
  std::vector<std::vector<int>> carriers;
  for (int s = 0; s < 30; ++s) carriers.push_back({s % 20});
  return observe(20, carriers);
}

// Two deep clades of ten: 30 sites, each splitting them.
ObservedTests two_clades() {
  std::vector<std::vector<int>> carriers(30);
  for (auto& c : carriers)
    for (int q = 0; q < 10; ++q) c.push_back(q);
  return observe(20, carriers);
}

TEST(Coalescent, TheSameSeedGivesTheSameValues) {
  const ObservedTests o = star();
  const FuFs fs(o.n);
  PermutationGenerator a(42), b(42), c(43);
  const SimulatedPValues x = coalescent_p_values(o, fs, 300, a);
  const SimulatedPValues y = coalescent_p_values(o, fs, 300, b);
  EXPECT_EQ(x.fs, y.fs);
  EXPECT_EQ(x.d_star, y.d_star);
  EXPECT_EQ(x.f_star, y.f_star);
  EXPECT_EQ(x.r2, y.r2);
  const ObservedTests middle = observe(20, {{0, 1}, {2, 3, 4}, {5}, {6, 7, 8, 9, 10, 11}, {12}});
  PermutationGenerator d(42);
  const SimulatedPValues z = coalescent_p_values(middle, fs, 300, c);
  const SimulatedPValues w = coalescent_p_values(middle, fs, 300, d);
  EXPECT_TRUE(z.d_star != w.d_star || z.f_star != w.f_star || z.r2 != w.r2 || z.fs != w.fs)
      << "another seed, other draws";
}

// An expansion's star: Fs, D*, F* and R2 all far in their tails. Two deep
// clades: D* and F* far above 0 (two-sided: small p), R2 in its upper
// tail (the lower tail's p near 1).
TEST(Coalescent, ExtremeSamplesAreInTheTails) {
  PermutationGenerator rng(7);
  const ObservedTests s = star();
  EXPECT_LT(s.d_star, 0.0);
  const SimulatedPValues p = coalescent_p_values(s, FuFs(s.n), 1000, rng);
  EXPECT_LT(p.fs, 0.01);
  EXPECT_LT(p.d_star, 0.01);
  EXPECT_LT(p.f_star, 0.01);
  EXPECT_LT(p.r2, 0.01);
  const ObservedTests t = two_clades();
  EXPECT_GT(t.d_star, 0.0);
  const SimulatedPValues q = coalescent_p_values(t, FuFs(t.n), 1000, rng);
  EXPECT_LT(q.d_star, 0.05);
  EXPECT_LT(q.f_star, 0.05);
  EXPECT_GT(q.r2, 0.9);
  EXPECT_GT(q.fs, 0.5);
}

TEST(Coalescent, NothingToTest) {
  PermutationGenerator rng(1);
  const ObservedTests none{20, 0, NAN, NAN, NAN, NAN};
  const SimulatedPValues p = coalescent_p_values(none, FuFs(20), 100, rng);
  EXPECT_TRUE(std::isnan(p.fs) && std::isnan(p.d_star) && std::isnan(p.f_star) && std::isnan(p.r2));
  const ObservedTests s = star();
  const SimulatedPValues q = coalescent_p_values(s, FuFs(s.n), 0, rng);
  EXPECT_TRUE(std::isnan(q.fs) && std::isnan(q.d_star) && std::isnan(q.f_star) && std::isnan(q.r2));
}

// Samples drawn under the null by a plain simulator of its own (lineages as
// sets of sequences, mutations dropped on the lineages alive in each
// interval in proportion to its length): the p-values spread over (0, 1),
// with about the share below 0.1 that they should have.
TEST(Coalescent, NeutralSamplesSpreadThePValues) {
  PermutationGenerator data(2024), rng(99);
  const int n = 20, S = 25, sets = 200;
  const FuFs fs(n);
  std::vector<double> all[4];
  for (int set = 0; set < sets; ++set) {
    // Intervals: k lineages for an exponential time of rate k(k-1)/2.
    std::vector<std::vector<int>> lineages;
    for (int q = 0; q < n; ++q) lineages.push_back({q});
    std::vector<std::vector<std::vector<int>>> intervals;
    std::vector<double> lengths;
    for (int k = n; k >= 2; --k) {
      intervals.push_back(lineages);
      lengths.push_back(-std::log(1.0 - data.uniform()) / (k * (k - 1) / 2.0) * k);
      const std::size_t i = data.below(static_cast<std::uint64_t>(k));
      std::size_t j = data.below(static_cast<std::uint64_t>(k - 1));
      if (j >= i) ++j;
      std::vector<int> joined = lineages[i];
      joined.insert(joined.end(), lineages[j].begin(), lineages[j].end());
      lineages.erase(lineages.begin() + static_cast<std::ptrdiff_t>(std::max(i, j)));
      lineages.erase(lineages.begin() + static_cast<std::ptrdiff_t>(std::min(i, j)));
      lineages.push_back(joined);
    }
    double total = 0;
    for (const double l : lengths) total += l;
    std::vector<std::vector<int>> carriers;
    for (int m = 0; m < S; ++m) {
      double x = data.uniform() * total;
      std::size_t t = 0;
      while (t + 1 < lengths.size() && x >= lengths[t]) x -= lengths[t++];
      const auto& alive = intervals[t];
      carriers.push_back(alive[data.below(alive.size())]);
    }
    const ObservedTests o = observe(n, carriers);
    const SimulatedPValues p = coalescent_p_values(o, fs, 199, rng);
    all[0].push_back(p.fs);
    all[1].push_back(p.d_star);
    all[2].push_back(p.f_star);
    all[3].push_back(p.r2);
  }
  for (const std::vector<double>& p : all) {
    double sum = 0, small = 0;
    for (const double v : p) {
      sum += v;
      small += v <= 0.1;
    }
    EXPECT_GT(sum / sets, 0.35);
    EXPECT_LT(sum / sets, 0.65);
    EXPECT_LT(small / sets, 0.2) << "about 10 percent expected";
    EXPECT_GT(small / sets, 0.02);
  }
}

}  // namespace
}  // namespace gadrin
