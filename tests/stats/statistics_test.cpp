// The statistics of a run, from a coded alignment and the engine's pair
// values, checked against values worked out by hand and, for the
// permutation p-values, against an independent model of the generator and
// the tests.
#include "stats/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "distance/comparison.h"
#include "distance/engine.h"
#include "distance/methods.h"
#include "distance/pair_order.h"
#include "input/encoding.h"
#include "stats/frequency_tests.h"

namespace gadrin {
namespace {

constexpr int kJukesCantor = 0;
constexpr int kPDistance = 10;

// One run: the alignment coded as the program codes it, populations as
// (first, last) counted from 1, the observed pair values from the engine,
// and no bootstrap.
struct StatsRun {
  SequenceData alignment;
  PopulationTable pops;
  DistanceSummary observed;
  int method;
  bool pairwise;

  StatsRun(const std::vector<std::string>& rows, const std::vector<std::pair<int, int>>& ranges,
      int method_, bool pairwise_ = false)
      : method(method_), pairwise(pairwise_) {
    alignment.nseq = static_cast<int>(rows.size());
    alignment.nsite = static_cast<int>(rows[0].size());
    alignment.maxnm = 1;
    allocate_alignment(alignment);
    for (int q = 0; q < alignment.nseq; ++q) {
      alignment.names[q][0] = static_cast<char>('a' + q);
      for (int s = 0; s < alignment.nsite; ++s)
        alignment.seqs[s][q] = rows[static_cast<std::size_t>(q)][static_cast<std::size_t>(s)];
    }
    (void)code_nucleotides(alignment, {1, 1, 1}, pairwise ? Deletion::pairwise : Deletion::complete);

    pops.npop = static_cast<int>(ranges.size());
    pops.maxpopnm = 1;
    allocate_populations(pops);
    for (int p = 0; p < pops.npop; ++p) {
      pops.names[p][0] = static_cast<char>('A' + p);
      pops.pops[p][0] = ranges[static_cast<std::size_t>(p)].first;
      pops.pops[p][1] = ranges[static_cast<std::size_t>(p)].second;
      pops.pops[p][2] = pops.pops[p][1] - pops.pops[p][0] + 1;
    }

    observed = make_distance_summary(pops.npop, true);
    const std::uint64_t total = pair_total(pops.pops, pops.npop);
    observed.pair_distances.resize(total);
    observed.pair_differences.resize(total);
    if (pairwise) observed.pair_sites.resize(total);
    ReferenceComparer comparer;
    const SiteLists sites{alignment.complete.data(), alignment.ncomplete, alignment.variable.data(),
                          alignment.nvariable};
    const EngineStatus status =
        compute_distances(alignment.seqs, sites, pops, DistanceMethod{method, 1.0, pairwise},
                          PairCounting{comparer}, observed);
    EXPECT_EQ(status.status, kApplicable);
  }

  PopulationStatistics statistics(int permutations, int seed, int coalescent = 0) const {
    return population_statistics(StatisticsInput{
        alignment, pops, observed, nullptr, 0, comparison_info(comparison_for(method)).code_limit,
        pairwise, permutations, seed, coalescent});
  }

