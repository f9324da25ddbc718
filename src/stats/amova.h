// Analysis of molecular variance among populations, and among groups of
// populations (Excoffier, Smouse and Quattro 1992), with the pair distance
// taken as the squared distance.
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

// The three-level analysis with populations in groups (Excoffier, Smouse
// and Quattro 1992, with the n coefficients of their unbalanced design).
// Sources in the order among groups, among populations within groups,
// within populations.
struct HierarchicalAmova {
  double ssd[3], df[3], msd[3];
  double n, n_prime, n_double_prime;  // n, n', n''
  double sigma2[3];                   // sigma2_a, sigma2_b, sigma2_c
  double percent[3];                  // shares of sigma2_T = their sum
  double phi_ct;  // sigma2_a / sigma2_T; NaN when sigma2_T is 0
  double phi_sc;  // sigma2_b / (sigma2_b + sigma2_c); NaN when that sum is 0
  double phi_st;  // (sigma2_a + sigma2_b) / sigma2_T; NaN when sigma2_T is 0
};

// From SSD_total = (sum over all pairs of d) / N, SSD_WG = sum over groups
// of (sum over their pairs of d) / N_g and SSD_WP = sum over populations of
// (sum over their pairs of d) / n_p, for populations of the given sizes in
// the given groups (group_of[p] in 0..G-1, G >= 2, P > G, N > P):
// SSD among groups = SSD_total - SSD_WG, among populations within groups =
// SSD_WG - SSD_WP, within populations = SSD_WP; df G - 1, P - G, N - P;
// n = (N - sum_g sum_p n_p^2 / N_g) / (P - G),
// n' = (sum_g sum_p n_p^2 / N_g - sum_p n_p^2 / N) / (G - 1),
// n'' = (N - sum_g N_g^2 / N) / (G - 1);
// sigma2_c = MSD_WP, sigma2_b = (MSD_AP - sigma2_c) / n,
// sigma2_a = (MSD_AG - sigma2_c - n' sigma2_b) / n''.
[[nodiscard]] HierarchicalAmova hierarchical_amova(double ssd_total, double ssd_within_groups,
                                                   double ssd_within_populations,
                                                   std::span<const int> sizes,
                                                   std::span<const int> group_of);

}  // namespace gadrin
