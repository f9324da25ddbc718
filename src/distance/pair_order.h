// The order in which the pairs of sequences are visited: every pair within
// population 0, 1, ..., then every pair between populations p < q (p outer,
// q inner); inside a block, i outer and j inner. The engine adds the
// distances up in this order, and the worker threads number the pairs by it,
// so that every sum is formed the same way whoever computed the distances.
#pragma once

#include <cstdint>

#include "input/alignment.h"

namespace gadrin {

// A run of pairs: sequences first_i..last_i against first_j..last_j
// (counted from 0). Within a population (p == q) j runs from i + 1 only.
struct PairBlock {
  int p;  // first population
  int q;  // second population; p for a block within a population
  int first_i, last_i, first_j, last_j;
  std::uint64_t start;  // number of the block's first pair in the whole order

  [[nodiscard]] bool within() const { return p == q; }
  // Pairs in the block (0 for a population table whose ranges are empty).
  [[nodiscard]] std::uint64_t size() const;
  // The j of the block's first pair in row i.
  [[nodiscard]] int row_start(int i) const { return within() ? i + 1 : first_j; }
};

// a + b, held at UINT64_MAX instead of wrapping: overlapping populations
// can name more pairs than any count holds.
[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Hands each block of the populations to `visit` in the order above; stops,
// returning false, as soon as `visit` returns false. Allocates nothing.
template <class Visit>
bool for_each_pair_block(const IntMatrix& pops, int npop, Visit visit) {
  std::uint64_t start = 0;
  for (int p = 0; p < npop; ++p) {
    const PairBlock b{p, p, pops[p][0] - 1, pops[p][1] - 1, pops[p][0] - 1, pops[p][1] - 1, start};
    if (!visit(b)) return false;
    start = saturating_add(start, b.size());
  }
  for (int p = 0; p < npop - 1; ++p) {
    for (int q = p + 1; q < npop; ++q) {
      const PairBlock b{p, q, pops[p][0] - 1, pops[p][1] - 1, pops[q][0] - 1, pops[q][1] - 1,
                        start};
      if (!visit(b)) return false;
      start = saturating_add(start, b.size());
    }
  }
  return true;
}

// The number of pairs the engine compares for these populations: 64 bits,
// since 65,536 sequences already have more than 2^31 pairs; UINT64_MAX when
// there are more than that holds.
[[nodiscard]] std::uint64_t pair_total(const IntMatrix& pops, int npop);

// The number of pairs of n populations, n(n-1)/2, in 64 bits.
[[nodiscard]] constexpr std::int64_t population_pairs(int n) {
  return n < 2 ? 0 : std::int64_t{n} * (n - 1) / 2;
}

}  // namespace gadrin
