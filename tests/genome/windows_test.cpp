/*
 * Checks how WindowAccumulator cuts a chromosome into windows and how per-site terms add into
 * WindowCounts. A run calls begin, then record for each position, then end, and finish when a BED
 * plan is used. Each finished window reaches a callback, and Collected turns it into a comparable
 * Written. The site tests build SiteCounts by hand, turn them into SiteTerms with site_terms, and
 * sum them with add_site, checking totals traced from the called copies.
 */
#include "genome/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gadrin {
namespace {

// A biallelic site of one population: `ref` and `alt` called copies.
SiteCounts site(int ref, int alt) {
  SiteCounts s;
  s.kind = SiteKind::biallelic;
  s.alleles = 2;
  s.npop = 1;
  // called holds copies per allele, REF then ALT; slots equals their sum, so no copy is missing.
  s.called = {ref, alt};
  s.slots = {ref + alt};
  s.diploid = {0};
  s.diploid_copies = {0, 0};
  s.heterozygotes = {0, 0};
  return s;
}

struct Written {
  std::string chromosome;
  std::int64_t start, end;
  std::int64_t sites, diffs;
  bool operator==(const Written&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Written& w) {
  return os << w.chromosome << ":" << w.start << "-" << w.end << " sites " << w.sites << " diffs " << w.diffs;
}

struct Collected {
  std::vector<Written> windows;
  WindowAccumulator make(const WindowPlan& plan) {
    // The lambda dereferences chromosome and counts, and keeps only the first population's diffs,
    // the one figure these tests check.
    return WindowAccumulator(plan, 1, {}, [this](const Window& w) {
      windows.push_back({*w.chromosome, w.start, w.end, w.counts->sites, w.counts->populations[0].diffs});
    });
  }
};

const SiteCounts kSnp = site(1, 1);  // one difference in one comparison

struct EdgeCase {
  const char* what;
  std::int64_t size, step;
  std::optional<std::int64_t> length;
  std::vector<std::int64_t> positions;  // every record a SNP
  std::vector<Written> expected;
};

TEST(Windows, EdgesAndEnds) {
  // Windows are 1-based and closed, laid on a grid from 1 with the given step. With a length the
  // grid runs to the window holding it; without one it runs to the window holding the last record,
  // and a record past the length extends it. For size 10, step 5 and records 7 and 12, output
  // stops at 6-15, the first window holding 12.
  const EdgeCase cases[] = {
      {"positions on both edges", 10, 10, 30, {1, 10, 11, 20}, {{"c", 1, 10, 2, 2}, {"c", 11, 20, 2, 2}, {"c", 21, 30, 0, 0}}},
      {"to the header length", 10, 10, 25, {3}, {{"c", 1, 10, 1, 1}, {"c", 11, 20, 0, 0}, {"c", 21, 30, 0, 0}}},
      {"to the last record without a length", 10, 10, std::nullopt, {3, 14}, {{"c", 1, 10, 1, 1}, {"c", 11, 20, 1, 1}}},
      {"a record past the header length", 10, 10, 5, {12}, {{"c", 1, 10, 0, 0}, {"c", 11, 20, 1, 1}}},
      {"sliding: a site in two windows, up to the first that holds the end", 10, 5, std::nullopt, {7, 12},
       {{"c", 1, 10, 1, 1}, {"c", 6, 15, 2, 2}}},
      {"sliding to the header length", 10, 5, 20, {7, 12},
       {{"c", 1, 10, 1, 1}, {"c", 6, 15, 2, 2}, {"c", 11, 20, 1, 1}}},
      {"gaps between windows", 3, 10, 25, {2, 5, 21}, {{"c", 1, 3, 1, 1}, {"c", 11, 13, 0, 0}, {"c", 21, 23, 1, 1}}},
      {"no record, no length", 10, 10, std::nullopt, {}, {}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Collected run;
    WindowAccumulator acc = run.make({c.size, c.step, nullptr});
    acc.begin("c", c.length);
    for (const std::int64_t p : c.positions) acc.record(p, &kSnp);
    acc.end();
    EXPECT_EQ(run.windows, c.expected);
  }
}

TEST(Windows, SkippedRecordsEndTheChromosomeButAddNothing) {
  Collected run;
  WindowAccumulator acc = run.make({10, 10, nullptr});
  acc.begin("c", std::nullopt);
  acc.record(4, &kSnp);
  // The null site still moves the end to 23, so 11-20 and 21-30 are written empty.
  acc.record(23, nullptr);
  acc.end();
  EXPECT_EQ(run.windows, (std::vector<Written>{{"c", 1, 10, 1, 1}, {"c", 11, 20, 0, 0}, {"c", 21, 30, 0, 0}}));
}

TEST(Windows, RegionKeepsTheGridAndItsBounds) {
  Collected run;
  WindowAccumulator acc = run.make({10, 10, nullptr});
  // Region 15 to 34 keeps the grid from 1: the first window is 11-20, not 15-24, and the last is
  // 31-40, which holds 34, not 91-100.
  acc.begin("c", 100, 15, 34);
  acc.record(15, &kSnp);
  acc.record(34, &kSnp);
  acc.end();
  EXPECT_EQ(run.windows,
            (std::vector<Written>{{"c", 11, 20, 1, 1}, {"c", 21, 30, 0, 0}, {"c", 31, 40, 1, 1}}));
}

TEST(Windows, BedWindowsInOrderNestedAndAbsentChromosomes) {
  BedWindows bed;
  bed.chromosomes = {"x", "c"};
  // Nested and overlapping intervals each get a window: 5 counts in 1-100 and 5-6, and 55 counts
  // in 1-100 and 50-60.
  bed.windows["c"] = {{1, 100}, {5, 6}, {50, 60}};
  bed.windows["x"] = {{1, 2}};
  Collected run;
  WindowAccumulator acc = run.make({0, 0, &bed});
  acc.begin("c", std::nullopt);
  acc.record(5, &kSnp);
  acc.record(55, &kSnp);
  acc.end();
  acc.begin("y", std::nullopt);  // no BED window there
  acc.record(3, &kSnp);
  acc.end();
  // finish writes x with zero counts after c, although x is listed first; y, absent from the BED,
  // writes nothing.
  acc.finish();
  EXPECT_EQ(run.windows, (std::vector<Written>{{"c", 1, 100, 2, 2}, {"c", 5, 6, 1, 1}, {"c", 50, 60, 1, 1},
                                               {"x", 1, 2, 0, 0}}));
}

TEST(Windows, CountsOfOnePopulationAndOnePair) {
  SiteCounts s;
  s.kind = SiteKind::biallelic;
  s.alleles = 2;
  s.npop = 2;
  s.called = {1, 3, 0, 2};  // A: 1 REF, 3 ALT; B: 2 ALT
  s.slots = {4, 4};          // B has two missing alleles
  s.diploid = {2, 1};
  s.diploid_copies = {1, 3, 0, 2};
  s.heterozygotes = {1, 1, 0, 0};
  SiteTerms t;
  site_terms(s, {true, true}, t);
  WindowCounts w;
  w.reset(2);
  add_site(w, t);
  add_site(w, t);
  EXPECT_TRUE(t.snp);
  EXPECT_EQ(w.sites, 2);
  EXPECT_EQ(w.snps, 2);
  const PopulationWindow& b = w.populations[1];
  EXPECT_EQ(b.no_sites, 2) << "called only for ALT, still a site with data";
  // B's 2 called copies form one pair per site. A's 4 against B's 2 give 8 pairs per site, 16 in
  // all, and the 4 x 4 slots give 32.
  EXPECT_EQ(b.comparisons, 2);
  EXPECT_EQ(b.possible - b.comparisons, 10) << "2 x C(4,2) - 2";
  EXPECT_EQ(b.called, 4);
  EXPECT_EQ(b.most_called, 2);
  const PairWindow& p = w.pairs[0];
  EXPECT_EQ(p.comparisons, 16);
  EXPECT_EQ(p.diffs, 4) << "A's REF against B's two ALT, twice";
  EXPECT_EQ(p.possible, 32);
  EXPECT_DOUBLE_EQ(p.hudson_denominator, 2 * 0.25);
}

TEST(Windows, MultiallelicSiteCalledOnlyForOtherAllelesIsNoSite) {
  SiteCounts s;
  s.kind = SiteKind::multiallelic;
  s.alleles = 3;
  s.npop = 1;
  s.called = {0, 0, 2};
  s.slots = {2};
  s.diploid = {1};
  s.diploid_copies = {0, 0, 2};
  s.heterozygotes = {0, 0, 0};
  SiteTerms t;
  site_terms(s, {}, t);
  WindowCounts w;
  w.reset(1);
  add_site(w, t);
  EXPECT_EQ(w.populations[0].no_sites, 0);
  EXPECT_EQ(w.populations[0].comparisons, 1) << "its comparisons still count";
  EXPECT_TRUE(t.invariant);
}

TEST(Windows, SumsAddUp) {
  SiteTerms t;
  site_terms(site(2, 2), {}, t);
  WindowCounts a, b;
  a.reset(1);
  b.reset(1);
  add_site(a, t);
  add_site(b, t);
  add_site(b, t);
  // site(2,2) gives 2 x 2 = 4 differing pairs per site; after add, a holds 1 + 2 = 3 sites and 12
  // diffs.
  a.add(b);
  EXPECT_EQ(a.sites, 3);
  EXPECT_EQ(a.populations[0].diffs, 12);
  EXPECT_EQ(a.populations[0].classes.segregating[4], 3);
}

}  // namespace
}  // namespace gadrin
