#include "stats/differentiation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace gadrin {
namespace {

struct FstCase {
  const char* what;
  double within_p, within_q, dxy;
  double fst;  // NaN: undefined
  friend void PrintTo(const FstCase& c, std::ostream* os) { *os << c.what; }
};

const FstCase kFst[] = {
    // 1 - ((0.1 + 0.3) / 2) / 0.4.
    {"half", 0.1, 0.3, 0.4, 0.5},
    // Within above dxy: 1 - 0.3 / 0.2.
    {"negative", 0.3, 0.3, 0.2, -0.5},
    {"noWithinDiversity", 0.0, 0.0, 0.25, 1.0},
    {"dxyZeroUndefined", 0.0, 0.0, 0.0, NAN},
    {"dxyZeroWithWithinUndefined", 0.1, 0.2, 0.0, NAN},
};

class Fst : public testing::TestWithParam<FstCase> {};

TEST_P(Fst, Hudson) {
  const FstCase& c = GetParam();
  const double fst = hudson_fst(c.within_p, c.within_q, c.dxy);
  if (std::isnan(c.fst)) {
    EXPECT_TRUE(std::isnan(fst));
  } else {
    EXPECT_DOUBLE_EQ(fst, c.fst);
  }
}

INSTANTIATE_TEST_SUITE_P(Differentiation, Fst, testing::ValuesIn(kFst),
                         [](const auto& info) { return std::string(info.param.what); });

struct KstCase {
  const char* what;
  double k_p;
  int n_p;
  double k_q;
  int n_q;
  double k_t;
  double kst;  // NaN: undefined
  friend void PrintTo(const KstCase& c, std::ostream* os) { *os << c.what; }
};

const KstCase kKst[] = {
    // Ks* = (2/8) ln 2 + (6/8) ln 4 = 1.75 ln 2, Kt* = ln 8 = 3 ln 2:
    // 1 - 1.75/3 = 5/12. The weights are the populations' shares of n.
    {"unequalSizes", 1.0, 2, 3.0, 6, 7.0, 5.0 / 12.0},
    {"noDifferentiation", 2.0, 3, 2.0, 4, 2.0, 0.0},
    // Ks* = 0 when each population is uniform.
    {"uniformPopulations", 0.0, 2, 0.0, 3, 1.0, 1.0},
    {"noDifferenceAtAllUndefined", 0.0, 2, 0.0, 2, 0.0, NAN},
};

class Kst : public testing::TestWithParam<KstCase> {};

TEST_P(Kst, Star) {
  const KstCase& c = GetParam();
  const double kst = kst_star(c.k_p, c.n_p, c.k_q, c.n_q, c.k_t);
  if (std::isnan(c.kst)) {
    EXPECT_TRUE(std::isnan(kst));
  } else {
    EXPECT_NEAR(kst, c.kst, 1e-15);
  }
}

INSTANTIATE_TEST_SUITE_P(Differentiation, Kst, testing::ValuesIn(kKst),
                         [](const auto& info) { return std::string(info.param.what); });

// Distances among n sequences, given above the diagonal row by row:
// (0,1), (0,2), ..., (1,2), ...
struct SnnCase {
  const char* what;
  int n;
  std::vector<double> upper;
  std::vector<int> labels;
  std::vector<std::vector<int>> neighbours;
  double snn;
  friend void PrintTo(const SnnCase& c, std::ostream* os) { *os << c.what; }
};

const SnnCase kSnn[] = {
    // d01 = d02 = 1, d03 = 3, d12 = d13 = d23 = 2. Neighbours: 0 -> {1, 2}
    // (a tie, X = 1/2), 1 -> {0} (X = 1), 2 -> {0} (X = 0), 3 -> {1, 2}
    // (X = 1/2): Snn = 2/4.
    {"tiesShareTheWeight", 4, {1, 1, 3, 2, 2, 2}, {0, 0, 1, 1}, {{1, 2}, {0}, {0}, {1, 2}}, 0.5},
    // Every other sequence is a neighbour: X = 1/3 for each.
    {"allEqual", 4, {0.2, 0.2, 0.2, 0.2, 0.2, 0.2}, {0, 0, 1, 1},
     {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}}, 1.0 / 3.0},
    {"separated", 4, {1, 5, 5, 5, 5, 1}, {0, 0, 1, 1}, {{1}, {0}, {3}, {2}}, 1.0},
    // Two against three, in units of a site: a1-a2 1; a1-b 1 1 2; a2-b 2 2 3;
    // b1-b2 0, b1-b3 1, b2-b3 1. X: a1 -> {a2, b1, b2} 1/3, a2 -> {a1} 1,
    // b1 -> {b2} 1, b2 -> {b1} 1, b3 -> {b1, b2} 1: Snn = (1/3 + 4)/5.
    {"twoAgainstThree", 5, {1, 1, 1, 2, 2, 2, 3, 0, 1, 1}, {0, 0, 1, 1, 1},
     {{1, 2, 3}, {0}, {3}, {2}, {2, 3}}, 13.0 / 15.0},
};

class Snn : public testing::TestWithParam<SnnCase> {};

TEST_P(Snn, NearestNeighbours) {
  const SnnCase& c = GetParam();
  std::vector<std::vector<double>> d(static_cast<std::size_t>(c.n),
                                     std::vector<double>(static_cast<std::size_t>(c.n), 0.0));
  std::size_t k = 0;
  for (std::size_t i = 0; i < d.size(); ++i)
    for (std::size_t j = i + 1; j < d.size(); ++j) d[i][j] = d[j][i] = c.upper[k++];
  const NearestNeighbours nn = nearest_neighbours(c.n, [&d](int i, int j) {
    return d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  });
  ASSERT_EQ(nn.start.size(), static_cast<std::size_t>(c.n) + 1);
  for (int j = 0; j < c.n; ++j) {
    const std::vector<int> got(nn.indices.begin() + nn.start[static_cast<std::size_t>(j)],
                               nn.indices.begin() + nn.start[static_cast<std::size_t>(j) + 1]);
    EXPECT_EQ(got, c.neighbours[static_cast<std::size_t>(j)]) << "sequence " << j;
  }
  EXPECT_DOUBLE_EQ(snn(nn, c.labels), c.snn);
}

INSTANTIATE_TEST_SUITE_P(Differentiation, Snn, testing::ValuesIn(kSnn),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace gadrin
