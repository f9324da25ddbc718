// The running sums of the bootstrap replicates and the standard errors
// formed from them.
#pragma once

#include "distance/engine.h"
#include "storage/storage.h"

namespace gadrin {

// Sums and sums of squares of every statistic over the applicable
// replicates. Owned by the bootstrap loop.
struct RunningSums {
  DoubleVector within_sums, within_squares;  // npop each
  DoubleMatrix dxy_sums, da_sums;            // npop x npop: sums above, squares below the diagonal
  double whole_sum = 0, whole_squares = 0;   // of the whole-sample diversity
  int replicates = 0;                        // replicates added
};

// Running sums for npop populations, all zero.
[[nodiscard]] RunningSums make_running_sums(int npop);

// Sets every sum back to zero and the replicate count to 0.
void clear_running_sums(RunningSums& sums, int npop);

// Adds one applicable replicate's within, dxy and da values and its
// whole-sample diversity, with their squares.
void add_replicate(RunningSums& sums, int npop, const DistanceSummary& replicate);

// Bootstrap statistics of one value from the sum S and sum of squares Q of
// its B > 0 replicate values: the mean S/B and the unbiased variance
// B/(B-1) (Q/B - mean^2), evaluated in a fixed order. A variance that comes
// out negative through rounding is 0; with B = 1 it is undefined (NaN).
struct BootstrapStat {
  double mean;
  double variance;
};
[[nodiscard]] BootstrapStat bootstrap_stat(double S, double Q, int B);

// The standard error of a variance from bootstrap_stat: its square root,
// a positive NaN when the variance is undefined.
[[nodiscard]] double standard_error(double variance);

// The standard errors of every statistic, formed once from the running sums
// and read by every writer.
struct Summary {
  int replicates = 0;     // B; without replicates there are no standard errors
  DoubleVector within_se;  // npop
  DoubleMatrix between_se;  // npop x npop, p < q: se(dxy) at [q][p], se(da) at [p][q]
  double whole_se = 0;

  [[nodiscard]] bool has_se() const { return replicates > 0; }
};

// The standard errors over B replicates (none, all zero, for B = 0).
[[nodiscard]] Summary summarise(const RunningSums& sums, int npop, int B);

}  // namespace gadrin
