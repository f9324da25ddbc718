#include "distance/pair_order.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace gadrin {
namespace {

IntMatrix table(std::initializer_list<std::pair<int, int>> ranges) {
  IntMatrix pops = int_matrix(static_cast<int>(ranges.size()), 3);
  int p = 0;
  for (const auto& [first, last] : ranges) {
    pops[p][0] = first;
    pops[p][1] = last;
    pops[p][2] = last - first + 1;
    ++p;
  }
  return pops;
}

// Within populations first, then pairs of populations p < q; each block
// starts where the one before ended.
TEST(PairOrder, BlocksInOrder) {
  const IntMatrix pops = table({{1, 2}, {3, 5}, {6, 6}});
  std::vector<std::vector<std::int64_t>> seen;
  for_each_pair_block(pops, 3, [&seen](const PairBlock& b) {
    seen.push_back({b.p, b.q, b.first_i, b.last_i, b.first_j, b.last_j,
                    static_cast<std::int64_t>(b.start), static_cast<std::int64_t>(b.size())});
    return true;
  });
  const std::vector<std::vector<std::int64_t>> expected = {
      {0, 0, 0, 1, 0, 1, 0, 1}, {1, 1, 2, 4, 2, 4, 1, 3},  {2, 2, 5, 5, 5, 5, 4, 0},
      {0, 1, 0, 1, 2, 4, 4, 6}, {0, 2, 0, 1, 5, 5, 10, 2}, {1, 2, 2, 4, 5, 5, 12, 3}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(pair_total(pops, 3), 15u);
}

TEST(PairOrder, StopsWhenTheVisitorSaysSo) {
  const IntMatrix pops = table({{1, 2}, {3, 4}});
  int visited = 0;
  EXPECT_FALSE(for_each_pair_block(pops, 2, [&visited](const PairBlock&) {
    ++visited;
    return false;
  }));
  EXPECT_EQ(visited, 1);
}

// Counts beyond 32 bits: 70,000 sequences in two populations of 35,000
// have 2 x 612,482,500 + 35,000^2 = 2,449,965,000 pairs; 70,000 populations
// have 2,449,965,000 population pairs. Overlapping populations whose count
// passes 64 bits saturate.
TEST(PairOrder, CountsBeyond32Bits) {
  EXPECT_EQ(pair_total(table({{1, 35000}, {35001, 70000}}), 2), 2449965000u);
  EXPECT_EQ(pair_total(table({{1, 70000}}), 1), 2449965000u);
  EXPECT_EQ(population_pairs(70000), 2449965000);
  EXPECT_EQ(population_pairs(46342), 1073767311);
  EXPECT_EQ(population_pairs(1), 0);

  IntMatrix huge = int_matrix(5, 3);
  for (int p = 0; p < 5; ++p) {
    huge[p][0] = 1;
    huge[p][1] = huge[p][2] = INT_MAX;
  }
  EXPECT_EQ(pair_total(huge, 5), UINT64_MAX);
}

}  // namespace
}  // namespace gadrin
