// Pairwise deletion: every pair compared on the sites both sequences cover,
// with the encoder's lists, the engine's per-pair site counts and each
// formula taking the pair's own counts.
#include <gtest/gtest.h>

#include "support/error.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "distance/engine.h"
#include "distance/fast_comparer.h"
#include "distance/formulas.h"
#include "distance/methods.h"
#include "input/encoding.h"
#include "support/coded.h"

namespace gadrin {
namespace {

using testing_support::describe;

// Three sequences with gaps and missing data, coded under pairwise deletion.
// Sites (from 0): 2, 3, 5 and 7 hold the same base everywhere; the others
// are listed as variable. Pair (0,1) shares sites 0..7, pair (0,2) sites
// 2..7, pair (1,2) sites 2..9.
//            site 0123456789
const char* const kRows[] = {"ACGTACGT?-", "ACGTGCGTAA", "--GTACATAC"};

struct Coded : SequenceData {
  explicit Coded(const std::vector<std::string>& rows, bool amino = false) {
    nseq = static_cast<int>(rows.size());
    nsite = static_cast<int>(rows[0].size());
    maxnm = 2;
    allocate_alignment(*this);
    for (int q = 0; q < nseq; ++q) {
      names[q][0] = 's';
      names[q][1] = static_cast<char>('1' + q);
      for (int s = 0; s < nsite; ++s) seqs[s][q] = rows[q][s];
    }
    if (amino) {
      code_amino_acids(*this, Deletion::pairwise);
    } else {
      code_nucleotides(*this, {1, 1, 1}, Deletion::pairwise);
    }
  }
  SiteLists lists() const { return SiteLists{complete.data(), ncomplete, variable.data(), nvariable}; }
};

TEST(Pairwise, EncoderListsEverySiteAndTheInformativeOnes) {
  const Coded a({kRows[0], kRows[1], kRows[2]});
  EXPECT_EQ(a.ncomplete, 10);
  ASSERT_EQ(a.nvariable, 6);
  const int variable[] = {0, 1, 4, 6, 8, 9};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(a.variable[k], variable[k]);
  EXPECT_EQ(a.seqs[8][0], 7) << "'?' is coded, not left as a character";
  EXPECT_EQ(a.seqs[9][0], 4);
}

// The counts of each pair, by hand: valid sites of the walked list, then the
// comparison's own counts over them.
struct PairCase {
  const char* what;
  int method;
  int i, j;
  int sites;  // sites the pair is compared on
  PairCounts counts;  // as the formula takes them (S includes the constant sites)
};

PairCounts counts(int valid, int S, int P, int Q, int D = 0) {
  PairCounts c;
  c.valid = valid;
  c.S = S;
  c.P = P;
  c.Q = Q;
  c.D = D;
  return c;
}

std::vector<PairCase> pair_cases() {
  std::vector<PairCase> cases;
  // Comparison 1 walks the variable sites: (0,1) 4 valid, one transition
  // (site 4 A/G); constant sites 4 more. (1,2): site 4 G/A and 6 G/A
  // transitions, site 9 A/C a transversion, site 8 A/A.
  cases.push_back({"K2P 0-1", 1, 0, 1, 8, counts(4, 0, 1, 0)});
  cases.push_back({"K2P 0-2", 1, 0, 2, 6, counts(2, 0, 1, 0)});
  cases.push_back({"K2P 1-2", 1, 1, 2, 8, counts(4, 0, 2, 1)});
  // Method 11: the gap is a fifth state, so (0,1) also compares site 9
  // (-/A, a difference); method 10 leaves it out.
  cases.push_back({"p with gap 0-1", 11, 0, 1, 9, counts(5, 7, 0, 0, 2)});
  cases.push_back({"p 0-1", 10, 0, 1, 8, counts(4, 7, 0, 0, 1)});
  cases.push_back({"p with gap 1-2", 11, 1, 2, 10, counts(6, 5, 0, 0, 5)});
  // Comparison 2 walks every site: (0,1) over sites 0..7.
  PairCounts m = counts(8, 7, 1, 0);
  m.M[0][0] = 1;
  m.M[3][3] = 2;
  m.M[2][2] = 2;
  m.M[1][1] = 2;
  m.M[0][2] = 1;
  cases.push_back({"Tajima-Nei 0-1", 2, 0, 1, 8, m});
  // Comparison 3 over sites 0..7: A 2+1, T 2+2, G 2+3, C 2+2 bases.
  PairCounts tn = counts(8, 7, 0, 0);
  tn.P1 = 1;
  tn.base[0] = 3;
  tn.base[1] = 4;
  tn.base[2] = 5;
  tn.base[3] = 4;
  cases.push_back({"TN 0-1", 8, 0, 1, 8, tn});
  // Tamura takes the same counts: 9 G or C bases among the 16.
  cases.push_back({"Tamura 0-1", 3, 0, 1, 8, tn});
  return cases;
}

class PairwiseCounts : public testing::TestWithParam<PairCase> {};

TEST_P(PairwiseCounts, ComparerAndOutcome) {
  const PairCase& c = GetParam();
  const Coded a({kRows[0], kRows[1], kRows[2]});
  const DistanceMethod method{c.method, 1.0, true};
  const int comparison = comparison_for(c.method);
  ReferenceComparer walk;
  FastComparer fast(a.nseq, a.nsite, comparison);
  for (PairComparer* comparer : {static_cast<PairComparer*>(&walk), static_cast<PairComparer*>(&fast)}) {
    comparer->prepare(a.seqs, comparison, a.lists());
    PairCounts got;
    comparer->compare(c.i, c.j, got);
    const PairOutcome o = pair_outcome(got, method, a.lists());
    EXPECT_EQ(o.sites, c.sites) << c.what;
    EXPECT_EQ(describe(got), describe(c.counts)) << c.what;
    double expected = 0;
    ASSERT_EQ(distance_from_counts(expected, c.method, c.counts, c.sites, 1.0), kApplicable);
    ASSERT_EQ(o.status, kApplicable) << c.what;
    EXPECT_EQ(o.distance, expected) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Pairwise, PairwiseCounts, testing::ValuesIn(pair_cases()),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           return name;
                         });

// Residues: "?" and "-" leave a site out for the pair; site 1 holds C in
// every sequence and counts as identical without being walked.
TEST(Pairwise, AminoAcidPairs) {
  const Coded a({"ACD?-", "ACEAC", "GC-AC"}, true);
  ASSERT_EQ(a.ncomplete, 5);
  ASSERT_EQ(a.nvariable, 4);
  ReferenceComparer walk;
  FastComparer fast(a.nseq, a.nsite, 4);
  for (PairComparer* comparer : {static_cast<PairComparer*>(&walk), static_cast<PairComparer*>(&fast)}) {
    comparer->prepare(a.seqs, 4, a.lists());
    PairCounts c;
    comparer->compare(0, 1, c);  // sites 0 A/A, 1, 2 D/E
    PairOutcome o = pair_outcome(c, DistanceMethod{6, 1.0, true}, a.lists());
    EXPECT_EQ(o.sites, 3);
    EXPECT_EQ(o.distance, 1.0 / 3.0);
    comparer->compare(1, 2, c);  // sites 0 A/G, 1, 3, 4
    o = pair_outcome(c, DistanceMethod{5, 1.0, true}, a.lists());
    EXPECT_EQ(o.sites, 4);
    EXPECT_EQ(o.distance, std::log(1.0 - 20.0 / 19.0 * 0.25) * -0.95);
  }
}

// K2P by hand: (0,1) p = 1/8; (0,2) p = 1/6; (1,2) p = 2/8, q = 1/8.
TEST(Pairwise, EngineAveragesThePairsOwnDistances) {
  const Coded a({kRows[0], kRows[1], kRows[2]});
  PopulationTable pops;
  pops.npop = 1;
  allocate_populations(pops);
  pops.pops[0][0] = 1;
  pops.pops[0][1] = pops.pops[0][2] = 3;
  DistanceSummary out = make_distance_summary(1, true);
  ReferenceComparer walk;
  const EngineStatus status = compute_distances(a.seqs, a.lists(), pops, DistanceMethod{1, 1.0, true},
                                                PairCounting{walk}, out);
  ASSERT_EQ(status.status, kApplicable);
  const double d01 = -0.5 * std::log(0.75);
  const double d02 = -0.5 * std::log(1.0 - 2.0 / 6.0);
  const double d12 = -0.5 * std::log(0.375 * std::sqrt(0.75));
  EXPECT_NEAR(out.within[0], (d01 + d02 + d12) / 3, 1e-15);
  EXPECT_EQ(out.min_sites, 6);
  EXPECT_EQ(out.max_sites, 8);
  EXPECT_EQ(out.site_sum, 22);
  EXPECT_DOUBLE_EQ(out.within_sites[0], 22.0 / 3.0);
}

// Replicate lists repeat sites; the constant sites drawn count for every
// pair: draws {2, 2, 4, 9} hold constant 2 twice and variable 4 and 9.
TEST(Pairwise, ReplicateDrawsCountTheirRepeats) {
  const Coded a({kRows[0], kRows[1], kRows[2]});
  const int drawn[] = {2, 2, 4, 9};
  const int drawn_variable[] = {4, 9};
  const SiteLists sites{drawn, 4, drawn_variable, 2};
  ReferenceComparer walk;
  walk.prepare(a.seqs, 1, sites);
  PairCounts c;
  walk.compare(0, 1, c);  // site 9 -/A is not shared
  const PairOutcome o01 = pair_outcome(c, DistanceMethod{1, 1.0, true}, sites);
  EXPECT_EQ(o01.sites, 3);
  walk.compare(1, 2, c);  // both variable sites shared
  EXPECT_EQ(pair_outcome(c, DistanceMethod{1, 1.0, true}, sites).sites, 4);
}

// A pair that shares no site cannot be measured by any method.
TEST(Pairwise, NoSharedSite) {
  const Coded a({"AC????", "??GTAC", "ACGTAC"});
  PopulationTable pops;
  pops.npop = 1;
  allocate_populations(pops);
  pops.pops[0][0] = 1;
  pops.pops[0][1] = pops.pops[0][2] = 3;
  for (int method : {0, 1, 8, 10, 11, 12}) {
    DistanceSummary out = make_distance_summary(1);
    ReferenceComparer walk;
    const EngineStatus status = compute_distances(
        a.seqs, a.lists(), pops, DistanceMethod{method, 1.0, true}, PairCounting{walk}, out);
    EXPECT_EQ(status.status, kNoComparableSite) << method;
    EXPECT_EQ(status.i, 0) << method;
    EXPECT_EQ(status.j, 1) << method;
  }
}

TEST(Pairwise, EncoderRejectsSequencesWithoutData) {
  struct Case {
    std::vector<std::string> rows;
    std::array<int, 3> codon;
    const char* message;
  };
  const Case cases[] = {
      {{"AC?", "A-?", "???"}, {1, 1, 1},
       "^pairwise deletion: sequence 3 's3' has no base at any compared site\n$"},
      {{"AC?", "A-?", "AC?"}, {0, 0, 1},
       "^pairwise deletion: every site at codon position 3 is missing or a gap in every "
       "sequence\n$"},
      {{"ACGT", "ACGT"}, {0, 0, 0}, "^pairwise deletion: no site to compare at codon position\n$"},
  };
  for (const Case& c : cases) {
    SequenceData a;
    a.nseq = static_cast<int>(c.rows.size());
    a.nsite = static_cast<int>(c.rows[0].size());
    a.maxnm = 2;
    allocate_alignment(a);
    for (int q = 0; q < a.nseq; ++q) {
      a.names[q][0] = 's';
      a.names[q][1] = static_cast<char>('1' + q);
      for (int s = 0; s < a.nsite; ++s) a.seqs[s][q] = c.rows[q][s];
    }
    EXPECT_GADRIN_ERROR(code_nucleotides(a, c.codon, Deletion::pairwise), Stream::err, c.message);
  }
}

}  // namespace
}  // namespace gadrin
