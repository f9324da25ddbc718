#include "distance/formulas.h"

#include <cmath>

// Every expression below is written in one fixed order of operations, and the
// build forbids contraction into fused multiply-adds, so a distance rounds the
// same way on every compiler and machine: the observed results, the replicate
// sums and the trees built from them are bit-identical from run to run.

namespace gadrin {
namespace {

// The argument of a logarithm or a power must be positive. A not-a-number
// argument (a 0/0 frequency term) fails as well, since NaN <= 0 is false.
bool not_positive(double x) { return !(x > 0.0); }

// Writes d when the result is a finite number; an infinite or undefined
// result (gamma 0, a 0/0 term) makes the pair inapplicable.
int finish(double& d, double result) {
  if (!std::isfinite(result)) return kInapplicable;
  d = result;
  return kApplicable;
}

}  // namespace

int jc_distance(double& d, int n, int k) {
  const double p = static_cast<double>(k) / n;
  const double x = p * (-4.0 / 3.0) + 1.0;
  if (not_positive(x)) return kInapplicable;
  return finish(d, -0.75 * std::log(x));
}

int k2p_distance(double& d, int n, int P, int Q) {
  const double p = static_cast<double>(P) / n;
  const double q = static_cast<double>(Q) / n;
  const double w1 = q * (-2.0) + 1.0;
  if (not_positive(w1)) return kInapplicable;
  const double w2 = p * (-2.0) - q + 1.0;
  if (not_positive(w2)) return kInapplicable;
  return finish(d, -0.5 * std::log(w2 * std::sqrt(w1)));
}

namespace {

// Method 2 with its quotients from `site` (a count over the sites) and
// `base` (a count over the bases, twice the sites).
template <class Site, class Base>
int tajima_nei_with(double& d, const int M[4][4], int k, Site site, Base base) {
  const double p = site(k);
  if (k == 0) {
    d = 0.0;
    return kApplicable;
  }

  double g[4];
  for (int x = 0; x < 4; ++x) {
    int count = 0;
    for (int y = 0; y < 4; ++y) count += M[x][y] + M[y][x];
    g[x] = base(count);
  }

  // Base pairs (A,T) (A,G) (A,C) (T,G) (T,C) (G,C).
  static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  double h = 0.0;
  for (const auto& pair : kPairs) {
    const int x = pair[0];
    const int y = pair[1];
    const int m = M[x][y] + M[y][x];
    if (m == 0) continue;
    const double f = site(m);
    h = h + f * f / (2.0 * g[x] * g[y]);
  }

  const double b = ((p * p / h + 1.0) - g[0] * g[0] - g[1] * g[1] - g[2] * g[2] - g[3] * g[3]) * 0.5;
  const double z = 1.0 - p / b;
  if (not_positive(z)) return kInapplicable;
  return finish(d, -b * std::log(z));
}

}  // namespace

int tajima_nei_distance(double& d, const int M[4][4], int n, int k) {
  int total = 0;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) total += M[r][c];
  }
  total *= 2;
  return tajima_nei_with(
      d, M, k, [n](int m) { return static_cast<double>(m) / n; },
      [total](int count) { return static_cast<double>(count) / total; });
}

QuotientTables quotient_tables(int n) {
  QuotientTables t;
  t.n = n;
  t.per_site.resize(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) t.per_site[static_cast<std::size_t>(k)] = static_cast<double>(k) / n;
  t.per_base.resize(2 * static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= 2 * n; ++k)
    t.per_base[static_cast<std::size_t>(k)] = static_cast<double>(k) / (2 * n);
  return t;
}

int tajima_nei_tables_distance(double& d, const QuotientTables& t, const int M[4][4], int k) {
  return tajima_nei_with(
      d, M, k, [&t](int m) { return t.per_site[static_cast<std::size_t>(m)]; },
      [&t](int count) { return t.per_base[static_cast<std::size_t>(count)]; });
}

int tamura_distance(double& d, const int M[4][4], int n, int P, int Q) {
  // G and C are codes 2 and 3: a site adds its count once per G or C base.
  int gc = 0;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) gc += M[r][c] * ((r >= 2 ? 1 : 0) + (c >= 2 ? 1 : 0));
  }
  return tamura_gc_distance(d, n, P, Q, gc);
}

