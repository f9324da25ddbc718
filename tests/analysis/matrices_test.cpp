// The sequence matrix against pairs computed one by one: every cell, both
// orientations, across the block boundary, with inapplicable pairs.
#include "analysis/matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "distance/fast_comparer.h"
#include "input/encoding.h"
#include "output/matrix.h"
#include "support/io.h"

namespace gadrin {
namespace {

// 70 sequences (more than one block of rows) of 30 sites drawn at random;
// sequence 0 is compared at random against the others, so under JC on 30
// sites some of its pairs are saturated. Gaps come in under pairwise deletion.
SequenceData random_alignment(bool gaps) {
  // The fixed seed makes the alignment the same on every run, so the check that method 0 yields
  // some NA cells always sees the same pairs.
  std::mt19937 rng(12345);
  SequenceData a;
  a.nseq = 70;
  a.nsite = 30;
  a.maxnm = 11;
  allocate_alignment(a);
  const char* bases = gaps ? "ACGTACGTACGT-" : "ACGT";
  const int nbase = gaps ? 13 : 4;
  for (int q = 0; q < a.nseq; ++q) {
    // The names buffer holds 12 bytes (maxnm 11 plus the terminator), and "s69", the longest name,
    // fits.
    std::snprintf(a.names[q], 12, "s%d", q);
    for (int s = 0; s < a.nsite; ++s) {
      // Most sequences copy sequence 1 with a few changes, so most pairs apply.
      const bool change = q <= 1 || rng() % 6 == 0;
      // Sequences 0 and 1 are always drawn at random. Any other sequence copies sequence 1 at a
      // site unless the one-in-six draw fires, which keeps most pairs within the applicable range.
      a.seqs[s][q] = change ? bases[rng() % nbase] : a.seqs[s][1];
    }
  }
  // Gapped alignments are coded under pairwise deletion and ungapped ones under complete deletion,
  // matching the `pairwise` flag the test later passes to DistanceMethod.
  code_nucleotides(a, {1, 1, 1}, gaps ? Deletion::pairwise : Deletion::complete);
  return a;
}

// Formats an expected cell: a non-finite value becomes "NA", and the `v == 0` test turns -0.0 into
// 0.0 so it prints "0" rather than "-0".
std::string cell(double v) {
  if (!std::isfinite(v)) return "NA";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", v == 0 ? 0.0 : v);
  return buffer;
}

// Rewinds first because the writer leaves the position at the end of the file. Each line is split
// on whitespace into one row, so a line longer than 8191 characters would come back as two rows.
std::vector<std::vector<std::string>> read_rows(std::FILE* f) {
  std::rewind(f);
  std::vector<std::vector<std::string>> rows;
  char line[8192];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    rows.push_back(row);
  }
  return rows;
}

TEST(SequenceMatrix, EveryCellIsThePairComputedAlone) {
  for (const bool pairwise : {false, true}) {
    const SequenceData a = random_alignment(pairwise);
    const SiteLists sites{a.complete.data(), a.ncomplete, a.variable.data(), a.nvariable};
    for (const int m : {0, 1, 2, 3, 8, 15}) {
      SCOPED_TRACE("method " + std::to_string(m) + (pairwise ? " pairwise" : " complete"));
      const DistanceMethod method{m, 1.0, pairwise};
      FastComparer fast(a.nseq, a.nsite, comparison_for(m));
      testing_support::File out(std::tmpfile());
      write_sequence_matrix(out.get(), a, method, fast, nullptr);
      const auto rows = read_rows(out.get());
      // One header row holding the count "70", plus one row for each of the 70 sequences.
      ASSERT_EQ(rows.size(), 71u);
      EXPECT_EQ(rows[0], std::vector<std::string>{"70"});

      int na = 0;
      for (int i = 0; i < a.nseq; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i) + 1];
        // Each row holds the name followed by 70 cells.
        ASSERT_EQ(row.size(), 71u);
        EXPECT_EQ(row[0], a.names[i]);
        EXPECT_EQ(row[static_cast<std::size_t>(i) + 1], "0");
        // Only the upper triangle is computed alone. Each result is then checked in both cells,
        // which also tests that the matrix is symmetric.
        for (int j = i + 1; j < a.nseq; ++j) {
          PairCounts counts;
          compare_pair(a.seqs, comparison_for(m), sites, i, j, counts);
          const PairOutcome o = pair_outcome(counts, method, sites);
          // An inapplicable pair is passed as NAN, so cell() turns it into "NA".
          const std::string want = cell(o.status == kApplicable ? o.distance : NAN);
          na += want == "NA";
          EXPECT_EQ(row[static_cast<std::size_t>(j) + 1], want) << i << "," << j;
          EXPECT_EQ(rows[static_cast<std::size_t>(j) + 1][static_cast<std::size_t>(i) + 1], want)
              << j << "," << i;
        }
      }
      if (m == 0) {
        EXPECT_GT(na, 0) << "the fixture should hold inapplicable pairs";
      }
    }
  }
}

// In the summary, dxy sits below the diagonal ([1][0]) and da above it ([0][1]). The writer copies
// whichever triangle is chosen into both halves of the printed matrix.
TEST(PopulationMatrix, DxyBelowAndDaAboveTheDiagonalOfTheSummary) {
  PopulationTable pops;
  pops.npop = 3;
  pops.maxpopnm = 11;
  allocate_populations(pops);
  std::snprintf(pops.names[0], 12, "north");
  std::snprintf(pops.names[1], 12, "a_long_name");
  std::snprintf(pops.names[2], 12, "s");
  DistanceSummary s = make_distance_summary(3);
  s.between[1][0] = 0.5;   // dxy 0,1
  s.between[0][1] = -0.25; // da 0,1
  // A value of 1e-12 prints as "1e-12" under %g rather than being rounded to 0.
  s.between[2][0] = 1e-12;
  s.between[0][2] = NAN;
  s.between[2][1] = 0.125;
  // A negative zero da prints as "0".
  s.between[1][2] = -0.0;
  const auto text = [&](bool da) {
    testing_support::File out(std::tmpfile());
    write_population_matrix(out.get(), pops, s, da);
    return testing_support::contents(out.get());
  };
  // Names are left-justified to 10 columns and followed by one space. "north" takes 5 characters
  // plus 6 spaces, while "a_long_name" runs past the 10 columns and gets just the single space.
  EXPECT_EQ(text(false),
            "3\n"
            "north      0 0.5 1e-12\n"
            "a_long_name 0.5 0 0.125\n"
            "s          1e-12 0.125 0\n");
  EXPECT_EQ(text(true),
            "3\n"
            "north      0 -0.25 NA\n"
            "a_long_name -0.25 0 0\n"
            "s          NA 0 0\n");
}

}  // namespace
}  // namespace gadrin
