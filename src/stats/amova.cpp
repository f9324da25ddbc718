#include "stats/amova.h"

#include <limits>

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
  a.n0 = (N - squares / N) / (P - 1.0);
  a.sigma2_within = a.msd_within;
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

}  // namespace gadrin
