// Memoised distance formulas. A pair's distance is a function of the counts
// its formula reads (and of the run's method and gamma), so it is evaluated
// once per distinct set of counts and looked up after that; the stored value
// is the one the formula gives, so every result stays bit-identical.
//
// The counts a method reads form its key:
//   comparison 1 (0 1 4 12 13 14)   P, Q, n
//   comparison 3 (8 9 15 16)        P1, P2, Q, S, n and the T, G, C bases
//   comparisons 4, 5, 6             D, S, n
// Tajima-Nei and Tamura (methods 2, 3) read the base composition of the
// pair, which varies from pair to pair so that keys hardly repeat (Tamura's
// transitions, transversions and G+C bases alone missed more often than
// not); they are evaluated every time. When n is fixed, they and the other
// comparison-3 methods take the terms of their formulas that depend on one
// count alone (quotients, and Tamura's log(1 - 2q)) from tables.
//
// Two tables: a direct-indexed one over the two counts that vary when n is
// fixed (P and Q, or D) for comparisons 1, 4, 5, 6 under complete deletion,
// made at once when it fits over every count, else sized from the ranges
// the observed run met (learn(); until then pairs are evaluated); and a
// hashed one for every other key, of fixed capacity (a full table stops
// taking new keys), small beside a direct table. A run whose keys rarely repeat (hit rate under 20 percent after
// 20,000 lookups) stops looking up. Tables are allocated by the constructor
// and by learn(); distance() allocates nothing. One memo per thread.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "distance/comparison.h"
#include "distance/formulas.h"

namespace gadrin {

// The statuses of distance/formulas.h under their own names.
inline constexpr int kMemoInapplicable = kInapplicable;
inline constexpr int kMemoNoSite = kNoComparableSite;

class DistanceMemo {
 public:
  // With `fixed_n` (the one n of a run under complete deletion), when every
  // count that can occur fits the direct table, the table is made at once,
  // so that the observed run uses it too.
  DistanceMemo(int method, double gamma, int fixed_n = -1);
  // A copy with everything computed so far, for another thread.
  DistanceMemo(const DistanceMemo& other);
  DistanceMemo& operator=(const DistanceMemo&) = delete;

  // distance_from_counts(d, method, c, n, gamma), memoised. Inline for
  // the direct table's hits, which are most lookups.
  [[nodiscard]] int distance(const PairCounts& c, int n, double& d) {
    if (n == direct_n_) {
      const unsigned x = static_cast<unsigned>(key_x(comparison_, c));
      const unsigned y = static_cast<unsigned>(key_y(comparison_, c));
      if (x < static_cast<unsigned>(width_x_) && y < static_cast<unsigned>(width_y_)) {
        const std::uint64_t bits = direct_[static_cast<std::size_t>(x) * static_cast<std::size_t>(width_y_) + y];
        if (bits != kDirectEmpty) {
          ++lookups_;
          ++hits_;
          return decode(bits, d);
        }
      }
    }
    return distance_slow(c, n, d);
  }

  // The distances of pairs with keys x[k], y[k] (key_x(), key_y() of their
  // counts), k in [0, count), over n sites straight from the direct table,
  // into out[0 ..): stops at the first pair whose entry is not there (not
  // computed yet, out of the table's range, or an inapplicable pair) and
  // returns how many it gave; those are exactly what distance() gives them.
  // A row's lookups in one tight loop.
  [[nodiscard]] int direct_run(const int* x, const int* y, int count, int n, double* out) {
    if (n != direct_n_) return 0;
    const auto wx = static_cast<unsigned>(width_x_);
    const auto wy = static_cast<unsigned>(width_y_);
    const std::uint64_t* table = direct_.data();
    int done = 0;
    for (; done < count; ++done) {
      const auto kx = static_cast<unsigned>(x[done]);
      const auto ky = static_cast<unsigned>(y[done]);
      if (kx >= wx || ky >= wy) break;
      const std::uint64_t bits = table[static_cast<std::size_t>(kx) * wy + ky];
      if ((bits >> 32) == (kDirectEmpty >> 32)) break;  // empty, inapplicable or no site
      out[done] = std::bit_cast<double>(bits);
    }
    lookups_ += static_cast<std::uint64_t>(done);
    hits_ += static_cast<std::uint64_t>(done);
    return done;
  }
  // Whether distance_run() evaluates pairs of n sites together: the
  // formulas of Tajima-Nei and Tamura-Nei (methods 2, 8, 9, 15, 16) with
  // their tables, when nothing is looked up (comparison 2, or comparison 3
  // after its keys rarely repeated).
  [[nodiscard]] bool runs_for(int n) const {
    return !enabled_ && n == terms_n_ && (comparison_ == 2 || (comparison_ == 3 && method_ != 3));
  }
  // For runs_for(n): the statuses and distances that distance() gives pairs
  // c[0 .. count) over n sites, into status[k] and d[k] (d[k] is 0 for a
  // pair that is not applicable), the steps of the formula taken for the
  // whole run at once.
  void distance_run(const PairCounts* c, int count, int n, double* d, int* status) const;
  // Whether direct_run() can answer pairs of n sites at all.
  [[nodiscard]] bool direct_for(int n) const { return n == direct_n_; }

