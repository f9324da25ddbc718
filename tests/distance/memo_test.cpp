#include "distance/memo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "distance/formulas.h"
#include "distance/methods.h"

namespace gadrin {
namespace {

// Counts as a comparison gives them over n sites, with few distinct values
// so that keys repeat.
PairCounts random_counts(std::mt19937& rng, int comparison, int n) {
  PairCounts c;
  const auto below = [&rng](int k) { return k <= 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(k)); };
  switch (comparison) {
    case 1:
      c.P = below(n / 8);
      c.Q = below(n / 8);
      c.valid = c.P + c.Q + below(8);
      break;
    case 2: {
      int left = n;
      for (auto& row : c.M)
        for (int& m : row) {
          m = below(std::min(left, 4) + 1);
          left -= m;
        }
      c.M[0][0] += left;
      c.S = c.M[0][0] + c.M[1][1] + c.M[2][2] + c.M[3][3];
      c.P = c.M[0][2] + c.M[2][0] + c.M[1][3] + c.M[3][1];
      c.Q = n - c.S - c.P;
      c.valid = n;
      break;
    }
    case 3:
      c.P1 = below(4);
      c.P2 = below(4);
      c.Q = below(4);
      c.S = n - c.P1 - c.P2 - c.Q;
      c.base[1] = below(n / 2);
      c.base[2] = below(n / 2);
      c.base[3] = below(n / 2);
      c.base[0] = 2 * n - c.base[1] - c.base[2] - c.base[3];
      c.valid = n;
      break;
    default:
      c.D = below(n / 4);
      c.S = below(3) == 0 ? 0 : below(6);
      c.valid = c.S + c.D;
      break;
  }
  return c;
}

double memo_gamma(int method) { return method % 2 == 0 ? 0.5 : 1.0; }

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Every method: the memo's answer is the formula's, bit for bit, for fresh
// keys and repeated ones, before and after the direct table is sized, for a
// fixed n (complete deletion) and for varying n (pairwise deletion), and in
// a copy made for another thread.
TEST(DistanceMemo, GivesTheFormulasValues) {
  for (int method = 0; method < kMethodCount; ++method) {
    for (const bool varying_n : {false, true}) {
      std::mt19937 rng(static_cast<unsigned>(method * 7 + varying_n));
      DistanceMemo memo(method, memo_gamma(method));
      const int comparison = comparison_for(method);
      const auto check = [&](DistanceMemo& m, int rounds) {
        for (int k = 0; k < rounds; ++k) {
          const int n = varying_n ? 20 + static_cast<int>(rng() % 12) : 40;
          const PairCounts c = random_counts(rng, comparison, n);
          double expected = -1.0, got = -2.0;
          const int want = distance_from_counts(expected, method, c, n, memo_gamma(method));
          const int status = m.distance(c, n, got);
          ASSERT_EQ(status, want) << "method " << method;
          if (want == kApplicable) {
            ASSERT_TRUE(same(got, expected)) << "method " << method;
          }
        }
      };
      check(memo, 3000);
      memo.learn();
      check(memo, 3000);
      DistanceMemo copy(memo);
      check(copy, 1000);
      if (comparison != 2 && method != 3) {
        EXPECT_GT(memo.hits(), 0u) << "method " << method;
      }
    }
  }
}

// direct_run() gives the direct table's answers for a row of pairs' keys, the
// bits distance() gives, and stops at the first pair the table cannot
// answer: not computed yet, or inapplicable (P + Q near n). Taking such a
// pair through distance() and going on covers the row.
TEST(DistanceMemo, DirectRunAnswersWhatTheTableHolds) {
  constexpr int n = 40;
  for (const int method : {1, 5}) {
    std::mt19937 rng(static_cast<unsigned>(method));
    DistanceMemo memo(method, 1.0, n);
    DistanceMemo reference(method, 1.0);
    const int comparison = comparison_for(method);
    for (int round = 0; round < 200; ++round) {
      PairCounts row[64];
      for (PairCounts& c : row) {
        c = random_counts(rng, comparison, n);
        if (rng() % 16 == 0) {  // inapplicable
          c.P = c.D = n - 1;
          c.Q = 1;
        }
      }
      double got[64];
      int x[64], y[64];
      for (int k = 0; k < 64; ++k) {
        x[k] = key_x(comparison, row[k]);
        y[k] = key_y(comparison, row[k]);
      }
      for (int k = 0; k < 64;) {
        const int answered = memo.direct_run(x + k, y + k, 64 - k, n, got + k);
        for (int t = k; t < k + answered; ++t) {
          double want = -1.0;
          ASSERT_EQ(reference.distance(row[t], n, want), kApplicable) << method << " " << t;
          ASSERT_TRUE(same(got[t], want)) << method << " " << t;
        }
        k += answered;
        if (k == 64) break;
        double d = -1.0, want = -2.0;
        ASSERT_EQ(memo.distance(row[k], n, d), reference.distance(row[k], n, want));
        ++k;
      }
    }
    EXPECT_GT(memo.hits(), 0u) << method;
  }
}

// With a fixed n too large for a table over every count, the observed run
// only notes the counts' ranges (no lookup) and learn() then makes the
// direct table, or, for ranges too wide for it, the hashed one: values are
// the formula's throughout, and later lookups hit.
TEST(DistanceMemo, FixedNWaitsForLearn) {
  constexpr int n = 3000;
  for (const int widest : {200, 2900}) {
    std::mt19937 rng(static_cast<unsigned>(widest));
    DistanceMemo memo(1, 1.0, n);
    const auto check = [&](DistanceMemo& m, int rounds) {
      for (int k = 0; k < rounds; ++k) {
        PairCounts c;
        c.P = static_cast<int>(rng() % (k == 0 ? widest : 60));
        c.Q = static_cast<int>(rng() % (k == 0 ? widest / 2 : 40));
        double expected = -1.0, got = -2.0;
        const int want = distance_from_counts(expected, 1, c, n, 1.0);
        ASSERT_EQ(m.distance(c, n, got), want) << widest << " " << k;
        if (want == kApplicable) {
          ASSERT_TRUE(same(got, expected)) << widest << " " << k;
        }
      }
    };
    check(memo, 2000);
    EXPECT_EQ(memo.lookups(), 0u) << widest;
    memo.learn();
    check(memo, 2000);
    DistanceMemo copy(memo);
    check(copy, 2000);
    EXPECT_GT(memo.hits(), 0u) << widest;
    EXPECT_GT(copy.hits(), 0u) << widest;
  }
}

// Tajima-Nei, Tamura and the Tamura-Nei methods over the run's one n take
// their one-count terms from tables: the formula's bits and statuses, with
// and without differences, with bases missing (inapplicable), and for
// counts that another n would give (evaluated instead), in the memo and its
// copy.
TEST(DistanceMemo, TermTablesGiveTheFormulasValues) {
  for (const int method : {2, 3, 8, 9, 15, 16}) {
    std::mt19937 rng(static_cast<unsigned>(method));
    DistanceMemo memo(method, 0.5, 40);
    DistanceMemo copy(memo);
    const int comparison = comparison_for(method);
    for (int k = 0; k < 5000; ++k) {
      const int n = k % 10 == 0 ? 30 : 40;
      PairCounts c = random_counts(rng, comparison, n);
      if (comparison == 3) {
        if (k % 7 == 0) c.P1 = c.P2 = c.Q = 0, c.S = n;
        if (k % 11 == 0) c.base[0] += c.base[2], c.base[2] = 0;
      } else if (k % 7 == 0) {
        c = PairCounts{};
        c.M[1][1] = c.S = c.valid = n;
      }
      double expected = -1.0, got = -2.0, copied = -3.0;
      const int want = distance_from_counts(expected, method, c, n, 0.5);
      ASSERT_EQ(memo.distance(c, n, got), want) << method << " " << k;
      ASSERT_EQ(copy.distance(c, n, copied), want) << method << " " << k;
      if (want == kApplicable) {
        ASSERT_TRUE(same(got, expected)) << method << " " << k;
        ASSERT_TRUE(same(copied, expected)) << method << " " << k;
      }
    }
  }
}


// distance_run() gives each pair of a run what the formulas give it, status
// and bits: runs longer and shorter than its inner batches, with pairs of
// no difference, inapplicable pairs (a base missing, most sites differing)
// and, for the fallback, a pair whose counts do not cover n.
TEST(DistanceMemo, RunsGiveTheFormulasValues) {
  const int n = 40;
  for (const int method : {2, 8, 9, 15, 16}) {
    std::mt19937 rng(static_cast<unsigned>(method + 100));
    DistanceMemo memo(method, 0.5, n);
    const int comparison = comparison_for(method);
    if (comparison == 2) {
      EXPECT_TRUE(memo.runs_for(n));
      EXPECT_FALSE(memo.runs_for(n - 1));
    }
    for (const int count : {1, 7, 64, 65, 150}) {
      std::vector<PairCounts> c(static_cast<std::size_t>(count));
      for (int k = 0; k < count; ++k) {
        PairCounts& p = c[static_cast<std::size_t>(k)];
        p = random_counts(rng, comparison, n);
        if (comparison == 3) {
          if (k % 7 == 0) p.P1 = p.P2 = p.Q = 0, p.S = n;
          if (k % 11 == 0) p.base[0] += p.base[2], p.base[2] = 0;
          if (k % 13 == 0) p.Q = n - p.P1 - p.P2, p.S = 0;
        } else {
          if (k % 7 == 0) {
            p = PairCounts{};
            p.M[1][1] = p.S = p.valid = n;
          }
          if (k % 13 == 0) {
            // Every site differs, A against T or G: z is not positive.
            p = PairCounts{};
            p.M[0][1] = n / 2;
            p.M[0][2] = n - n / 2;
            p.P = p.M[0][2];
            p.Q = p.M[0][1];
            p.valid = n;
          }
        }
      }
      for (const bool whole : {true, false}) {
        if (!whole) c[static_cast<std::size_t>(count / 2)].S -= 1;
        std::vector<double> got(static_cast<std::size_t>(count), -2.0);
        std::vector<int> status(static_cast<std::size_t>(count), 99);
        memo.distance_run(c.data(), count, n, got.data(), status.data());
        for (int k = 0; k < count; ++k) {
          const auto at = static_cast<std::size_t>(k);
          double expected = -1.0;
          const int want = distance_from_counts(expected, method, c[at], n, 0.5);
          ASSERT_EQ(status[at], want) << method << " " << count << " " << k;
          if (want == kApplicable) {
            ASSERT_TRUE(same(got[at], expected)) << method << " " << count << " " << k;
          } else {
            ASSERT_EQ(got[at], 0.0) << method << " " << count << " " << k;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace gadrin
