/*
 * Implements the seeded generator: SplitMix64 spreads one seed into four state words, next
 * advances them by xoshiro256** steps, and below, uniform and shuffle draw only through next, so a
 * seed fixes every later draw.
 */
#include "stats/permutation.h"

#include <utility>

namespace gadrin {
namespace {

std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

PermutationGenerator::PermutationGenerator(std::uint64_t seed) {
  for (std::uint64_t& word : s_) word = splitmix64(seed);
}

std::uint64_t PermutationGenerator::next() {
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

std::uint64_t PermutationGenerator::below(std::uint64_t bound) {
  // 2^64 mod bound, computed without 128-bit arithmetic.
  const std::uint64_t threshold = (0 - bound) % bound;
  for (;;) {
    const std::uint64_t r = next();
    // The accepted outputs span a range whose length is a multiple of bound. Example: bound = 3
    // gives threshold 1, so only r = 0 is rejected.
    if (r >= threshold) return r % bound;
  }
}

double PermutationGenerator::uniform() {
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

void PermutationGenerator::shuffle(std::span<int> items) {
  for (std::size_t k = items.size(); k > 1; --k) {
    const std::size_t j = static_cast<std::size_t>(below(k));
    std::swap(items[k - 1], items[j]);
  }
}

}  // namespace gadrin
