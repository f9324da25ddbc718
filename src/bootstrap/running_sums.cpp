/*
 * Accumulates sums and sums of squares of each distance statistic over bootstrap replicates and
 * turns them into standard errors. make_running_sums allocates and zeroes, add_replicate folds in
 * one replicate, and summarise passes each sum and its squares through bootstrap_stat and
 * standard_error. Each pair matrix holds two quantities: the sum above the diagonal and the sum of
 * squares below it.
 */
#include "bootstrap/running_sums.h"

#include <cmath>
#include <limits>

namespace gadrin {

RunningSums make_running_sums(int npop) {
  RunningSums r;
  r.within_sums = double_vector(npop);
  r.within_squares = double_vector(npop);
  r.dxy_sums = double_matrix(npop, npop);
  r.da_sums = double_matrix(npop, npop);
  // The sums are only added to later, so every entry must start at zero; clearing also resets the
  // replicate count.
  clear_running_sums(r, npop);
  return r;
}

void clear_running_sums(RunningSums& r, int npop) {
  for (int p = 0; p < npop; ++p) {
    r.within_sums[p] = r.within_squares[p] = 0;
    for (int q = 0; q < npop; ++q) r.dxy_sums[p][q] = r.da_sums[p][q] = 0;
  }
  r.whole_sum = r.whole_squares = 0;
  r.replicates = 0;
}

void add_replicate(RunningSums& sums, int npop, const DistanceSummary& replicate) {
  for (int p = 0; p < npop; ++p) {
    const double w = replicate.within[p];
    sums.within_sums[p] += w;
    sums.within_squares[p] += w * w;
  }
  for (int p = 0; p < npop - 1; ++p) {
    for (int q = p + 1; q < npop; ++q) {
      // In a replicate's between matrix, dxy sits below the diagonal at [q][p] and da above it at
      // [p][q].
      const double dxy = replicate.between[q][p];
      const double da = replicate.between[p][q];
      sums.dxy_sums[p][q] += dxy;
      sums.dxy_sums[q][p] += dxy * dxy;
      sums.da_sums[p][q] += da;
      sums.da_sums[q][p] += da * da;
    }
  }
  const double whole = whole_diversity(replicate);
  sums.whole_sum += whole;
  sums.whole_squares += whole * whole;
  ++sums.replicates;
}

BootstrapStat bootstrap_stat(double S, double Q, int B) {
  const double m = S / B;
  const double q = Q / B;
  // Example: values 1 and 3 give S=4, Q=10, B=2, so m=2, q=5, d=1, then d/(B-1)=1 and variance
  // 2*1=2.
  double d = q - m * m;
  // One replicate leaves no spread to estimate, so only the mean is given.
  if (B == 1) return {m, std::numeric_limits<double>::quiet_NaN()};
  d = d / (B - 1);
  const double variance = B * d;
  return {m, variance < 0 ? 0.0 : variance};
}

double standard_error(double variance) {
  // sqrt keeps the sign bit of a NaN; no writer may show "-nan".
  if (std::isnan(variance)) return std::numeric_limits<double>::quiet_NaN();
  return std::sqrt(variance);
}

Summary summarise(const RunningSums& sums, int npop, int B) {
  Summary s;
  s.replicates = B;
  s.within_se = double_vector(npop);
  s.between_se = double_matrix(npop, npop);
  const auto se = [B](double sum, double squares) {
    return B > 0 ? standard_error(bootstrap_stat(sum, squares, B).variance) : 0.0;
  };
  for (int p = 0; p < npop; ++p) {
    s.within_se[p] = se(sums.within_sums[p], sums.within_squares[p]);
    // The diagonal has no pair, so its standard error is fixed at zero.
    s.between_se[p][p] = 0;
  }
  for (int p = 0; p < npop - 1; ++p) {
    for (int q = p + 1; q < npop; ++q) {
      // Standard errors keep the replicate layout: se(dxy) below the diagonal, se(da) above it.
      s.between_se[q][p] = se(sums.dxy_sums[p][q], sums.dxy_sums[q][p]);
      s.between_se[p][q] = se(sums.da_sums[p][q], sums.da_sums[q][p]);
    }
  }
  s.whole_se = se(sums.whole_sum, sums.whole_squares);
  return s;
}

}  // namespace gadrin
