/*
 * Reduces a group's codes at chosen sites to the counts the frequency-based tests read, then turns
 * them into Fu's Fs, Fu and Li's D* and F*, and R2. mutation_counts runs each site through
 * tally_site and accumulates S, eta, eta_s, U_i and k, which the free test functions take as plain
 * numbers. FuFs builds the log Stirling row for one n once, in its constructor, so that each call
 * only sums two tails. Every log-domain sum goes through log_add.
 */
#include "stats/frequency_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "stats/neutrality.h"

namespace gadrin {
namespace {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// ln(e^a + e^b), either of them possibly -Inf.
double log_add(double a, double b) {
  // -Inf stands for ln 0, an empty sum, so adding it returns the other term unchanged; when both
  // are -Inf the result is -Inf, and exp never sees -Inf minus -Inf.
  if (a == kMinusInfinity) return b;
  if (b == kMinusInfinity) return a;
  const double high = std::max(a, b), low = std::min(a, b);
  // Factoring out the larger term keeps exp's argument at or below 0, so nothing overflows; e.g. a
  // = 1000, b = 999 gives 1000 + log1p(e^-1).
  return high + std::log1p(std::exp(low - high));
}

}  // namespace

MutationCounts mutation_counts(const CharMatrix& seqs, std::span<const int> members,
                               std::span<const int> sites) {
  MutationCounts m;
  m.n = static_cast<int>(members.size());
  m.singletons_of.assign(members.size(), 0);
  // Below two sequences there is no pair, so the division by n(n-1)/2 is skipped and every count
  // stays 0.
  if (m.n < 2) return m;
  std::int64_t differing = 0;  // differing pairs, summed over the sites
  SiteTally t;
  for (const int s : sites) {
    const char* row = seqs[s];
    tally_site(row, members, t);
    m.singletons += t.singletons;
    if (t.kinds > 1) {
      ++m.segregating;
      m.mutations += t.kinds - 1;
      // U_i grows when member i carries a code that no other member has at this segregating site.
      for (std::size_t i = 0; i < members.size(); ++i)
        if (t.counts[static_cast<unsigned char>(row[members[i]])] == 1) ++m.singletons_of[i];
    }
    // All pairs minus the agreeing ones, in 64 bits so that the total summed over many sites does
    // not overflow int.
    differing += std::int64_t{m.n} * (m.n - 1) / 2 - t.same;
  }
  m.mean_differences = static_cast<double>(differing) / (static_cast<double>(m.n) * (m.n - 1) / 2);
  return m;
}

// The row is sized n + 1, at least 2, and filled with -Inf, meaning every |s| starts at 0; index 0
// stays -Inf because |s(m, 0)| = 0 for m >= 1.
FuFs::FuFs(int n) : n_(n), log_stirling_(static_cast<std::size_t>(std::max(n, 1)) + 1, kMinusInfinity) {
  if (n < 1) return;
  // Row m = 1: |s(1, 1)| = 1. Row m + 1 from row m, in place from the top.
  log_stirling_[1] = 0.0;
  for (int m = 1; m < n; ++m) {
    const double log_m = std::log(static_cast<double>(m));
    // Going from k = m + 1 downward reads row m's entry k - 1 before it is overwritten, so one
    // vector holds both rows. From m = 1 to 2: k = 2 gets log_add(-Inf, 0) = 0 and k = 1 gets
    // log_add(ln 1 + 0, -Inf) = 0, so |s(2,1)| = |s(2,2)| = 1.
    for (int k = m + 1; k >= 1; --k) {
      const double stay = log_stirling_[static_cast<std::size_t>(k)];
      const double from_below = log_stirling_[static_cast<std::size_t>(k - 1)];
      log_stirling_[static_cast<std::size_t>(k)] =
          log_add(stay == kMinusInfinity ? kMinusInfinity : log_m + stay, from_below);
    }
  }
}

double FuFs::operator()(int haplotypes, double theta) const {
  // !(theta > 0) also rejects a NaN theta.
  if (n_ < 4 || !(theta > 0.0) || haplotypes < 1 || haplotypes > n_) return kUndefined;
  const double log_theta = std::log(theta);
  // The common denominator theta(theta+1)...(theta+n-1) cancels in S'/(1 - S'), so only the
  // numerators |s(n,k)| theta^k of the two tails are summed.
  double upper = kMinusInfinity, lower = kMinusInfinity;  // ln of sum over k >= k0 and k < k0
  for (int k = 1; k <= n_; ++k) {
    const double w = log_stirling_[static_cast<std::size_t>(k)] + k * log_theta;
    if (k >= haplotypes) {
      upper = log_add(upper, w);
    } else {
      lower = log_add(lower, w);
    }
  }
  // With k0 = 1 the lower tail is empty, S' = 1 and Fs is +Inf.
  if (lower == kMinusInfinity) return std::numeric_limits<double>::infinity();
  // ln(upper/total) - ln(lower/total) = ln(S'/(1 - S')).
  return upper - lower;
}

double fu_li_d_star(int n, int eta, int eta_s) {
  // eta = 0 would make the square root, and so the denominator, 0.
  if (n < 4 || eta == 0) return kUndefined;
  const double nd = n;
  const double a = harmonic_a1(n), b = harmonic_a2(n), a_next = harmonic_a1(n + 1);
  const double r = nd / (nd - 1.0);
  const double c = 2.0 * (nd * a - 2.0 * (nd - 1.0)) / ((nd - 1.0) * (nd - 2.0));
  const double d = c + (nd - 2.0) / ((nd - 1.0) * (nd - 1.0)) +
                   2.0 / (nd - 1.0) * (1.5 - (2.0 * a_next - 3.0) / (nd - 2.0) - 1.0 / nd);
  const double v = (r * r * b + a * a * d - 2.0 * nd * a * (a + 1.0) / ((nd - 1.0) * (nd - 1.0))) /
                   (a * a + b);
  const double u = r * (a - r) - v;
  const double e = eta;
  return (r * e - a * eta_s) / std::sqrt(u * e + v * e * e);
}

double fu_li_f_star(int n, int eta, int eta_s, double k) {
  if (n < 4 || eta == 0) return kUndefined;
  const double nd = n;
  const double a = harmonic_a1(n), b = harmonic_a2(n), a_next = harmonic_a1(n + 1);
  const double v = ((2.0 * nd * nd * nd + 110.0 * nd * nd - 255.0 * nd + 153.0) /
                        (9.0 * nd * nd * (nd - 1.0)) +
                    2.0 * (nd - 1.0) * a / (nd * nd) - 8.0 * b / nd) /
                   (a * a + b);
  const double u =
      (4.0 * nd * nd + 19.0 * nd + 3.0 - 12.0 * (nd + 1.0) * a_next) / (3.0 * nd * (nd - 1.0)) / a - v;
  const double e = eta;
  return (k - (nd - 1.0) / nd * eta_s) / std::sqrt(u * e + v * e * e);
}

double ramos_onsins_rozas_r2(std::span<const int> singletons_of, double k, int segregating) {
  const std::size_t n = singletons_of.size();
  // n is the length of singletons_of, so it must hold one count per sequence.
  if (n < 4 || segregating == 0) return kUndefined;
  double sum = 0.0;
  for (const int u : singletons_of) {
    const double x = u - k / 2.0;
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<double>(n)) / segregating;
}

}  // namespace gadrin
