#include "bootstrap/random.h"

#include <gtest/gtest.h>

#include "support/error.h"
#include <unistd.h>

#include <ostream>
#include <vector>

namespace gadrin {
namespace {

// Expected values come from an independent model of the generator (three
// congruential states with truncating remainders, 97-entry shuffle table,
// state value (s1 + s2/134456)/259200 rounded to float), printed to nine
// significant digits, which identifies a float exactly.
struct StreamCase {
  const char* name;
  int control;
  float first[4];
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

const StreamCase kStreams[] = {
    {"seed1234", -1234, {0.744896531f, 0.317602813f, 0.452604383f, 0.78913343f}},
    // Control word 0 is not negative: the first call seeds only because the
    // generator is unseeded. The second value is table entry 97.
    {"seed0", 0, {0.274272025f, 0.569060862f, 0.325302929f, 0.0560889207f}},
    // 54773 - 54774 = -1 is a negative remainder, but the next step gives
    // 7141 x (-1) + 54773 = 47632 and the state is positive from then on.
    {"control54774", 54774, {0.753323197f, 0.209830701f, 0.362149894f, 0.956922233f}},
};

class Ran1Stream : public testing::TestWithParam<StreamCase> {};

TEST_P(Ran1Stream, FirstFourValues) {
  const StreamCase& c = GetParam();
  Generator g;
  g.rng_state = c.control;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ran1(g), c.first[i]) << "value " << i;
    EXPECT_EQ(g.rng_state, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Ran1, Ran1Stream, testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ran1, NegativeControlWordReseedsMidStream) {
  Generator g;
  for (int i = 0; i < 5; ++i) (void)ran1(g);
  g.rng_state = -1234;
  EXPECT_EQ(ran1(g), 0.744896531f);
  EXPECT_EQ(ran1(g), 0.317602813f);
}

// Generators share no state: after another one is seeded, a fresh one (control
// word 0, not negative) still seeds at its first draw because it is unseeded.
TEST(Ran1, FreshGeneratorIsUnseeded) {
  Generator used = generator_for_seed(1234);
  (void)ran1(used);
  Generator g;
  EXPECT_EQ(ran1(g), 0.274272025f);
}

// Control word 60000: 54773 - 60000 = -5227 keeps the states negative, and
// the seeding call's own draw lands on table index -34.
TEST(Ran1Failure, IndexOutOfRangeEndsTheRun) {
  Generator g;
  g.rng_state = 60000;
  EXPECT_GADRIN_ERROR((void)ran1(g), Stream::out, "^ran1\\(\\): j = -34 \n$");
}

struct IndexCase {
  float u;
  int count;
  int k;
};

TEST(DrawIndex, TruncatesAndClamps) {
  const IndexCase cases[] = {
      {0.0f, 10, 0},
      {0.35f, 10, 3},
      {0.5f, 2, 1},
      {0.49999997f, 2, 0},
      {0.99999994f, 10, 9},
      {1.0f, 10, 9},  // one past the end without the clamp
      {1.0f, 1, 0},
      {-0.5f, 4, 0},
  };
  for (const IndexCase& c : cases) EXPECT_EQ(draw_index(c.u, c.count), c.k) << c.u << " x " << c.count;
}

// Lists sized for up to 20 sites; each test fills what it uses.
class Resample : public testing::Test {
 protected:
  static constexpr int kSites = 20;
  IntVector complete = int_vector(kSites);
  IntVector replicate = int_vector(kSites);
  IntVector variable = int_vector(kSites);
  IntVector site_class = int_vector(kSites);
  int nvariable = 99;

  std::vector<int> drawn(int n) const { return {replicate.data(), replicate.data() + n}; }
  std::vector<int> variables() const { return {variable.data(), variable.data() + nvariable}; }
  // A generator after the seeding call for `seed`.
  static Generator seeded(int seed) {
    Generator g = generator_for_seed(seed);
    (void)ran1(g);
    return g;
  }
};

// With seed 1234 the ten draws after the seeding call fall on positions
// 3, 4, 7, 7, 0, 5, 7, 8, 3, 4 of the complete-site list.
TEST_F(Resample, Seed1234DrawsKnownPositions) {
  for (int k = 0; k < 10; ++k) complete[k] = 2 * k + 1;  // sites 1, 3, ..., 19
  for (int s = 0; s < kSites; ++s) site_class[s] = s % 4 == 3 ? 2 : 1;
  Generator g = seeded(1234);
  EXPECT_EQ(resample_sites(10, complete, replicate, variable, nvariable, site_class, g), 0);
  // Position p holds site 2p + 1; sites 3, 7, 11, 15, 19 are variable.
  EXPECT_EQ(drawn(10), (std::vector<int>{7, 9, 15, 15, 1, 11, 15, 17, 7, 9}));
  EXPECT_EQ(variables(), (std::vector<int>{7, 15, 15, 11, 15, 7}));
}

TEST_F(Resample, NoVariableDrawLeavesCountZero) {
  for (int k = 0; k < 10; ++k) {
    complete[k] = k;
    site_class[k] = 0;
  }
  Generator g = seeded(1234);
  resample_sites(10, complete, replicate, variable, nvariable, site_class, g);
  EXPECT_EQ(nvariable, 0);
  EXPECT_EQ(drawn(10), (std::vector<int>{3, 4, 7, 7, 0, 5, 7, 8, 3, 4}));
}

TEST_F(Resample, SingleSiteIsDrawnEveryTime) {
  complete[0] = 5;
  site_class[5] = 2;
  Generator g = seeded(99);
  for (int rep = 0; rep < 3; ++rep) {
    resample_sites(1, complete, replicate, variable, nvariable, site_class, g);
    EXPECT_EQ(replicate[0], 5);
    EXPECT_EQ(variables(), std::vector<int>{5});
  }
}

// One draw per replicate position: two replicates of 5 sites leave the
// generator where ten plain draws do.
TEST_F(Resample, TakesOneDrawPerPosition) {
  for (int k = 0; k < 10; ++k) {
    complete[k] = k;
    site_class[k] = 0;
  }
  Generator g = seeded(1234);
  for (int t = 0; t < 10; ++t) (void)ran1(g);
  const float eleventh = ran1(g);

  g = seeded(1234);
  resample_sites(5, complete, replicate, variable, nvariable, site_class, g);
  resample_sites(5, complete, replicate, variable, nvariable, site_class, g);
  EXPECT_EQ(ran1(g), eleventh);
}

}  // namespace
}  // namespace gadrin
