#include "distance/formulas.h"

#include <cmath>

// Every expression below is written in one fixed order of operations, and the
// build forbids contraction into fused multiply-adds, so a distance rounds the
// same way on every compiler and machine: the observed results, the replicate
// sums and the trees built from them are bit-identical from run to run.

namespace gadrin {
namespace {

// Pairs evaluated together by the *_tables_run functions.
constexpr int kRun = 64;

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

// Method 2 up to its logarithm: b and z of d = -b log(z), from the
// quotients of `site` (a count over the sites) and `base` (a count over the
// bases, twice the sites), for a pair with k > 0 differences.
struct TajimaNeiTerms {
  double b, z;
};

// Base pairs (A,T) (A,G) (A,C) (T,G) (T,C) (G,C).
constexpr int kBasePairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// The terms from p = site(k), the base quotients g and the quotient f of
// each base pair's count m (f unread where m is 0, which adds nothing).
[[gnu::always_inline]] inline TajimaNeiTerms tajima_nei_terms(double p, const double (&g)[4],
                                                              const double (&f)[6],
                                                              const int (&m)[6]) {
  double h = 0.0;
  for (int k = 0; k < 6; ++k) {
    if (m[k] == 0) continue;
    h = h + f[k] * f[k] / (2.0 * g[kBasePairs[k][0]] * g[kBasePairs[k][1]]);
  }
  const double b = ((p * p / h + 1.0) - g[0] * g[0] - g[1] * g[1] - g[2] * g[2] - g[3] * g[3]) * 0.5;
  return {b, 1.0 - p / b};
}

// The counts the terms read: the base pairs' counts m and each base's count
// among both sequences.
[[gnu::always_inline]] inline void tajima_nei_counts(const int M[4][4], int (&m)[6],
                                                     int (&bases)[4]) {
  for (int x = 0; x < 4; ++x) {
    int count = 0;
    for (int y = 0; y < 4; ++y) count += M[x][y] + M[y][x];
    bases[x] = count;
  }
  for (int k = 0; k < 6; ++k) {
    const int x = kBasePairs[k][0];
    const int y = kBasePairs[k][1];
    m[k] = M[x][y] + M[y][x];
  }
}

// Method 2 with its quotients from `site` and `base`.
template <class Site, class Base>
int tajima_nei_with(double& d, const int M[4][4], int k, Site site, Base base) {
  const double p = site(k);
  if (k == 0) {
    d = 0.0;
    return kApplicable;
  }
  int m[6], bases[4];
  tajima_nei_counts(M, m, bases);
  double g[4], f[6];
  for (int x = 0; x < 4; ++x) g[x] = base(bases[x]);
  for (int x = 0; x < 6; ++x) f[x] = m[x] == 0 ? 0.0 : site(m[x]);
  const TajimaNeiTerms t = tajima_nei_terms(p, g, f, m);
  if (not_positive(t.z)) return kInapplicable;
  return finish(d, -t.b * std::log(t.z));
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

void tajima_nei_tables_run(const QuotientTables& t, const PairCounts* c, int count, double* d,
                           int* status) {
  const auto site = [&t](int k) { return t.per_site[static_cast<std::size_t>(k)]; };
  const auto base = [&t](int k) { return t.per_base[static_cast<std::size_t>(k)]; };
  for (int first = 0; first < count; first += kRun) {
    const int n = count - first < kRun ? count - first : kRun;
    const PairCounts* cs = c + first;
    TajimaNeiTerms terms[kRun];
    double logs[kRun];
    // Each stage for every pair before the next, as in tamura_nei_tables_run.
    for (int k = 0; k < n; ++k) {
      const int diffs = cs[k].P + cs[k].Q;
      if (diffs == 0) {
        terms[k] = {0.0, 0.0};
        continue;
      }
      int m[6], bases[4];
      tajima_nei_counts(cs[k].M, m, bases);
      double g[4], f[6];
      for (int x = 0; x < 4; ++x) g[x] = base(bases[x]);
      for (int x = 0; x < 6; ++x) f[x] = m[x] == 0 ? 0.0 : site(m[x]);
      terms[k] = tajima_nei_terms(site(diffs), g, f, m);
    }
    for (int k = 0; k < n; ++k) {
      const bool same = cs[k].P + cs[k].Q == 0;
      d[first + k] = 0.0;
      status[first + k] = same || !not_positive(terms[k].z) ? kApplicable : kInapplicable;
      logs[k] = same || status[first + k] != kApplicable ? 0.0 : std::log(terms[k].z);
    }
    for (int k = 0; k < n; ++k) {
      if (cs[k].P + cs[k].Q == 0 || status[first + k] != kApplicable) continue;
      status[first + k] = finish(d[first + k], -terms[k].b * logs[k]);
    }
  }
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

// What methods 8, 9, 15, 16 compute before their logarithms or powers;
// w1, w2 and K only with `all` (methods 15 and 16 never read them).
struct TamuraNeiTerms {
  double gR, gY, w1, w2, w3, K;
};

[[gnu::always_inline]] inline TamuraNeiTerms tamura_nei_terms(const TamuraNeiQuotients& v,
                                                              bool all) {
  const double gA = v.gA, gT = v.gT, gG = v.gG, gC = v.gC;
  TamuraNeiTerms t{};
  t.gR = gA + gG;
  t.gY = gT + gC;
  const double gR = t.gR, gY = t.gY, q = v.q;
  t.w3 = 1.0 - q / (2.0 * gR * gY);
  if (all) {
    t.w1 = 1.0 - (v.p1 / (2.0 * gA * gG)) * gR - q / (2.0 * gR);
    t.w2 = 1.0 - (v.p2 / (2.0 * gT * gC)) * gY - q / (2.0 * gY);
    t.K = gY * (gR - gA * gG / gR) - gR * gT * gC / gY;
  }
  return t;
}

// Methods 15 and 16 count transversions only.
[[gnu::always_inline]] inline bool transversions_only(int method) {
  return method == 15 || method == 16;
}
// Methods 8 and 15 take logarithms, 9 and 16 powers.
[[gnu::always_inline]] inline bool takes_logs(int method) { return method == 8 || method == 15; }

// The distance from the terms and f1, f2, f3: the logarithms (methods 8, 15)
// or the powers to e = -1/a (9, 16) of w1, w2, w3.
[[gnu::always_inline]] inline double tamura_nei_combine(int method, const TamuraNeiQuotients& v,
                                                        const TamuraNeiTerms& t, double f1,
                                                        double f2, double f3, double a) {
  const double gA = v.gA, gT = v.gT, gG = v.gG, gC = v.gC, gR = t.gR, gY = t.gY;
  switch (method) {
    case 15: return f3 * gY * gR * (-2.0);
    case 16: return (f3 - 1.0) * a * gY * gR * 2.0;
    case 9:
      return 2.0 * a * (t.K * f3 + (f1 / gR - 1.0) * gA * gG + (f2 / gY - 1.0) * gC * gT - gR * gY);
    default: return -2.0 * (t.K * f3 + (f2 / gY) * gC * gT + (f1 / gR) * gA * gG);
  }
}

// Whether the terms admit the method: w1, w2 (methods 8, 9) and w3 positive.
[[gnu::always_inline]] inline bool tamura_nei_applies(int method, const TamuraNeiTerms& t) {
  if (!transversions_only(method) && (not_positive(t.w1) || not_positive(t.w2))) return false;
  return !not_positive(t.w3);
}

// f1, f2, f3 of tamura_nei_combine().
[[gnu::always_inline]] inline void tamura_nei_transcendentals(int method, const TamuraNeiTerms& t,
                                                              double e, double& f1, double& f2,
                                                              double& f3) {
  const bool logs = takes_logs(method);
  f3 = logs ? std::log(t.w3) : std::pow(t.w3, e);
  if (transversions_only(method)) {
    f1 = f2 = 0.0;
    return;
  }
  f1 = logs ? std::log(t.w1) : std::pow(t.w1, e);
  f2 = logs ? std::log(t.w2) : std::pow(t.w2, e);
}

int tamura_nei_from_quotients(double& d, int method, const TamuraNeiQuotients& v, double a) {
  const TamuraNeiTerms t = tamura_nei_terms(v, !transversions_only(method));
  if (!tamura_nei_applies(method, t)) return kInapplicable;
  double f1, f2, f3;
  tamura_nei_transcendentals(method, t, -1.0 / a, f1, f2, f3);
  return finish(d, tamura_nei_combine(method, v, t, f1, f2, f3, a));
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

namespace {

TamuraNeiQuotients table_quotients(const QuotientTables& t, const PairCounts& c) {
  const auto site = [&t](int k) { return t.per_site[static_cast<std::size_t>(k)]; };
  const auto base = [&t](int k) { return t.per_base[static_cast<std::size_t>(k)]; };
  return {site(c.P1),      site(c.P2),      site(c.Q),      base(c.base[0]),
          base(c.base[1]), base(c.base[2]), base(c.base[3])};
}

}  // namespace

int tamura_nei_tables_distance(double& d, int method, const QuotientTables& t,
                               const PairCounts& c, double a) {
  if (method != 8 && method != 9 && method != 15 && method != 16) return kInapplicable;
  return tamura_nei_from_quotients(d, method, table_quotients(t, c), a);
}

void tamura_nei_tables_run(int method, const QuotientTables& t, const PairCounts* c, int count,
                           double a, double* d, int* status) {
  const bool all = !transversions_only(method);
  const double e = -1.0 / a;
  // Each step for every pair of a run before the next, so that no pair
  // waits on another's divisions or logarithms; the quotients, terms and
  // transcendentals in arrays, one per value, which the compiler turns into
  // vector divisions and multiplications.
  double in[7][kRun], out[6][kRun], f[3][kRun], r[kRun];
  bool go[kRun];
  const auto quotients = [&](int k) {
    return TamuraNeiQuotients{in[0][k], in[1][k], in[2][k], in[3][k],
                              in[4][k], in[5][k], in[6][k]};
  };
  const auto terms = [&](int k) {
    return TamuraNeiTerms{out[0][k], out[1][k], out[2][k], out[3][k], out[4][k], out[5][k]};
  };
  for (int first = 0; first < count; first += kRun) {
    const int n = count - first < kRun ? count - first : kRun;
    const PairCounts* cs = c + first;
    for (int k = 0; k < n; ++k) {
      const TamuraNeiQuotients v = table_quotients(t, cs[k]);
      in[0][k] = v.p1, in[1][k] = v.p2, in[2][k] = v.q, in[3][k] = v.gA;
      in[4][k] = v.gT, in[5][k] = v.gG, in[6][k] = v.gC;
    }
    const auto terms_of = [&](bool with_all) {
      for (int k = 0; k < n; ++k) {
        const TamuraNeiTerms x = tamura_nei_terms(quotients(k), with_all);
        out[0][k] = x.gR, out[1][k] = x.gY, out[2][k] = x.w1;
        out[3][k] = x.w2, out[4][k] = x.w3, out[5][k] = x.K;
      }
    };
    if (all) {
      terms_of(true);
    } else {
      terms_of(false);
    }
    for (int k = 0; k < n; ++k) {
      const bool same = cs[k].P1 + cs[k].P2 + cs[k].Q == 0;
      go[k] = !same && tamura_nei_applies(method, terms(k));
      status[first + k] = same || go[k] ? kApplicable : kInapplicable;
      d[first + k] = 0.0;
      f[0][k] = f[1][k] = f[2][k] = 0.0;
      if (go[k]) tamura_nei_transcendentals(method, terms(k), e, f[0][k], f[1][k], f[2][k]);
    }
    // Every pair's combination, used only where the pair goes on.
    const auto combine = [&](int m) {
      for (int k = 0; k < n; ++k)
        r[k] = tamura_nei_combine(m, quotients(k), terms(k), f[0][k], f[1][k], f[2][k], a);
    };
    switch (method) {
      case 8: combine(8); break;
      case 9: combine(9); break;
      case 15: combine(15); break;
      default: combine(16); break;
    }
    for (int k = 0; k < n; ++k) {
      if (go[k]) status[first + k] = finish(d[first + k], r[k]);
    }
  }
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
