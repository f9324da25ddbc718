// What the user asks of an analysis: the values of the options, without the
// files they name.
#pragma once

#include <array>

#include "gadrin/types.h"

namespace gadrin {


inline constexpr int kMaxThreads = 256;

// Seeds accepted by -s: the generator negates the seed and adds 54773 to it.
inline constexpr long kMinSeed = -2147483647L;
inline constexpr long kMaxSeed = 2147483647L - 54773L;

struct Parameters {
  int method = 0;                        // distance method 0..16
  int nboot = 0;                         // bootstrap replicates B (>= 0)
  int seed = 0;                          // -s value, or the clock's
  double gamma = 1.0;                    // read in single precision, then widened
  std::array<int, 3> codon = {1, 1, 1};  // keep codon positions 1, 2, 3
  int use_dxy = 0;                       // -dxy: tree from dxy instead of da
  int allow_neg = 0;                     // -neg: negative values enter the tree input
  int verbosity = 0;                     // -u: 2 dumps the node records, 1 the partitions
  int threads = 1;                       // --threads=N: threads counting the pairs
  Deletion deletion = Deletion::complete;  // --deletion=complete|pairwise
  int permutations = 1000;               // --permutations=N: permutation tests of --stats
  int coalescent = 1000;                 // --coalescent=N: simulated samples per neutrality test
};

}  // namespace gadrin
