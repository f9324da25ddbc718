#include "bootstrap/random.h"

#include <cstdint>
#include <cstdio>

#include "base/fatal.h"

namespace gadrin {
namespace {

constexpr int kM1 = 259200, kA1 = 7141, kC1 = 54773;
constexpr int kM2 = 134456, kA2 = 8121, kC2 = 28411;
constexpr int kM3 = 243000, kA3 = 4561, kC3 = 51349;
constexpr int kTableSize = 97;
constexpr double kScale2 = 1.0 / kM2;
constexpr double kScale1 = 1.0 / kM1;

// Every product below stays under 2^31 (7141 x 259199 is the largest), and
// `%` truncates, so a negative state stays negative until an advance brings
// it back.
void advance1(Generator& g) { g.s1 = (kA1 * g.s1 + kC1) % kM1; }
void advance2(Generator& g) { g.s2 = (kA2 * g.s2 + kC2) % kM2; }
void advance3(Generator& g) { g.s3 = (kA3 * g.s3 + kC3) % kM3; }
float state_value(const Generator& g) {
  return static_cast<float>((g.s1 + g.s2 * kScale2) * kScale1);
}

void seed(Generator& g) {
  g.seeded = true;
  // The difference is taken in 64 bits so that extreme control words do not
  // overflow; the remainder then fits, and equals the 32-bit result wherever
  // that one is defined.
  g.s1 = static_cast<std::int32_t>((std::int64_t{kC1} - g.rng_state) % kM1);
  advance1(g);
  g.s2 = g.s1 % kM2;
  advance1(g);
  g.s3 = g.s1 % kM3;
  for (int e = 1; e <= kTableSize; ++e) {
    advance1(g);
    advance2(g);
    g.table[e] = state_value(g);
  }
  g.rng_state = 1;
}

}  // namespace

float ran1(Generator& g) {
  if (g.rng_state < 0 || !g.seeded) seed(g);
  ++g.draws;
  advance1(g);
  advance2(g);
  advance3(g);
  const int e = 1 + (kTableSize * g.s3) / kM3;
  if (e > kTableSize || e < 1) fatal(stdout, "ran1(): j = %d \n", e);
  const float result = g.table[e];
  g.table[e] = state_value(g);
  return result;
}

void advance_to(Generator& g, std::uint64_t position) {
  while (g.draws < position) (void)ran1(g);
}

// The count goes through single precision, as the site count of a replicate
// does. The tie-candidate count of a replicate tree (at most n(n-1)/2 pairs)
// goes through the same conversion, which is exact up to 2^24 candidates,
// i.e. for up to 5793 populations; beyond that it only shifts which
// candidate a draw lands on by a rounding, never the index range. A draw of
// exactly 1.0 is clamped to the last entry; so is a negative draw (possible
// only with a state gone negative) to the first.
int draw_index(float u, int count) {
  const int k = static_cast<int>(static_cast<double>(u) *
                                 static_cast<double>(static_cast<float>(count)));
  if (k >= count) return count - 1;
  if (k < 0) return 0;
  return k;
}

int resample_sites(int n, const IntVector& complete, IntVector& replicate, IntVector& variable,
                   int& nvariable, const IntVector& site_class, Generator& g) {
  nvariable = 0;
  for (int t = 0; t < n; ++t) {
    const int site = complete[draw_index(ran1(g), n)];
    replicate[t] = site;
    if (site_class[site] == 2) variable[nvariable++] = site;
  }
  return 0;
}

}  // namespace gadrin
