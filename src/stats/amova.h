// Analysis of molecular variance among populations (Excoffier, Smouse and
// Quattro 1992), with the pair distance taken as the squared distance.
#pragma once

#include <span>

namespace gadrin {

struct Amova {
  double ssd_among, ssd_within;
  double df_among, df_within;
  double msd_among, msd_within;
  double n0;
  double sigma2_among, sigma2_within;
  double percent_among, percent_within;
  double phi_st;  // NaN when sigma2_among + sigma2_within is 0
};

// From SSD_total = (sum over all pairs of d) / N and SSD_within = sum over
// populations of (sum over their pairs of d) / n_p, for populations of the
// given sizes (P >= 2, N > P): df P - 1 and N - P, MSD = SSD / df,
// n0 = (N - sum n_p^2 / N) / (P - 1), sigma2_within = MSD_within,
// sigma2_among = (MSD_among - sigma2_within) / n0, PhiST = sigma2_among /
// (sigma2_among + sigma2_within), shares in percent of that sum.
[[nodiscard]] Amova amova(double ssd_total, double ssd_within, std::span<const int> sizes);

// PhiST alone from the two sums, as the permutations need it.
[[nodiscard]] double amova_phi_st(double ssd_total, double ssd_within, std::span<const int> sizes);

}  // namespace gadrin
