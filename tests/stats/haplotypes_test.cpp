#include "stats/haplotypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "stats/rows.h"

namespace gadrin {
namespace {

using testing_support::coded_rows;

// Hd = n/(n-1) (1 - sum x^2), V = 2/(n(n-1)) [2(n-2)(sum x^3 - (sum x^2)^2)
// + sum x^2 - (sum x^2)^2], se = sqrt(V).
struct HaplotypeCase {
  const char* what;
  std::vector<std::string> rows;
  std::vector<int> members, sites;
  int count;
  double hd, se;
  friend void PrintTo(const HaplotypeCase& c, std::ostream* os) { *os << c.what; }
};

const HaplotypeCase kHaplotypes[] = {
    // x = 1/3 each: sum x^2 = 1/3, sum x^3 = 1/9; Hd = 3/2 * 2/3 = 1;
    // V = 1/3 [2 (1/9 - 1/9) + 1/3 - 1/9] = 2/27.
    {"threeDistinct", {"AA", "AT", "TA"}, {0, 1, 2}, {0, 1}, 3, 1.0, std::sqrt(2.0 / 27.0)},
    // One haplotype: sum x^2 = sum x^3 = 1, Hd = 0, V = 0.
    {"allSame", {"AC", "AC", "AC"}, {0, 1, 2}, {0, 1}, 1, 0.0, 0.0},
    // Counts 2, 1, 1: x = 1/2, 1/4, 1/4, sum x^2 = 3/8, sum x^3 = 5/32;
    // Hd = 4/3 * 5/8 = 5/6; V = 1/6 [4 (5/32 - 9/64) + 3/8 - 9/64] = 19/384.
    {"countsTwoOneOne", {"AA", "AT", "AA", "TT"}, {0, 1, 2, 3}, {0, 1}, 3, 5.0 / 6.0,
     std::sqrt(19.0 / 384.0)},
    // n = 2, two haplotypes: Hd = 2 * 1/2 = 1, V = 1 * (1/2 - 1/4) = 1/4.
    {"twoDistinct", {"AG", "TG"}, {0, 1}, {0, 1}, 2, 1.0, 0.5},
    // The sequences differ only at site 1, which is not used.
    {"differenceOutsideTheSites", {"AAG", "ATG", "AAG"}, {0, 1, 2}, {0, 2}, 1, 0.0, 0.0},
    // Members 0 and 2 of the same rows, identical at every site.
    {"membersSubset", {"AAG", "ATG", "AAG"}, {0, 2}, {0, 1, 2}, 1, 0.0, 0.0},
    // No site at all: every sequence is the one empty haplotype.
    {"noSites", {"AA", "TT"}, {0, 1}, {}, 1, 0.0, 0.0},
};

class Haplotype : public testing::TestWithParam<HaplotypeCase> {};

TEST_P(Haplotype, CountDiversityAndError) {
  const HaplotypeCase& c = GetParam();
  const CharMatrix seqs = coded_rows(c.rows);
  const Haplotypes h = haplotypes(seqs, c.members, c.sites);
  EXPECT_EQ(h.count, c.count);
  EXPECT_DOUBLE_EQ(h.diversity, c.hd);
  EXPECT_NEAR(h.se, c.se, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Haplotypes, Haplotype, testing::ValuesIn(kHaplotypes),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace gadrin
