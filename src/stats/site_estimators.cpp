/*
 * Computes per-site terms from allele counts, and accumulates Tajima's D inputs over sites whose
 * sample sizes differ. within_site and between_site count differing pairs exactly in 64 bits;
 * hudson_site turns them into a numerator and a denominator for Fst; wc_site sums the variance
 * components a, b and c over alleles for two diploid populations. NeutralityClasses stores
 * differences and segregating sites indexed by sample size, so that raw_pi, raw_watterson_theta
 * and tajima_stdev each apply that size's constants, and tajima_d_of combines them.
 */
#include "stats/site_estimators.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace gadrin {
namespace {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// n(n-1)/2 in 64 bits; 0 for n of 0 or 1.
std::int64_t pairs_of(std::int64_t n) { return n * (n - 1) / 2; }

std::int64_t total(std::span<const std::int32_t> counts) {
  std::int64_t n = 0;
  for (const std::int32_t c : counts) n += c;
  return n;
}

// Grows a class vector so that index n exists.
void reach(std::vector<std::int64_t>& v, std::size_t n) {
  // The vector only grows, and new classes start at 0.
  if (v.size() <= n) v.resize(n + 1, 0);
}

}  // namespace

PairwiseCount within_site(std::span<const std::int32_t> counts) {
  const std::int64_t n = total(counts);
  std::int64_t same = 0;
  for (const std::int32_t c : counts) same += pairs_of(c);
  // Example: counts {2, 1} give 3 pairs, 1 of them agreeing, so {2, 3}.
  return {pairs_of(n) - same, pairs_of(n)};
}

PairwiseCount between_site(std::span<const std::int32_t> counts1,
                           std::span<const std::int32_t> counts2) {
  // Every copy in one sample is paired with every copy in the other, and a pair agrees only on the
  // same allele index u, so counts2 must be at least as long as counts1.
  const std::int64_t comparisons = total(counts1) * total(counts2);
  std::int64_t same = 0;
  for (std::size_t u = 0; u < counts1.size(); ++u)
    same += std::int64_t{counts1[u]} * counts2[u];
  return {comparisons - same, comparisons};
}

HudsonTerms hudson_site(std::span<const std::int32_t> counts1,
                        std::span<const std::int32_t> counts2) {
  const PairwiseCount w1 = within_site(counts1);
  const PairwiseCount w2 = within_site(counts2);
  const PairwiseCount b = between_site(counts1, counts2);
  // A sample with fewer than two copies leaves a ratio undefined, so both terms are NaN.
  if (w1.comparisons == 0 || w2.comparisons == 0 || b.comparisons == 0)
    return {kUndefined, kUndefined};
  const double pi1 = static_cast<double>(w1.diffs) / static_cast<double>(w1.comparisons);
  const double pi2 = static_cast<double>(w2.diffs) / static_cast<double>(w2.comparisons);
  const double dxy = static_cast<double>(b.diffs) / static_cast<double>(b.comparisons);
  // The ratio of the two terms is 1 - ((pi1 + pi2)/2)/dxy, the same form as hudson_fst.
  return {dxy - (pi1 + pi2) / 2.0, dxy};
}

WcTerms wc_site(const DiploidCounts& population1, const DiploidCounts& population2) {
  constexpr double r = 2.0;
  const DiploidCounts* pops[2] = {&population1, &population2};
  const double n1 = population1.individuals, n2 = population2.individuals;
  const double n_bar = (n1 + n2) / r;
  // Example: n1 = n2 = 10 gives n_bar = 10 and n_c = (20 - 200/20)/1 = 10.
  const double n_c = (r * n_bar - (n1 * n1 + n2 * n2) / (r * n_bar)) / (r - 1.0);
  WcTerms sum;
  bool any = false;
  const std::size_t alleles = population1.copies.size();
  for (std::size_t u = 0; u < alleles; ++u) {
    double p[2], h[2];
    for (int i = 0; i < 2; ++i) {
      const double n = pops[i]->individuals;
      // An empty population gives 0/0 here; the NaN spreads to that allele's terms and the
      // isfinite tests below drop it.
      p[i] = pops[i]->copies[u] / (2.0 * n);
      h[i] = pops[i]->heterozygotes[u] / n;
    }
    const double p_bar = (n1 * p[0] + n2 * p[1]) / (r * n_bar);
    const double s2 = (n1 * (p[0] - p_bar) * (p[0] - p_bar) + n2 * (p[1] - p_bar) * (p[1] - p_bar)) /
                      ((r - 1.0) * n_bar);
    const double h_bar = (n1 * h[0] + n2 * h[1]) / (r * n_bar);
    const double pq = p_bar * (1.0 - p_bar);
    const double a = n_bar / n_c * (s2 - (pq - (r - 1.0) * s2 / r - h_bar / 4.0) / (n_bar - 1.0));
    const double b =
        n_bar / (n_bar - 1.0) * (pq - (r - 1.0) * s2 / r - (2.0 * n_bar - 1.0) * h_bar / (4.0 * n_bar));
    const double c = h_bar / 2.0;
    // Each term is added only where it is finite, so one undefined allele does not void the site;
    // if no term is finite, the site is NaN.
    if (std::isfinite(a)) sum.a += a, any = true;
    if (std::isfinite(b)) sum.b += b, any = true;
    if (std::isfinite(c)) sum.c += c, any = true;
  }
  if (!any) return {kUndefined, kUndefined, kUndefined};
  return sum;
}