int tamura_gc_distance(double& d, int n, int P, int Q, int gc) {
  const double p = static_cast<double>(P) / n;
  const double q = static_cast<double>(Q) / n;
  const double theta = (static_cast<double>(gc) / n) * 0.5;
  const double phi = (1.0 - theta) * theta;
  const double u = 1.0 - p / (2.0 * phi) - q;
  const double w = 1.0 - 2.0 * q;
  if (not_positive(u) || not_positive(w)) return kInapplicable;
  return finish(d, -2.0 * phi * std::log(u) - 0.5 * (1.0 - 2.0 * phi) * std::log(w));
}

TamuraTerms tamura_terms(int n) {
  TamuraTerms t;
  t.n = n;
  const auto counts = static_cast<std::size_t>(n) + 1;
  t.per_site.resize(counts);
  t.w.resize(counts);
  t.log_w.resize(counts);
  for (int k = 0; k <= n; ++k) {
    const auto at = static_cast<std::size_t>(k);
    t.per_site[at] = static_cast<double>(k) / n;
    t.w[at] = 1.0 - 2.0 * t.per_site[at];
    t.log_w[at] = not_positive(t.w[at]) ? 0.0 : std::log(t.w[at]);
  }
  t.phi.resize(2 * counts - 1);
  for (int gc = 0; gc <= 2 * n; ++gc) {
    const double theta = (static_cast<double>(gc) / n) * 0.5;
    t.phi[static_cast<std::size_t>(gc)] = (1.0 - theta) * theta;
  }
  return t;
}

int tamura_terms_distance(double& d, const TamuraTerms& t, int P, int Q, int gc) {
  const double p = t.per_site[static_cast<std::size_t>(P)];
  const double q = t.per_site[static_cast<std::size_t>(Q)];
  const double phi = t.phi[static_cast<std::size_t>(gc)];
  const double u = 1.0 - p / (2.0 * phi) - q;
  if (not_positive(u) || not_positive(t.w[static_cast<std::size_t>(Q)])) return kInapplicable;
  return finish(d, -2.0 * phi * std::log(u) - 0.5 * (1.0 - 2.0 * phi) * t.log_w[static_cast<std::size_t>(Q)]);
}

int gamma_distance(double& d, int n, int P, int Q, double a) {
  const double q = static_cast<double>(Q) / n;
  const double p = static_cast<double>(P) / n;
  const double e = -1.0 / a;
  const double w1 = 1.0 - 2.0 * q;
  const double w2 = 1.0 - 2.0 * p - q;
  if (not_positive(w1) || not_positive(w2)) return kInapplicable;
  return finish(d, (std::pow(w2, e) + 0.5 * std::pow(w1, e) - 1.5) * a * 0.5);
}

int pair_distance(const int M[4][4], double& d, int method, int S, int P, int Q, int n,
                  double a) {
  switch (method) {
    case 0: return jc_distance(d, n, P + Q);
    case 1: return k2p_distance(d, n, P, Q);
    case 2: return tajima_nei_distance(d, M, S + P + Q, P + Q);
    case 3: return tamura_distance(d, M, S + P + Q, P, Q);
    case 4: return gamma_distance(d, n, P, Q, a);
    default: break;
  }

  const double q = static_cast<double>(Q) / n;
  if (method == 12) return finish(d, q);
  if (method != 13 && method != 14) return kInapplicable;

  const double x = q * (-2.0) + 1.0;
  if (not_positive(x)) return kInapplicable;
  if (method == 13) return finish(d, std::log(x) * (-0.25));
  const double e = -1.0 / a;
  return finish(d, (std::pow(x, e) - 1.0) * a * 0.25);
}

int amino_distance(double& d, int method, int D, int n, double a) {
  const double p = static_cast<double>(D) / n;
  if (method == 6) return finish(d, p);
  if (method != 5 && method != 7) return kInapplicable;

  const double x = p * (-20.0 / 19.0) + 1.0;
  if (not_positive(x)) return kInapplicable;
  if (method == 5) return finish(d, std::log(x) * (-0.95));
  const double e = -1.0 / a;
  return finish(d, (std::pow(x, e) - 1.0) * a * 0.95);
}