  // Population p in group groups[p].
  void group(const std::vector<int>& groups) {
    pops.group = groups;
    int count = 0;
    for (const int g : groups) count = std::max(count, g + 1);
    pops.group_names.clear();
    for (int g = 0; g < count; ++g) pops.group_names.push_back(std::string(1, static_cast<char>('x' + g)));
  }
};

// Two against three over six sites. Differences: a1-a2 1; a1 against b1 b2
// b3: 1 1 2; a2 against them: 2 2 3; b1-b2 0, b1-b3 1, b2-b3 1.
const std::vector<std::string> kTwoThree = {"AAAAAA", "AAAAAC", "GAAAAA", "GAAAAA", "GTAAAA"};

TEST(Statistics, TwoAgainstThreeByHand) {
  const StatsRun run(kTwoThree, {{1, 2}, {3, 5}}, kPDistance);
  const PopulationStatistics st = run.statistics(0, 1);

  // A: n 2, one segregating site, k 1: theta = 1/(1 * 6), pi = 1/6; two
  // haplotypes, Hd 1, V = 1 (1/2 - 1/4), se 1/2. D needs n >= 4.
  const GroupStatistics& a = st.populations[0];
  EXPECT_EQ(a.n, 2);
  EXPECT_EQ(a.sites, 6);
  EXPECT_EQ(a.segregating, 1);
  EXPECT_DOUBLE_EQ(a.theta_w, 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(a.pi, 1.0 / 6.0);
  EXPECT_TRUE(std::isnan(a.tajima_d));
  EXPECT_TRUE(std::isnan(a.tajima_p));
  EXPECT_EQ(a.haplotypes, 2);
  EXPECT_DOUBLE_EQ(a.hd, 1.0);
  EXPECT_DOUBLE_EQ(a.hd_se, 0.5);

  // B: k = 2/3, theta = 1/(1.5 * 6) = 1/9, pi = (2/3)/6 = 1/9; haplotypes
  // 2 and 1: Hd = 3/2 (1 - 5/9) = 2/3, V = 1/3 [2 (1/3 - 25/81) + 5/9 -
  // 25/81] = 8/81.
  const GroupStatistics& b = st.populations[1];
  EXPECT_EQ(b.segregating, 1);
  EXPECT_DOUBLE_EQ(b.theta_w, 1.0 / 9.0);
  EXPECT_DOUBLE_EQ(b.pi, 1.0 / 9.0);
  EXPECT_EQ(b.haplotypes, 2);
  EXPECT_DOUBLE_EQ(b.hd, 2.0 / 3.0);
  EXPECT_NEAR(b.hd_se, std::sqrt(8.0) / 9.0, 1e-15);

  // Whole: S = 3, k = 14/10, a1 = 25/12: theta = 3/(25/12 * 6) = 0.24,
  // pi = 1.4/6, D = -0.04/sqrt(3 e1 + 6 e2); haplotypes 1 1 2 1: Hd = (25 -
  // 7)/20 = 0.9.
  const GroupStatistics& w = st.whole;
  EXPECT_EQ(w.n, 5);
  EXPECT_EQ(w.segregating, 3);
  EXPECT_NEAR(w.theta_w, 0.24, 1e-15);
  EXPECT_NEAR(w.pi, 1.4 / 6.0, 1e-15);
  EXPECT_NEAR(w.tajima_d, -0.1747488474246198, 1e-14);
  EXPECT_NEAR(w.tajima_p, 0.9992016418469083, 1e-10);
  EXPECT_EQ(w.haplotypes, 4);
  EXPECT_DOUBLE_EQ(w.hd, 0.9);

  // Within A 1/6, within B (2/3)/6 = 1/9, dxy (11/6)/6 = 11/36:
  // Fst = 1 - (5/36)/(11/36) = 6/11. K_A = 1, K_B = 2/3, K_T = 14/10.
  // Snn: a1's neighbours a2 b1 b2 (1/3), every other X = 1: 13/15.
  ASSERT_EQ(st.pairs.size(), 1u);
  const PairStatistics& r = st.pairs[0];
  EXPECT_EQ(r.p, 0);
  EXPECT_EQ(r.q, 1);
  EXPECT_NEAR(r.fst, 6.0 / 11.0, 1e-15);
  EXPECT_NEAR(r.kst, 1.0 - (0.4 * std::log(2.0) + 0.6 * std::log(5.0 / 3.0)) / std::log(2.4), 1e-15);
  EXPECT_NEAR(r.snn, 13.0 / 15.0, 1e-15);
  EXPECT_TRUE(std::isnan(r.fst_p));
  EXPECT_TRUE(std::isnan(r.kst_p));
  EXPECT_TRUE(std::isnan(r.snn_p));
  EXPECT_FALSE(st.fst_se);

  // Pair sums in sixths: 14 in all, 1 within A, 2 within B. SSD_total =
  // (14/6)/5 = 7/15, SSD_within = (1/6)/2 + (2/6)/3 = 7/36; n0 = 5 - 13/5 =
  // 2.4; sigma2_within = (7/36)/3 = 7/108, sigma2_among = (49/180 -
  // 7/108)/2.4 = 7/81; PhiST = (7/81)/(49/324) = 4/7.
  ASSERT_TRUE(st.has_amova);
  EXPECT_NEAR(st.amova.ssd_among, 49.0 / 180.0, 1e-15);
  EXPECT_NEAR(st.amova.ssd_within, 7.0 / 36.0, 1e-15);
  EXPECT_DOUBLE_EQ(st.amova.n0, 2.4);
  EXPECT_NEAR(st.amova.sigma2_among, 7.0 / 81.0, 1e-15);
  EXPECT_NEAR(st.amova.phi_st, 4.0 / 7.0, 1e-15);
  EXPECT_TRUE(std::isnan(st.phi_st_p));
  EXPECT_EQ(st.permutations, 0);
  // The pair's own AMOVA is the whole one with two populations.
  EXPECT_NEAR(r.phi_st, 4.0 / 7.0, 1e-15);
  EXPECT_TRUE(std::isnan(r.phi_st_p));
  EXPECT_FALSE(st.has_groups);

  // Whole: sites 0 (A A G G G), 1 (A A A A T) and 5 (A C A A A): three
  // mutations, two singletons; A has fewer than four sequences.
  EXPECT_EQ(w.eta, 3);
  EXPECT_EQ(w.eta_s, 2);
  EXPECT_NEAR(w.d_star, fu_li_d_star(5, 3, 2), 1e-15);
  EXPECT_NEAR(w.f_star, fu_li_f_star(5, 3, 2, 1.4), 1e-15);
  EXPECT_NEAR(w.fu_fs, FuFs(5)(4, 1.4), 1e-15);
  // U: a2 carries the C at site 5, b3 the T at site 1.
  const std::vector<int> u = {0, 1, 0, 0, 1};
  EXPECT_NEAR(w.r2, ramos_onsins_rozas_r2(u, 1.4, 3), 1e-15);
  EXPECT_TRUE(std::isnan(w.fu_fs_p)) << "no simulation asked for";
  EXPECT_TRUE(std::isnan(a.fu_fs));
  EXPECT_TRUE(std::isnan(a.d_star));
  EXPECT_TRUE(std::isnan(a.r2));
}

// Snn counts differences, not the method's distance: under K2P two
// transitions are nearer than two transversions, but both are two
// differences, so a1's nearest neighbours are a2 and b1 tied, X = 1/2
// (Hudson 2000: the share of the tied neighbours in the same population).
// X_a2 = 1 (a1), X_b1 = 0 (a1), X_b2 = 1 (b1 at 4): Snn = 2.5/4.
TEST(Statistics, SnnFromNumbersOfDifferencesWithTies) {
  const std::vector<std::string> rows = {"AAAAAAAAAAAAAAAAAAAAAAAA", "GGAAAAAAAAAAAAAAAAAAAAAA",
                                         "AATTAAAAAAAAAAAAAAAAAAAA", "AATTCCCCAAAAAAAAAAAAAAAA"};
  const StatsRun k2p(rows, {{1, 2}, {3, 4}}, 1);
  EXPECT_NEAR(k2p.statistics(0, 1).pairs[0].snn, 0.625, 1e-15);
  // Under pairwise deletion, differences per compared site: a2 lacks a
  // site, so a1-a2 is 2/23 and a1-b1 2/24: b1 alone is a1's neighbour.
  std::vector<std::string> gappy = rows;
  gappy[1] = "GGAAAAAAAAAAAAAAAAAAAAA?";
  const StatsRun pairwise(gappy, {{1, 2}, {3, 4}}, kPDistance, true);
  EXPECT_NEAR(pairwise.statistics(0, 1).pairs[0].snn, 0.5, 1e-15);
}

// A and B in one group, C and D in the other, two identical sequences
// each; p-distances A-B 1/4, C-D 1/4, A-C 2/4, B-D 2/4, A-D 3/4, B-C 3/4.
// SSD_total = 12/8, SSD_WG = 2 (4/4)/4 = 1/2, SSD_WP = 0: among groups 1
// (df 1), among populations 1/2 (df 2); n = n' = 2, n'' = 4: sigma2_b =
// 1/8, sigma2_a = (1 - 1/4)/4 = 3/16: PhiCT = 3/5, PhiSC = PhiST = 1.
// Under each permutation scheme the chance of a value as large is known:
// PhiCT, populations among groups: 1 grouping in 3; PhiSC, sequences among
// the populations of their group: both groups split as observed, (1/3)^2;
// PhiST, sequences among all populations: each population holding two
// identical sequences, 4! of the 8!/2^4 = 2520 ways, 1/105.
TEST(Statistics, HierarchicalAmovaAndItsThreePermutationSchemes) {
  StatsRun run({"AAAA", "AAAA", "AAAC", "AAAC", "TTAA", "TTAA", "TTAC", "TTAC"},
               {{1, 2}, {3, 4}, {5, 6}, {7, 8}}, kPDistance);
  run.group({0, 0, 1, 1});
  const int N = 2999;
  const PopulationStatistics st = run.statistics(N, 5);
  ASSERT_TRUE(st.has_groups);
  EXPECT_FALSE(st.has_amova);
  const HierarchicalAmova& h = st.hierarchical;
  EXPECT_NEAR(h.ssd[0], 1.0, 1e-15);
  EXPECT_NEAR(h.ssd[1], 0.5, 1e-15);
  EXPECT_NEAR(h.ssd[2], 0.0, 1e-15);
  EXPECT_NEAR(h.sigma2[0], 3.0 / 16.0, 1e-15);
  EXPECT_NEAR(h.sigma2[1], 1.0 / 8.0, 1e-15);
  EXPECT_NEAR(h.phi_ct, 0.6, 1e-15);
  EXPECT_NEAR(h.phi_sc, 1.0, 1e-15);
  EXPECT_NEAR(h.phi_st, 1.0, 1e-15);
  // Binomial counts of N draws: within four standard deviations.
  const auto near = [N](double p, double chance) {
    const double sd = std::sqrt(chance * (1 - chance) / N);
    return std::fabs(p - chance) < 4 * sd + 1.0 / N;
  };
  EXPECT_TRUE(near(st.phi_ct_p, 1.0 / 3.0)) << st.phi_ct_p;
  EXPECT_TRUE(near(st.phi_sc_p, 1.0 / 9.0)) << st.phi_sc_p;
  EXPECT_TRUE(near(st.phi_st_p, 1.0 / 105.0)) << st.phi_st_p;
  EXPECT_EQ(st.pairs.size(), 6u);
}

// Groups that mean nothing: p-values of the three tests spread over (0, 1).
TEST(Statistics, RandomGroupsSpreadTheHierarchicalPValues) {
  std::uint64_t state = 777;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>(state >> 61);
  };
  std::vector<double> ct, sc, st_p;
  for (int set = 0; set < 40; ++set) {
    std::vector<std::string> rows(16, std::string(20, 'A'));
    for (std::string& r : rows)
      for (char& c : r) c = "ATGC"[next() % 4];
    StatsRun run(rows, {{1, 4}, {5, 8}, {9, 12}, {13, 16}}, kPDistance);
    run.group({0, 1, 0, 1});
    const PopulationStatistics st = run.statistics(99, set);
    ct.push_back(st.phi_ct_p);
    sc.push_back(st.phi_sc_p);
    st_p.push_back(st.phi_st_p);
  }
  for (const std::vector<double>* p : {&sc, &st_p}) {
    double sum = 0, small = 0;
    for (const double v : *p) {
      sum += v;
      small += v <= 0.05;
    }
    EXPECT_GT(sum / 40, 0.3);
    EXPECT_LT(sum / 40, 0.7);
    EXPECT_LE(small, 6);
  }
  // Two populations per group: only three groupings, PhiCT's p-value
  // is 1/3, 2/3 or 1 up to the draws.
  for (const double v : ct) EXPECT_GT(v, 0.2);
}

// Each group's simulations draw from their own generator seeded from the
// run's seed: the same seed gives the same p-values, however many
// permutations.
TEST(Statistics, CoalescentPValuesFollowTheSeedOnly) {
  std::vector<std::string> rows;
  for (int q = 0; q < 10; ++q) {
    std::string s(30, 'A');
    for (int k = 0; k < 30; ++k)
      if ((q * 7 + k * 3) % 11 == 0) s[static_cast<std::size_t>(k)] = 'G';
    rows.push_back(s);
  }
  const StatsRun run(rows, {{1, 5}, {6, 10}}, kPDistance);
  const PopulationStatistics a = run.statistics(0, 3, 200);
  const PopulationStatistics b = run.statistics(50, 3, 200);
  const PopulationStatistics c = run.statistics(0, 4, 200);
  EXPECT_EQ(a.coalescent, 200);
  ASSERT_FALSE(std::isnan(a.whole.d_star_p));
  EXPECT_EQ(a.whole.d_star_p, b.whole.d_star_p);
  EXPECT_EQ(a.whole.fu_fs_p, b.whole.fu_fs_p);
  EXPECT_EQ(a.populations[1].r2_p, b.populations[1].r2_p);
  EXPECT_TRUE(a.whole.d_star_p != c.whole.d_star_p || a.whole.r2_p != c.whole.r2_p ||
              a.whole.fu_fs_p != c.whole.fu_fs_p);
}

// Under pairwise deletion each group uses the sites where all its members
// have data, and each pair its own sites. b1 lacks site 5: B and the whole
// sample use sites 0..4, A all six.
TEST(Statistics, PairwiseDeletionSitesPerGroup) {
  const StatsRun run({"AAAAAA", "AAAAAC", "GAAAA?", "GAAAAA", "GTAAAA"}, {{1, 2}, {3, 5}}, kPDistance,
                true);
  const PopulationStatistics st = run.statistics(0, 1);
  EXPECT_EQ(st.populations[0].sites, 6);
  EXPECT_EQ(st.populations[0].segregating, 1);
  // Each site over the members with a base there: site 5 holds two of B's.
  EXPECT_EQ(st.populations[1].sites, 6);
  EXPECT_DOUBLE_EQ(st.populations[1].theta_w, 1.0 / 9.0);  // (1/a1(3)) / 6
  EXPECT_DOUBLE_EQ(st.populations[1].pi, 2.0 / 16.0);      // 2 differences in 5 x 3 + 1 comparisons
  EXPECT_EQ(st.whole.sites, 6);
  EXPECT_EQ(st.whole.segregating, 3) << "site 5 varies among the four with a base";

  // Pairs with b1 are compared on five sites: a1-b1 1/5, a2-b1 1/5 (one
  // difference, not two), b1-b3 1/5. Within B (0 + 1/5 + 1/6)/3 = 11/90,
  // dxy (1/5 + 1/6 + 2/6 + 1/5 + 2/6 + 3/6)/6 = 13/45:
  // Fst = 1 - ((15/90 + 11/90)/2)/(26/90) = 1/2. Differences count raw:
  // K_T = (1 + 1 + 1 + 2 + 1 + 2 + 3 + 0 + 1 + 1)/10 = 1.3.
  EXPECT_NEAR(st.pairs[0].fst, 0.5, 1e-15);
  EXPECT_NEAR(st.pairs[0].kst,
              1.0 - (0.4 * std::log(2.0) + 0.6 * std::log(5.0 / 3.0)) / std::log(2.3), 1e-15);
}

// Fst, Kst* and Snn are each largest at the observed split alone, so they
// share one count; PhiST's permutations are drawn after the pair's. Values
// from the independent model: 12 and 5 of 99 permutations.
TEST(Statistics, PermutationPValues) {
  const StatsRun run(kTwoThree, {{1, 2}, {3, 5}}, kPDistance);
  const PopulationStatistics st = run.statistics(99, 7);
  EXPECT_EQ(st.permutations, 99);
  EXPECT_DOUBLE_EQ(st.pairs[0].fst_p, 13.0 / 100.0);
  EXPECT_DOUBLE_EQ(st.pairs[0].kst_p, 13.0 / 100.0);
  EXPECT_DOUBLE_EQ(st.pairs[0].snn_p, 13.0 / 100.0);
  EXPECT_DOUBLE_EQ(st.phi_st_p, 6.0 / 100.0);
}

// Three populations: the pairs (A,B), (A,C), (B,C) take their permutations
// from one stream in that order, then AMOVA. Values from the independent
// model (seed 11, 49 permutations).
TEST(Statistics, PermutationStreamFollowsThePairOrder) {
  const StatsRun run({"AAAAAAAA", "AAAAAAAC", "GGAAAAAA", "GGAAATAA", "GGTAAAAA", "AAAGGGAA",
                 "AAAGGGCA", "ATAGGGAA"},
                {{1, 2}, {3, 5}, {6, 8}}, kPDistance);
  const PopulationStatistics st = run.statistics(49, 11);
  ASSERT_EQ(st.pairs.size(), 3u);
  const double expected[3] = {2.0 / 50.0, 3.0 / 50.0, 9.0 / 50.0};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(st.pairs[k].fst_p, expected[k]) << "pair " << k;
    EXPECT_DOUBLE_EQ(st.pairs[k].kst_p, expected[k]) << "pair " << k;
    EXPECT_DOUBLE_EQ(st.pairs[k].snn_p, expected[k]) << "pair " << k;
  }
  EXPECT_EQ(st.pairs[1].p, 0);
  EXPECT_EQ(st.pairs[1].q, 2);
  EXPECT_DOUBLE_EQ(st.phi_st_p, 1.0 / 50.0);
}

// One singleton among six sequences of five sites: distances are h_i + h_j
// (h = 1/5 for the singleton, 0 otherwise), for which Fst is 0 at every
// split, and Kst*, Snn and PhiST take the same value at every split too.
// Every permutation ties with the observed value: each p-value is 1, however
// the sums round.
TEST(Statistics, TiedPermutationsGivePValueOne) {
  const StatsRun run({"AAAAA", "AAAAA", "GAAAA", "AAAAA", "AAAAA", "AAAAA"}, {{1, 3}, {4, 6}},
                kPDistance);
  const PopulationStatistics st = run.statistics(20, 1);
  EXPECT_NEAR(st.pairs[0].fst, 0.0, 1e-15);
  EXPECT_EQ(st.pairs[0].fst_p, 1.0);
  EXPECT_EQ(st.pairs[0].kst_p, 1.0);
  EXPECT_EQ(st.pairs[0].snn_p, 1.0);
  EXPECT_NEAR(st.amova.phi_st, 0.0, 1e-15);
  EXPECT_EQ(st.phi_st_p, 1.0);
}

// Identical populations: dxy = 0 and K_T = 0 leave Fst and Kst* undefined
// and untested; with every distance 0, PhiST is undefined too. Snn is
// defined: every other sequence is a neighbour, X = 1/3.
// Two populations that share no allele: every permutation mixes them, so
// each test gives its smallest p-value, 1/(N + 1).
TEST(Statistics, StructuredPopulationsGiveTheSmallestPValue) {
  std::vector<std::string> rows;
  for (int q = 0; q < 16; ++q) {
    std::string s(24, q < 8 ? 'A' : 'T');
    s[static_cast<std::size_t>(q)] = q < 8 ? 'G' : 'C';  // a singleton each
    rows.push_back(s);
  }
  const StatsRun run(rows, {{1, 8}, {9, 16}}, kPDistance);
  const PopulationStatistics st = run.statistics(99, 3);
  EXPECT_DOUBLE_EQ(st.pairs[0].fst_p, 0.01);
  EXPECT_DOUBLE_EQ(st.pairs[0].kst_p, 0.01);
  EXPECT_DOUBLE_EQ(st.pairs[0].snn_p, 0.01);
  EXPECT_DOUBLE_EQ(st.phi_st_p, 0.01);
}

// Labels that mean nothing: over many random data sets the p-values spread
// over (0, 1), their mean near one half, few of them small.
TEST(Statistics, RandomLabelsSpreadThePValues) {
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>(state >> 61);
  };
  std::vector<double> fst, snn, phi;
  for (int set = 0; set < 40; ++set) {
    std::vector<std::string> rows(12, std::string(30, 'A'));
    for (std::string& r : rows)
      for (char& c : r) c = "ATGC"[next() % 4];
    const StatsRun run(rows, {{1, 6}, {7, 12}}, kPDistance);
    const PopulationStatistics st = run.statistics(99, set);
    fst.push_back(st.pairs[0].fst_p);
    snn.push_back(st.pairs[0].snn_p);
    phi.push_back(st.phi_st_p);
  }
  for (const std::vector<double>* p : {&fst, &snn, &phi}) {
    double sum = 0, small = 0, low = 1, high = 0;
    for (const double v : *p) {
      sum += v;
      small += v <= 0.05;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    EXPECT_GT(sum / 40, 0.3);
    EXPECT_LT(sum / 40, 0.7);
    EXPECT_LE(small, 6) << "at most a few of 40 at the 5 percent level";
    EXPECT_LT(low, 0.25);
    EXPECT_GT(high, 0.75);
  }
}

TEST(Statistics, UndefinedValuesAreNaN) {
  const StatsRun run({"ACGT", "ACGT", "ACGT", "ACGT"}, {{1, 2}, {3, 4}}, kJukesCantor);
  const PopulationStatistics st = run.statistics(10, 3);
  const PairStatistics& r = st.pairs[0];
  EXPECT_TRUE(std::isnan(r.fst));
  EXPECT_TRUE(std::isnan(r.fst_p));
  EXPECT_TRUE(std::isnan(r.kst));
  EXPECT_TRUE(std::isnan(r.kst_p));
  EXPECT_DOUBLE_EQ(r.snn, 1.0 / 3.0);
  EXPECT_EQ(r.snn_p, 1.0);
  EXPECT_TRUE(std::isnan(st.amova.phi_st));
  EXPECT_TRUE(std::isnan(st.phi_st_p));
  EXPECT_TRUE(std::isnan(st.whole.tajima_d)) << "S = 0";
  EXPECT_EQ(st.whole.haplotypes, 1);
}

struct OverlapCase {
  const char* what;
  std::vector<std::pair<int, int>> ranges;
  bool overlap;
  friend void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.what; }
};