  // Sizes the direct table from the largest counts seen so far (the
  // observed run), when the run's n is fixed; keeps what it has computed.
  void learn();
  // The counts seen so far, for learn(): the one n met (-1 none, -2
  // several) and the largest two counts.
  struct Ranges {
    int n = -1;
    int max_x = 0, max_y = 0;
  };
  [[nodiscard]] Ranges ranges() const { return {seen_n_, max_x_, max_y_}; }
  // Takes the counts another memo has seen into account for learn() (the
  // observed run may have been counted on other threads or processes).
  void merge_ranges(const Ranges& other);
  void merge_ranges(const DistanceMemo& other) { merge_ranges(other.ranges()); }

  [[nodiscard]] std::uint64_t lookups() const { return lookups_; }
  [[nodiscard]] std::uint64_t hits() const { return hits_; }

 private:
  struct Key {
    std::uint64_t a = 0, b = 0;
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key;
    double value;
    std::int8_t status;  // kApplicable, kInapplicable, kNoComparableSite; 1: empty
  };

  // Direct-table entries: a finite distance's bits, or one of these NaNs
  // (no distance the formulas give is a NaN).
  static constexpr std::uint64_t kDirectEmpty = 0x7ff8dead00000000ULL;
  static constexpr std::uint64_t kDirectInapplicable = 0x7ff8dead00000001ULL;
  static constexpr std::uint64_t kDirectNoSite = 0x7ff8dead00000002ULL;
  static_assert(kDirectInapplicable >> 32 == kDirectEmpty >> 32 &&
                kDirectNoSite >> 32 == kDirectEmpty >> 32);
  [[nodiscard]] static int decode(std::uint64_t bits, double& d) {
    if (bits == kDirectInapplicable) return kMemoInapplicable;
    if (bits == kDirectNoSite) return kMemoNoSite;
    d = std::bit_cast<double>(bits);
    return 0;
  }
  [[nodiscard]] static std::uint64_t encode(int status, double d);

  [[nodiscard]] int distance_slow(const PairCounts& c, int n, double& d);
  [[nodiscard]] bool make_key(const PairCounts& c, int n, Key& key) const;
  [[nodiscard]] int evaluate(const PairCounts& c, int n, double& d) const;
  [[nodiscard]] int hashed(const PairCounts& c, int n, double& d);
  void make_direct(int n, std::size_t width_x, std::size_t width_y);
  void make_slots(std::size_t count);

  int method_;
  int comparison_;
  double gamma_;
  bool enabled_;

  std::unique_ptr<Slot[]> slots_;
  std::size_t mask_;
  std::size_t used_ = 0;

  // Direct table: [x * width_ + y] for the two varying counts x, y < width_,
  // valid for one n.
  int direct_n_ = -1;
  int width_x_ = 0, width_y_ = 0;
  std::vector<std::uint64_t> direct_;
  int seen_n_ = -1;                         // the one n met so far, or -2 for several
  int max_x_ = 0, max_y_ = 0;

  std::uint64_t lookups_ = 0, hits_ = 0;
  bool trial_done_ = false;
  // n is fixed but the direct table waits for learn(): only the ranges are
  // noted until then.
  bool awaiting_direct_ = false;

  // Tajima-Nei (2), Tamura (3) or Tamura-Nei (8, 9, 15, 16) over the one n
  // of a run:
  // the terms that depend on one count, used by evaluate().
  int terms_n_ = -1;
  TamuraTerms tamura_;
  QuotientTables quotients_;  // Tajima-Nei and Tamura-Nei
};

}  // namespace gadrin
