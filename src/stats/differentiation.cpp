/*
 * Computes three two-population differentiation measures from summaries made elsewhere: Fst from
 * mean within and between pair distances, Kst* from mean difference counts weighted by sample
 * size, and Snn from a nearest-neighbour table plus one label per sequence. The functions share no
 * state.
 */
#include "stats/differentiation.h"

#include <cmath>
#include <limits>

namespace gadrin {

double hudson_fst(double within_p, double within_q, double dxy) {
  if (dxy == 0.0) return std::numeric_limits<double>::quiet_NaN();
  return 1.0 - ((within_p + within_q) / 2.0) / dxy;
}

double kst_star(double k_p, int n_p, double k_q, int n_q, double k_t) {
  if (k_t == 0.0) return std::numeric_limits<double>::quiet_NaN();
  // Widening to double first keeps n_p / n from being integer division.
  const double n = static_cast<double>(n_p) + n_q;
  const double ks = (n_p / n) * std::log(1.0 + k_p) + (n_q / n) * std::log(1.0 + k_q);
  return 1.0 - ks / std::log(1.0 + k_t);
}

double snn(const NearestNeighbours& nn, std::span<const int> labels) {
  const std::size_t n = labels.size();
  double sum = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const int first = nn.start[j], last = nn.start[j + 1];
    int same = 0;
    for (int k = first; k < last; ++k) same += labels[static_cast<std::size_t>(nn.indices[static_cast<std::size_t>(k)])] == labels[j];
    // With n >= 2 every sequence has at least one neighbour, so the divisor is positive.
    sum += static_cast<double>(same) / (last - first);
  }
  return sum / static_cast<double>(n);
}

}  // namespace gadrin