double a1_of(int n) {
  double a = 0.0;
  for (int i = 1; i < n; ++i) a += 1.0 / i;
  return a;
}

namespace {

double a2_of(int n) {
  double a = 0.0;
  for (int i = 1; i < n; ++i) a += 1.0 / (static_cast<double>(i) * i);
  return a;
}

}  // namespace

double tajima_e1(int n) {
  const double a1 = a1_of(n);
  const double nd = n;
  const double b1 = (nd + 1.0) / (3.0 * (nd - 1.0));
  // e1 = c1/a1, with c1 = b1 - 1/a1.
  return (b1 - 1.0 / a1) / a1;
}

double tajima_e2(int n) {
  const double a1 = a1_of(n);
  const double a2 = a2_of(n);
  const double nd = n;
  const double b2 = 2.0 * (nd * nd + nd + 3.0) / (9.0 * nd * (nd - 1.0));
  const double c2 = b2 - (nd + 2.0) / (a1 * nd) + a2 / (a1 * a1);
  return c2 / (a1 * a1 + a2);
}

void NeutralityClasses::add(int n, std::int64_t site_diffs, bool site_segregating) {
  if (n < 2) return;  // no pair of alleles: no difference, never segregating
  const std::size_t k = static_cast<std::size_t>(n);
  // Zero entries do not grow the vectors, so each vector ends at the largest n that contributed.
  if (site_diffs != 0) {
    reach(diffs, k);
    diffs[k] += site_diffs;
  }
  if (site_segregating) {
    reach(segregating, k);
    segregating[k] += 1;
  }
}

void NeutralityClasses::add(const NeutralityClasses& other) {
  // Both vectors are first grown to other's length, so the loops can index this one directly.
  if (!other.diffs.empty()) reach(diffs, other.diffs.size() - 1);
  if (!other.segregating.empty()) reach(segregating, other.segregating.size() - 1);
  for (std::size_t k = 0; k < other.diffs.size(); ++k) diffs[k] += other.diffs[k];
  for (std::size_t k = 0; k < other.segregating.size(); ++k) segregating[k] += other.segregating[k];
}

void NeutralityClasses::clear() {
  segregating.clear();
  diffs.clear();
}

double raw_watterson_theta(const NeutralityClasses& c) {
  double theta = 0.0;
  // Classes 0 and 1 are skipped; a1 is 0 for n = 1, and add never fills a class below 2.
  for (std::size_t n = 2; n < c.segregating.size(); ++n)
    if (c.segregating[n] != 0)
      theta += static_cast<double>(c.segregating[n]) / a1_of(static_cast<int>(n));
  return theta;
}

double raw_pi(const NeutralityClasses& c) {
  double pi = 0.0;
  for (std::size_t n = 2; n < c.diffs.size(); ++n)
    if (c.diffs[n] != 0)
      pi += static_cast<double>(c.diffs[n]) / static_cast<double>(pairs_of(static_cast<std::int64_t>(n)));
  return pi;
}

double tajima_stdev(const NeutralityClasses& c) {
  double variance = 0.0;
  // e1 and e2 are zero for two and three alleles; computed, they may round
  // to a few units of the last place of either sign instead.
  for (std::size_t n = 4; n < c.segregating.size(); ++n) {
    const double s = static_cast<double>(c.segregating[n]);
    if (s == 0) continue;
    const int k = static_cast<int>(n);
    variance += tajima_e1(k) * s + tajima_e2(k) * s * (s - 1.0);
  }
  return std::sqrt(variance);
}

std::int64_t segregating_sites(const NeutralityClasses& c) {
  std::int64_t s = 0;
  for (const std::int64_t x : c.segregating) s += x;
  return s;
}

double tajima_d_of(const NeutralityClasses& c) {
  // No segregating site, or a variance that is not positive (e.g. every site in class 2 or 3),
  // gives NaN.
  if (segregating_sites(c) == 0) return kUndefined;
  const double stdev = tajima_stdev(c);
  if (!(stdev > 0)) return kUndefined;
  // The same form as tajima_d, with pi and theta already summed over the classes.
  return (raw_pi(c) - raw_watterson_theta(c)) / stdev;
}

}  // namespace gadrin
