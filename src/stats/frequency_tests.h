// Neutrality tests on the frequencies of mutations and haplotypes in a
// sample without an outgroup: Fu's Fs (Fu 1997), Fu and Li's D* and F* (Fu
// and Li 1993, with the constants of Simonsen, Churchill and Aquadro 1995)
// and R2 (Ramos-Onsins and Rozas 2002). Each is NaN below four sequences.
#pragma once

#include <span>
#include <vector>

#include "storage/storage.h"

namespace gadrin {

// What the tests read of a group of sequences over its sites.
struct MutationCounts {
  int n = 0;                      // sequences
  int segregating = 0;            // S: sites holding more than one code
  int mutations = 0;              // eta: k - 1 at a site holding k codes
  int singletons = 0;             // eta_s: codes carried by exactly one sequence
  double mean_differences = 0.0;  // k: differences per pair of sequences
  std::vector<int> singletons_of;  // U_i: singleton codes carried by member i
};

// The counts of `members` at `sites` (every code there is data).
[[nodiscard]] MutationCounts mutation_counts(const CharMatrix& seqs, std::span<const int> members,
                                             std::span<const int> sites);

// Fu's Fs for samples of n sequences: S' = P(K >= k0 | theta), the
// probability under the infinite-alleles model (Ewens 1972) of at least k0
// haplotypes, P(K = k) = |s(n, k)| theta^k / (theta (theta + 1) ...
// (theta + n - 1)) with |s(n, k)| the unsigned Stirling numbers of the first
// kind; Fs = ln(S' / (1 - S')). The Stirling numbers are kept as
// logarithms (their recurrence |s(m + 1, k)| = m |s(m, k)| + |s(m, k - 1)|
// summed in the log domain), and Fs is the difference of the logarithms of
// the two tails' sums, so that nothing overflows or cancels for n in the
// thousands.
class FuFs {
 public:
  explicit FuFs(int n);

  // Fs for k0 haplotypes and theta = theta_pi; NaN for n < 4 or theta <= 0,
  // +Inf for k0 = 1.
  [[nodiscard]] double operator()(int haplotypes, double theta) const;

 private:
  int n_;
  std::vector<double> log_stirling_;  // [k] = ln |s(n, k)|, k = 0..n
};

// a_n = sum of 1/i, b_n = sum of 1/i^2, i = 1..n-1.
// D* = (n/(n-1) eta - a_n eta_s) / sqrt(u_D eta + v_D eta^2), with
// c_n = 2 (n a_n - 2 (n-1)) / ((n-1)(n-2)),
// d_n = c_n + (n-2)/(n-1)^2 + 2/(n-1) (3/2 - (2 a_{n+1} - 3)/(n-2) - 1/n),
// v_D = ((n/(n-1))^2 b_n + a_n^2 d_n - 2 n a_n (a_n + 1)/(n-1)^2) / (a_n^2 + b_n),
// u_D = n/(n-1) (a_n - n/(n-1)) - v_D. NaN for n < 4 or eta = 0.
[[nodiscard]] double fu_li_d_star(int n, int eta, int eta_s);

// F* = (k - (n-1)/n eta_s) / sqrt(u_F eta + v_F eta^2), with the published
// (approximate) constants
// v_F = ((2n^3 + 110n^2 - 255n + 153)/(9n^2(n-1)) + 2(n-1) a_n/n^2 - 8 b_n/n) / (a_n^2 + b_n),
// u_F = (4n^2 + 19n + 3 - 12(n+1) a_{n+1}) / (3n(n-1)) / a_n - v_F.
// NaN for n < 4 or eta = 0.
[[nodiscard]] double fu_li_f_star(int n, int eta, int eta_s, double k);

// R2 = sqrt(sum over the n sequences of (U_i - k/2)^2 / n) / S; NaN for
// n < 4 or S = 0.
[[nodiscard]] double ramos_onsins_rozas_r2(std::span<const int> singletons_of, double k,
                                           int segregating);

}  // namespace gadrin