const OverlapCase kOverlaps[] = {
    {"apart", {{1, 3}, {4, 6}}, false},
    {"apartOutOfOrder", {{5, 6}, {1, 2}, {3, 4}}, false},
    {"shareOneSequence", {{1, 3}, {3, 5}}, true},
    {"nested", {{1, 10}, {4, 5}}, true},
    {"laterPairOverlaps", {{7, 9}, {1, 2}, {8, 12}}, true},
};

class StatisticsOverlap : public testing::TestWithParam<OverlapCase> {};

TEST_P(StatisticsOverlap, PopulationTable) {
  const OverlapCase& c = GetParam();
  PopulationTable pops;
  pops.npop = static_cast<int>(c.ranges.size());
  allocate_populations(pops);
  for (int p = 0; p < pops.npop; ++p) {
    pops.pops[p][0] = c.ranges[static_cast<std::size_t>(p)].first;
    pops.pops[p][1] = c.ranges[static_cast<std::size_t>(p)].second;
    pops.pops[p][2] = pops.pops[p][1] - pops.pops[p][0] + 1;
  }
  EXPECT_EQ(populations_overlap(pops), c.overlap);
}

INSTANTIATE_TEST_SUITE_P(Statistics, StatisticsOverlap, testing::ValuesIn(kOverlaps),
                         [](const auto& info) { return std::string(info.param.what); });

