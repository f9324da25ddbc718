// Differentiation between two populations: Hudson's Fst from mean pair
// distances (Hudson, Slatkin and Maddison 1992), Kst* from mean numbers of
// differences (Hudson, Boos and Kaplan 1992) and the nearest-neighbour
// statistic Snn (Hudson 2000).
#pragma once

#include <span>
#include <vector>

namespace gadrin {

// 1 - ((within_p + within_q) / 2) / dxy; NaN when dxy is 0.
[[nodiscard]] double hudson_fst(double within_p, double within_q, double dxy);

// 1 - Ks*/Kt*, Ks* = (n_p/n) ln(1 + K_p) + (n_q/n) ln(1 + K_q), Kt* =
// ln(1 + K_T), n = n_p + n_q; NaN when K_T is 0.
[[nodiscard]] double kst_star(double k_p, int n_p, double k_q, int n_q, double k_t);

// The nearest neighbours of each of n sequences among the others: those at
// the smallest distance, ties all kept. Neighbours of sequence j are
// indices[start[j] .. start[j + 1]).
struct NearestNeighbours {
  std::vector<int> start;    // n + 1
  std::vector<int> indices;
};

// From a distance function d(i, j) over 0..n-1 (n >= 2); distances are
// compared exactly.
template <class Distance>
NearestNeighbours nearest_neighbours(int n, Distance d) {
  NearestNeighbours nn;
  nn.start.reserve(static_cast<std::size_t>(n) + 1);
  for (int j = 0; j < n; ++j) {
    nn.start.push_back(static_cast<int>(nn.indices.size()));
    bool first = true;
    double best = 0.0;
    for (int i = 0; i < n; ++i) {
      if (i == j) continue;
      const double x = d(j, i);
      if (first || x < best) {
        first = false;
        best = x;
        nn.indices.resize(static_cast<std::size_t>(nn.start.back()));
      }
      if (x == best) nn.indices.push_back(i);
    }
  }
  nn.start.push_back(static_cast<int>(nn.indices.size()));
  return nn;
}

// The mean over the n sequences of X_j, the share of j's nearest neighbours
// that carry j's label.
[[nodiscard]] double snn(const NearestNeighbours& nn, std::span<const int> labels);

}  // namespace gadrin
