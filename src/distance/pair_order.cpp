/*
 * Counts the pairs of one block and, by walking every block in visiting order, the pairs of all
 * populations, with a saturating sum that never wraps.
 */
#include "distance/pair_order.h"

namespace gadrin {

std::uint64_t PairBlock::size() const {
  const std::int64_t rows = last_i - first_i + 1;
  if (rows <= 0) return 0;
  const auto r = static_cast<std::uint64_t>(rows);
  // Within a population each i meets only later j, so 4 rows give 4*3/2 = 6 pairs.
  if (within()) return r * (r - 1) / 2;
  const std::int64_t cols = last_j - first_j + 1;
  return cols <= 0 ? 0 : r * static_cast<std::uint64_t>(cols);
}

std::uint64_t pair_total(const IntMatrix& pops, int npop) {
  std::uint64_t total = 0;
  for_each_pair_block(pops, npop, [&total](const PairBlock& b) {
    total = saturating_add(total, b.size());
    return true;
  });
  return total;
}

}  // namespace gadrin