// Each replicate adds its own Fst: sums above the diagonal, squares below.
// Fst 0.5 (within 0.1 and 0.3, dxy 0.4) and 0.75 (within 0.1 and 0.1, dxy
// 0.4): sum 1.25, squares 0.8125; se from the bootstrap rule,
// sqrt(2 (0.40625 - 0.390625)) = 0.176777. A replicate with dxy 0 makes
// its pair's sums, and so its standard error, NaN.
TEST(Statistics, ReplicateFstSums) {
  const int npop = 3;
  DoubleMatrix fst_sums = make_fst_sums(npop);
  DistanceSummary rep = make_distance_summary(npop);
  const auto set = [&rep](double w0, double w1, double w2, double d01, double d02, double d12) {
    rep.within[0] = w0, rep.within[1] = w1, rep.within[2] = w2;
    rep.between[1][0] = d01, rep.between[2][0] = d02, rep.between[2][1] = d12;
  };
  set(0.1, 0.3, 0.1, 0.4, 0.2, 0.0);
  add_replicate_fst(fst_sums, npop, rep);
  set(0.1, 0.1, 0.1, 0.4, 0.2, 0.5);
  add_replicate_fst(fst_sums, npop, rep);
  EXPECT_DOUBLE_EQ(fst_sums[0][1], 1.25);
  EXPECT_DOUBLE_EQ(fst_sums[1][0], 0.8125);
  EXPECT_DOUBLE_EQ(fst_sums[0][2], 1.0);  // 0.5 twice
  EXPECT_DOUBLE_EQ(fst_sums[2][0], 0.5);
  EXPECT_TRUE(std::isnan(fst_sums[1][2]));
  EXPECT_TRUE(std::isnan(fst_sums[2][1]));

  EXPECT_NEAR(fst_standard_error(fst_sums, 0, 1, 2), std::sqrt(2.0 * (0.40625 - 0.390625)), 1e-15);
  EXPECT_EQ(fst_standard_error(fst_sums, 0, 2, 2), 0.0);
  EXPECT_TRUE(std::isnan(fst_standard_error(fst_sums, 1, 2, 2)));
}

}  // namespace
}  // namespace gadrin