namespace {

// Methods 8, 9, 15, 16 from the quotients of their counts: p1, p2, q over
// the sites, gA, gT, gG, gC over the bases.
struct TamuraNeiQuotients {
  double p1, p2, q, gA, gT, gG, gC;
};

int tamura_nei_from_quotients(double& d, int method, const TamuraNeiQuotients& v, double a) {
  const double gA = v.gA, gT = v.gT, gG = v.gG, gC = v.gC;
  const double gR = gA + gG;
  const double gY = gT + gC;
  const double q = v.q;

  const double w3 = 1.0 - q / (2.0 * gR * gY);
  const double e = -1.0 / a;

  // Methods 15 and 16 count transversions only and never read w1, w2, K.
  if (method == 15 || method == 16) {
    if (not_positive(w3)) return kInapplicable;
    if (method == 15) return finish(d, std::log(w3) * gY * gR * (-2.0));
    return finish(d, (std::pow(w3, e) - 1.0) * a * gY * gR * 2.0);
  }

  const double w1 = 1.0 - (v.p1 / (2.0 * gA * gG)) * gR - q / (2.0 * gR);
  const double w2 = 1.0 - (v.p2 / (2.0 * gT * gC)) * gY - q / (2.0 * gY);
  const double K = gY * (gR - gA * gG / gR) - gR * gT * gC / gY;
  if (not_positive(w1)) return kInapplicable;
  if (not_positive(w2)) return kInapplicable;
  if (not_positive(w3)) return kInapplicable;

  if (method == 9)
    return finish(d, 2.0 * a *
                         (K * std::pow(w3, e) + (std::pow(w1, e) / gR - 1.0) * gA * gG +
                          (std::pow(w2, e) / gY - 1.0) * gC * gT - gR * gY));
  return finish(d, -2.0 * (K * std::log(w3) + (std::log(w2) / gY) * gC * gT +
                           (std::log(w1) / gR) * gA * gG));
}

}  // namespace

int tamura_nei_distance(double& d, int method, const PairCounts& c, int n, double a) {
  if (method != 8 && method != 9 && method != 15 && method != 16) return kInapplicable;
  // Each compared site contributes two bases.
  const int two_t = 2 * (c.S + c.P1 + c.P2 + c.Q);
  const TamuraNeiQuotients v{static_cast<double>(c.P1) / n,
                             static_cast<double>(c.P2) / n,
                             static_cast<double>(c.Q) / n,
                             static_cast<double>(c.base[0]) / two_t,
                             static_cast<double>(c.base[1]) / two_t,
                             static_cast<double>(c.base[2]) / two_t,
                             static_cast<double>(c.base[3]) / two_t};
  return tamura_nei_from_quotients(d, method, v, a);
}

int tamura_nei_tables_distance(double& d, int method, const QuotientTables& t,
                               const PairCounts& c, double a) {
  if (method != 8 && method != 9 && method != 15 && method != 16) return kInapplicable;
  const auto site = [&t](int k) { return t.per_site[static_cast<std::size_t>(k)]; };
  const auto base = [&t](int k) { return t.per_base[static_cast<std::size_t>(k)]; };
  const TamuraNeiQuotients v{site(c.P1),     site(c.P2),     site(c.Q),     base(c.base[0]),
                             base(c.base[1]), base(c.base[2]), base(c.base[3])};
  return tamura_nei_from_quotients(d, method, v, a);
}

int distance_from_counts(double& d, int method, const PairCounts& c, int n, double a) {
  switch (comparison_for(method)) {
    case 1:
      if (c.P + c.Q == 0) {
        d = 0.0;
        return kApplicable;
      }
      return pair_distance(c.M, d, method, n - c.P - c.Q, c.P, c.Q, n, a);
    case 2:
      if (c.P + c.Q == 0) {
        d = 0.0;
        return kApplicable;
      }
      return pair_distance(c.M, d, method, c.S, c.P, c.Q, c.S + c.P + c.Q, a);
    case 3:
      if (method == 3) {
        // Tamura, with the outcome rules of the base-pair table.
        const int P = c.P1 + c.P2;
        if (P + c.Q == 0) {
          d = 0.0;
          return kApplicable;
        }
        return tamura_gc_distance(d, c.S + P + c.Q, P, c.Q, c.base[2] + c.base[3]);
      }
      if (c.S + c.P1 + c.P2 + c.Q == 0) return kNoComparableSite;
      if (c.P1 + c.P2 + c.Q == 0) {
        d = 0.0;
        return kApplicable;
      }
      return tamura_nei_distance(d, method, c, n, a);
    case 4:
      if (c.S + c.D == 0) return kNoComparableSite;
      return amino_distance(d, method, c.D, n, a);
    case 5:
    case 6:
      if (c.S + c.D == 0) return kNoComparableSite;
      // Methods 10 and 11: the proportion of differing sites.
      return finish(d, static_cast<double>(c.D) / n);
    default:
      return kInapplicable;
  }
}

}  // namespace gadrin
