/*
 * Reduces a group's codes at chosen sites to per-site tallies and then to S and k, and computes
 * Watterson's theta, nucleotide diversity and Tajima's D with its beta-distribution p-value.
 * tally_site is the per-site step, also used by the frequency tests; polymorphism sums its results
 * over the sites, and the estimators read only the resulting Polymorphism. tajima_constants
 * gathers a1, e1 and e2 so that D and its p-value use the same constants.
 */
#include "stats/neutrality.h"

#include <boost/math/special_functions/beta.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace gadrin {
namespace {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

struct TajimaConstants {
  double a1, e1, e2;
};

TajimaConstants tajima_constants(int n) {
  const double a1 = harmonic_a1(n);
  const double a2 = harmonic_a2(n);
  const double nd = n;
  const double b1 = (nd + 1.0) / (3.0 * (nd - 1.0));
  const double b2 = 2.0 * (nd * nd + nd + 3.0) / (9.0 * nd * (nd - 1.0));
  const double c1 = b1 - 1.0 / a1;
  const double c2 = b2 - (nd + 2.0) / (a1 * nd) + a2 / (a1 * a1);
  // e1 = c1/a1 and e2 = c2/(a1^2 + a2), the coefficients in D's denominator.
  return {a1, c1 / a1, c2 / (a1 * a1 + a2)};
}

}  // namespace

void tally_site(const char* row, std::span<const int> members, SiteTally& t) {
  // Every field is reset, so one SiteTally can be reused across sites; indexing by the character
  // as unsigned keeps codes above 127 from giving negative indices.
  std::fill(std::begin(t.counts), std::end(t.counts), 0);
  for (const int q : members) ++t.counts[static_cast<unsigned char>(row[q])];
  t.kinds = 0;
  t.same = 0;
  t.singletons = 0;
  for (const int c : t.counts) {
    if (c == 0) continue;
    ++t.kinds;
    // c(c-1)/2 agreeing pairs per state; e.g. counts 3 and 1 give 3 + 0 = 3 of the 6 pairs.
    t.same += std::int64_t{c} * (c - 1) / 2;
    if (c == 1) ++t.singletons;
  }
}

Polymorphism polymorphism(const CharMatrix& seqs, std::span<const int> members,
                          std::span<const int> sites) {
  Polymorphism p;
  p.n = static_cast<int>(members.size());
  p.sites = static_cast<int>(sites.size());
  // With fewer than two sequences L is still set, but S and k stay 0.
  if (p.n < 2) return p;
  std::int64_t differing = 0;  // differing pairs, summed over the sites
  SiteTally t;
  for (const int s : sites) {
    tally_site(seqs[s], members, t);
    if (t.kinds > 1) ++p.segregating;
    differing += std::int64_t{p.n} * (p.n - 1) / 2 - t.same;
  }
  p.mean_differences = static_cast<double>(differing) / (static_cast<double>(p.n) * (p.n - 1) / 2);
  return p;
}

double harmonic_a1(int n) {
  double a = 0.0;
  for (int i = 1; i < n; ++i) a += 1.0 / i;
  return a;
}

double harmonic_a2(int n) {
  double a = 0.0;
  for (int i = 1; i < n; ++i) a += 1.0 / (static_cast<double>(i) * i);
  return a;
}

double watterson_theta(const Polymorphism& p) {
  // a1 is 0 for n = 1, so n < 2 is rejected before the division.
  if (p.sites == 0 || p.n < 2) return kUndefined;
  return p.segregating / (harmonic_a1(p.n) * p.sites);
}

double nucleotide_diversity(const Polymorphism& p) {
  if (p.sites == 0) return kUndefined;
  return p.mean_differences / p.sites;
}

double tajima_d(const Polymorphism& p) {
  if (p.n < 4 || p.segregating == 0) return kUndefined;
  const TajimaConstants t = tajima_constants(p.n);
  const double S = p.segregating;
  return (p.mean_differences - S / t.a1) / std::sqrt(t.e1 * S + t.e2 * S * (S - 1.0));
}

double tajima_d_p_value(double D, int n) {
  if (std::isnan(D) || n < 4) return kUndefined;
  const TajimaConstants t = tajima_constants(n);
  const double nd = n;
  const double root = std::sqrt(t.e2);
  // Dmin and Dmax are the extreme values of D, each divided by sqrt(e2).
  const double dmin = (2.0 / nd - 1.0 / t.a1) / root;
  const double dmax = (n % 2 == 1 ? (nd + 1.0) / (2.0 * nd) : nd / (2.0 * (nd - 1.0))) - 1.0 / t.a1;
  const double dmax_scaled = dmax / root;
  const double range = dmax_scaled - dmin;
  const double alpha = -(1.0 + dmin * dmax_scaled) * dmax_scaled / range;
  const double beta = (1.0 + dmin * dmax_scaled) * dmin / range;
  // Shapes that are not positive, or NaN, leave ibeta undefined, so NaN is returned.
  if (!(alpha > 0.0) || !(beta > 0.0)) return kUndefined;
  // Clamping keeps ibeta's argument in [0, 1] even when D lies outside [Dmin, Dmax].
  const double x = std::clamp((D - dmin) / range, 0.0, 1.0);
  // Evaluated in double throughout (no promotion to long double, whose width
  // differs between platforms), so the value is the same everywhere.
  using Policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
  const double F = boost::math::ibeta(beta, alpha, x, Policy());
  // Twice the smaller tail; the outer min caps it at 1.
  return std::min(1.0, 2.0 * std::min(F, 1.0 - F));
}

}  // namespace gadrin
