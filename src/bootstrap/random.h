// Random numbers and site resampling for the bootstrap.
#pragma once

#include <cstdint>

#include "storage/storage.h"

namespace gadrin {

// The uniform generator's whole state: three linear congruential generators,
// a 97-entry shuffle table and the control word. It is a plain value, owned
// by the run and passed to every call that draws.
struct Generator {
  int rng_state = 0;  // control word: negative to seed; 1 once seeded
  std::int32_t s1 = 0, s2 = 0, s3 = 0;
  float table[98] = {};  // entries 1..97
  bool seeded = false;
  // Values drawn since the generator was made: its position in its stream.
  // Two generators made from one seed are in the same state when they are
  // at the same position.
  std::uint64_t draws = 0;
};

// A generator that seeds itself from `seed` at its first draw.
[[nodiscard]] inline Generator generator_for_seed(int seed) {
  Generator g;
  g.rng_state = -seed;
  return g;
}

// Returns a single-precision value in [0, 1]. A negative control word (or a
// generator that was never seeded) seeds the generator from it first and
// sets it to 1. A table index out of range prints "ran1(): j = %d " on
// standard output and ends the process with status 1.
float ran1(Generator& g);

// Draws and discards values until `g` is at `position` (no earlier than
// where it is).
void advance_to(Generator& g, std::uint64_t position);

// Index of a draw u among `count` candidates: the integer part of u x count
// (count taken in single precision, the product in double), never past
// count - 1 even for u = 1.0.
[[nodiscard]] int draw_index(float u, int count);

// Draws n sites with replacement from the n-entry complete-site list into
// `replicate`, and rewrites `variable` and nvariable with the draws that hit
// a variable site (class 2), in draw order, repeats included. Returns 0.
int resample_sites(int n, const IntVector& complete, IntVector& replicate, IntVector& variable,
                   int& nvariable, const IntVector& site_class, Generator& g);

}  // namespace gadrin
