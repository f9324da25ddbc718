// From engine results to what the writers print: the running sums of the
// bootstrap replicates, their standard errors, and the tree input.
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
  DoubleMatrix fst_sums;  // when allocated: Fst of each pair, sums above, squares below
};

// Running sums for npop populations, all zero; with `fst`, room for the Fst
// of each pair of populations too.
[[nodiscard]] RunningSums make_running_sums(int npop, bool fst = false);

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
  DoubleMatrix fst_se;      // when the sums have Fst: se(Fst) at [p][q], p < q

  [[nodiscard]] bool has_se() const { return replicates > 0; }
};

// The standard errors over B replicates (none, all zero, for B = 0).
[[nodiscard]] Summary summarise(const RunningSums& sums, int npop, int B);

// How the tree input is formed from a summary.
struct TreeInputRule {
  bool use_dxy = false;    // dxy instead of da
  bool allow_neg = false;  // negative values kept instead of set to 0
};

// Fills both triangles of the npop x npop tree input `nj` (diagonal 0) with
// da or dxy of every pair of populations, negative values as 0 unless
// allowed.
void fill_tree_input(const DistanceSummary& s, int npop, const TreeInputRule& rule,
                     DoubleMatrix& nj);

}  // namespace gadrin
