// Distance formulas: counts of one pair to a distance.
//
// Every function returns a status: 0 when d was written, -1 when the method
// is inapplicable to the pair (a logarithm or power argument that is not
// positive, or a result that is not a finite number); d is then untouched.
// Each formula is evaluated in double precision in a fixed order, so that
// results are reproducible to the last bit.
#pragma once

#include <vector>

#include "distance/comparison.h"

namespace gadrin {

inline constexpr int kApplicable = 0;
inline constexpr int kInapplicable = -1;
inline constexpr int kNoComparableSite = -10;

// Methods 0..4 and 12..14. S, P, Q are counts of comparison 1 or 2, n the
// number of sites compared, a the gamma parameter. M is read by methods 2, 3,
// which take S + P + Q as their number of sites. Any other method: -1.
[[nodiscard]] int pair_distance(const int M[4][4], double& d, int method, int S, int P, int Q,
                                int n, double a);

[[nodiscard]] int jc_distance(double& d, int n, int k);                       // method 0, k = P + Q
[[nodiscard]] int k2p_distance(double& d, int n, int P, int Q);               // method 1
[[nodiscard]] int tajima_nei_distance(double& d, const int M[4][4], int n, int k);  // method 2
[[nodiscard]] int tamura_distance(double& d, const int M[4][4], int n, int P, int Q);  // method 3
// Method 3 from its counts alone: gc is the number of G and C bases among
// both sequences over the n sites (what tamura_distance takes from M).
[[nodiscard]] int tamura_gc_distance(double& d, int n, int P, int Q, int gc);

// The terms of tamura_gc_distance that depend on one count alone, for one n:
// every count over n (p for P, q for Q), phi for every gc, and w = 1 - 2q
// with log(w) where w is positive. tamura_terms_distance() then does the
// remaining operations of tamura_gc_distance in its order: the same bits,
// with one logarithm and one division per pair instead of two and four.
struct TamuraTerms {
  int n = -1;
  std::vector<double> per_site, w, log_w;  // by P or Q
  std::vector<double> phi;                 // by gc
};
[[nodiscard]] TamuraTerms tamura_terms(int n);
[[nodiscard]] int tamura_terms_distance(double& d, const TamuraTerms& t, int P, int Q, int gc);
[[nodiscard]] int gamma_distance(double& d, int n, int P, int Q, double a);   // method 4

// Methods 5 (amino Poisson), 6 (amino p-distance), 7 (amino Gamma) from D
// differing residues among n sites. Any other method: -1.
[[nodiscard]] int amino_distance(double& d, int method, int D, int n, double a);

// Methods 8, 9, 15, 16 from the counts of comparison 3 over n sites. Any
// other method: -1.
[[nodiscard]] int tamura_nei_distance(double& d, int method, const PairCounts& c, int n, double a);

// Every count over the n sites and over the 2n bases of one n: the
// quotients that Tajima-Nei and Tamura-Nei take of their counts. The
// *_tables_distance functions take them from here for counts over n
// sites (the base-pair table or S + P1 + P2 + Q summing to n) and do the
// rest in the same order: the same bits with up to eleven divisions fewer
// a pair.
struct QuotientTables {
  int n = -1;
  std::vector<double> per_site, per_base;
};
[[nodiscard]] QuotientTables quotient_tables(int n);
[[nodiscard]] int tajima_nei_tables_distance(double& d, const QuotientTables& t, const int M[4][4],
                                             int k);
[[nodiscard]] int tamura_nei_tables_distance(double& d, int method, const QuotientTables& t,
                                             const PairCounts& c, double a);
// The same for `count` pairs at once, with the outcome rules of
// distance_from_counts: c[k] holds counts over the tables' n sites (the
// base-pair table, or S + P1 + P2 + Q, summing to n), status[k] gets the
// pair's status and d[k] its distance (0 unless applicable). Each step of
// the formula is taken for a run of pairs before the next, so that no pair
// waits on another's divisions and logarithms; every pair gets the same
// operations in the same order, hence the same bits.
void tajima_nei_tables_run(const QuotientTables& t, const PairCounts* c, int count, double* d,
                           int* status);
void tamura_nei_tables_run(int method, const QuotientTables& t, const PairCounts* c, int count,
                           double a, double* d, int* status);

// The whole per-pair step after a comparison: the outcome rules (distance 0
// without a formula when the pair has no difference; kNoComparableSite when
// comparison 3, 4, 5 or 6 had no site at all), then the method's formula.
// n is the pair's number of sites compared: the length of the complete-site
// list under complete deletion, the sites both sequences cover under
// pairwise deletion (see distance/engine.h). A method outside 0..16: -1.
[[nodiscard]] int distance_from_counts(double& d, int method, const PairCounts& c, int n,
                                       double a);

}  // namespace gadrin
