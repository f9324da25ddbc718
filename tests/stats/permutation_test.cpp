#include "stats/permutation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace gadrin {
namespace {

// Expected outputs come from an independent model of the generator that
// reproduces the published reference values (SplitMix64 from 0 first gives
// 0xe220a8397b1dcdaf; xoshiro256** from the state {1, 2, 3, 4} gives 11520,
// 0, 1509978240, 1215971899390074240).
struct StreamCase {
  const char* name;
  std::int64_t seed;  // as the run's seed, widened with its sign
  std::uint64_t first[4];
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

const StreamCase kStreams[] = {
    {"seed0", 0, {0x99ec5f36cb75f2b4, 0xbf6e1f784956452a, 0x1a5f849d4933e6e0, 0x6aa594f1262d2d2c}},
    {"seed5", 5, {0x49d55178ca54cf69, 0x9a22115a4d2624dc, 0xa648b1ccf0bbbbae, 0xd2511e20de933bc5}},
    // -1 is the 64-bit word of all ones.
    {"seedMinus1", -1,
     {0x8f5520d52a7ead08, 0xc476a018caa1802d, 0x81de31c0d260469e, 0xbf658d7e065f3c2f}},
};

class PermutationStream : public testing::TestWithParam<StreamCase> {};

TEST_P(PermutationStream, FirstFourOutputs) {
  const StreamCase& c = GetParam();
  PermutationGenerator g(static_cast<std::uint64_t>(c.seed));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.next(), c.first[i]) << "output " << i;
}

INSTANTIATE_TEST_SUITE_P(Permutation, PermutationStream, testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// below(k): outputs under 2^64 mod k are drawn again, then r % k. Each case
// names the outputs of seed 5 (above) it consumes.
struct BelowCase {
  const char* name;
  std::uint64_t bound;
  std::uint64_t value;
  int consumed;
  friend void PrintTo(const BelowCase& c, std::ostream* os) { *os << c.name; }
};

constexpr std::uint64_t kHalfPlusOne = (std::uint64_t{1} << 63) + 1;

const BelowCase kBelow[] = {
    // 2^64 mod 1 = 0: nothing is rejected and every value is 0.
    {"boundOne", 1, 0, 1},
    // 2^64 mod 6 = 4; 0x49d55178ca54cf69 mod 6 = 5.
    {"boundSix", 6, 5, 1},
    // 2^64 mod (2^63 + 1) = 2^63 - 1: the first output, 0x49d5..., lies
    // below and is drawn again; the second, 0x9a22115a4d2624dc, gives
    // 0x9a22115a4d2624dc - (2^63 + 1).
    {"rejectsBelowThreshold", kHalfPlusOne, 0x1a22115a4d2624db, 2},
};

class PermutationBelow : public testing::TestWithParam<BelowCase> {};

TEST_P(PermutationBelow, ValueAndOutputsConsumed) {
  const BelowCase& c = GetParam();
  PermutationGenerator g(5);
  EXPECT_EQ(g.below(c.bound), c.value);
  PermutationGenerator twin(5);
  for (int i = 0; i < c.consumed; ++i) (void)twin.next();
  EXPECT_EQ(g.next(), twin.next()) << "the draw consumed another number of outputs";
}

INSTANTIATE_TEST_SUITE_P(Permutation, PermutationBelow, testing::ValuesIn(kBelow),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Permutation, BelowStaysInRangeAndReachesEveryValue) {
  PermutationGenerator g(12345);
  std::vector<int> seen(7, 0);
  for (int i = 0; i < 7000; ++i) {
    const std::uint64_t v = g.below(7);
    ASSERT_LT(v, 7u);
    ++seen[static_cast<std::size_t>(v)];
  }
  for (int v = 0; v < 7; ++v) EXPECT_GT(seen[static_cast<std::size_t>(v)], 800) << "value " << v;
}

// Seed 5, items 0..9: the draws below(10), below(9), ..., below(2) are
// 5 0 6 0 1 0 3 1 1 (no rejection at these bounds), swapped with
// positions 9, 8, ..., 1 in turn.
TEST(Permutation, ShuffleFromTheLastElementDown) {
  PermutationGenerator g(5);
  std::vector<int> items(10);
  std::iota(items.begin(), items.end(), 0);
  g.shuffle(items);
  EXPECT_EQ(items, (std::vector<int>{4, 2, 9, 3, 7, 1, 8, 6, 0, 5}));
}

TEST(Permutation, ShuffleIsDeterministicPerSeed) {
  std::vector<int> a(50), b(50);
  std::iota(a.begin(), a.end(), 0);
  std::iota(b.begin(), b.end(), 0);
  PermutationGenerator ga(99), gb(99);
  ga.shuffle(a);
  gb.shuffle(b);
  EXPECT_EQ(a, b);
  std::vector<int> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> identity(50);
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(sorted, identity) << "a shuffle is a permutation";
}

// Fewer than two items: nothing to swap and no output drawn.
TEST(Permutation, ShuffleOfOneItemDrawsNothing) {
  PermutationGenerator g(5);
  std::vector<int> one{7};
  g.shuffle(one);
  g.shuffle(std::span<int>());
  EXPECT_EQ(one, std::vector<int>{7});
  EXPECT_EQ(g.next(), 0x49d55178ca54cf69u);
}

}  // namespace
}  // namespace gadrin
