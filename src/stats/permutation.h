// The permutation tests' own random numbers (and, from another seed, the
// coalescent simulations'): xoshiro256** (Blackman and
// Vigna 2018) seeded through SplitMix64, integer draws by rejection. They
// never touch the bootstrap's generator, and the same seed gives the same
// draws on every platform.
#pragma once

#include <cstdint>
#include <span>

namespace gadrin {

class PermutationGenerator {
 public:
  // The four state words are four SplitMix64 outputs from `seed`.
  explicit PermutationGenerator(std::uint64_t seed);

  // The next 64-bit output.
  std::uint64_t next();

  // A uniform integer in [0, bound), bound > 0: outputs below
  // 2^64 mod bound are rejected so that every value is equally likely.
  std::uint64_t below(std::uint64_t bound);

  // A uniform real in [0, 1): the top 53 bits of the next output over 2^53.
  double uniform();

  // Fisher-Yates: for k from size - 1 down to 1, swaps element k with a
  // uniform one of 0..k.
  void shuffle(std::span<int> items);

 private:
  std::uint64_t s_[4];
};

}  // namespace gadrin
