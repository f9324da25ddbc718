// Haplotypes of a group of sequences: their number and the haplotype
// diversity with the standard error of its sampling variance (Nei 1987,
// equations 8.4 and 8.12).
#pragma once

#include <span>

#include "storage/storage.h"

namespace gadrin {

struct Haplotypes {
  int count = 0;       // distinct sequences over the sites
  double diversity;    // Hd = n/(n-1) (1 - sum x_i^2) = (n^2 - sum c_i^2) / (n(n-1))
  double se;           // sqrt(V), V = 2/(n(n-1)) [2(n-2)(sum x^3 - (sum x^2)^2) + sum x^2 - (sum x^2)^2]
};

// The haplotypes of `members` (n >= 2) over `sites`, told apart by their
// codes there. Sums of powers are taken over the integer counts c_i, so
// that Hd is exact where it can be; a variance below 0 through rounding
// is 0.
[[nodiscard]] Haplotypes haplotypes(const CharMatrix& seqs, std::span<const int> members,
                                    std::span<const int> sites);

}  // namespace gadrin
