/*
 * Turns sums of squared distances into AMOVA variance components, for one level and for
 * populations in groups. Both first compute totals from the sizes: N, the sum of n_p^2 and, for
 * groups, per-group sums. From these come degrees of freedom, mean squares, the n coefficients and
 * the sigma2 components, working from the lowest level up because each higher component subtracts
 * those below it. Phi statistics and percentages are NaN when their denominator sum is exactly 0.
 */
#include "stats/amova.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace gadrin {

Amova amova(double ssd_total, double ssd_within, std::span<const int> sizes) {
  Amova a;
  const double P = static_cast<double>(sizes.size());
  double N = 0.0, squares = 0.0;
  for (const int n : sizes) {
    N += n;
    squares += static_cast<double>(n) * n;
  }
  a.ssd_within = ssd_within;
  a.ssd_among = ssd_total - ssd_within;
  a.df_among = P - 1.0;
  a.df_within = N - P;
  a.msd_among = a.ssd_among / a.df_among;
  a.msd_within = a.ssd_within / a.df_within;
  // With sizes {2, 3}: N = 5, the sum of n_p^2 = 13, so n0 = (5 - 13/5) / 1 = 2.4.
  a.n0 = (N - squares / N) / (P - 1.0);
  a.sigma2_within = a.msd_within;
  // This is negative when MSD_among is below MSD_within, and then so are phi_st and percent_among.
  a.sigma2_among = (a.msd_among - a.sigma2_within) / a.n0;
  const double total = a.sigma2_among + a.sigma2_within;
  if (total == 0.0) {
    a.phi_st = a.percent_among = a.percent_within = std::numeric_limits<double>::quiet_NaN();
  } else {
    a.phi_st = a.sigma2_among / total;
    a.percent_among = 100.0 * a.sigma2_among / total;
    a.percent_within = 100.0 * a.sigma2_within / total;
  }
  return a;
}

double amova_phi_st(double ssd_total, double ssd_within, std::span<const int> sizes) {
  return amova(ssd_total, ssd_within, sizes).phi_st;
}

HierarchicalAmova hierarchical_amova(double ssd_total, double ssd_within_groups,
                                     double ssd_within_populations, std::span<const int> sizes,
                                     std::span<const int> group_of) {
  HierarchicalAmova a;
  const double P = static_cast<double>(sizes.size());
  int groups = 0;
  // The group count is one more than the largest index in group_of.
  for (const int g : group_of) groups = std::max(groups, g + 1);
  const double G = groups;
  std::vector<double> group_size(static_cast<std::size_t>(groups), 0.0);
  std::vector<double> group_squares(static_cast<std::size_t>(groups), 0.0);  // sum of n_p^2
  double N = 0.0, squares = 0.0;
  for (std::size_t p = 0; p < sizes.size(); ++p) {
    const double n = sizes[p];
    N += n;
    squares += n * n;
    group_size[static_cast<std::size_t>(group_of[p])] += n;
    group_squares[static_cast<std::size_t>(group_of[p])] += n * n;
  }
  double within_groups_squares = 0.0;  // sum_g sum_p n_p^2 / N_g
  double group_size_squares = 0.0;     // sum_g N_g^2
  // With sizes {2, 2, 3} in groups {0, 0, 1}: N_g = 4 and 3, within_groups_squares = 8/4 + 9/3 = 5
  // and the sum of N_g^2 = 25. So n = (7 - 5) / 1 = 2, n' = 5 - 17/7 ≈ 2.571 and n'' = 7 - 25/7 ≈
  // 3.429.
  for (int g = 0; g < groups; ++g) {
    within_groups_squares += group_squares[static_cast<std::size_t>(g)] / group_size[static_cast<std::size_t>(g)];
    group_size_squares += group_size[static_cast<std::size_t>(g)] * group_size[static_cast<std::size_t>(g)];
  }
  a.ssd[0] = ssd_total - ssd_within_groups;
  a.ssd[1] = ssd_within_groups - ssd_within_populations;
  a.ssd[2] = ssd_within_populations;
  a.df[0] = G - 1.0;
  a.df[1] = P - G;
  a.df[2] = N - P;
  for (int s = 0; s < 3; ++s) a.msd[s] = a.ssd[s] / a.df[s];
  a.n = (N - within_groups_squares) / (P - G);
  a.n_prime = (within_groups_squares - squares / N) / (G - 1.0);
  a.n_double_prime = (N - group_size_squares / N) / (G - 1.0);
  a.sigma2[2] = a.msd[2];
  // Each sigma2 uses the ones below it, so sigma2[2] must be set first, then [1], then [0].
  a.sigma2[1] = (a.msd[1] - a.sigma2[2]) / a.n;
  a.sigma2[0] = (a.msd[0] - a.sigma2[2] - a.n_prime * a.sigma2[1]) / a.n_double_prime;
  const double total = a.sigma2[0] + a.sigma2[1] + a.sigma2[2];
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (int s = 0; s < 3; ++s) a.percent[s] = total == 0.0 ? kNaN : 100.0 * a.sigma2[s] / total;
  a.phi_ct = total == 0.0 ? kNaN : a.sigma2[0] / total;
  a.phi_st = total == 0.0 ? kNaN : (a.sigma2[0] + a.sigma2[1]) / total;
  const double within_groups = a.sigma2[1] + a.sigma2[2];
  a.phi_sc = within_groups == 0.0 ? kNaN : a.sigma2[1] / within_groups;
  return a;
}

}  // namespace gadrin
