// Polymorphism within a group of sequences and the neutrality test built on
// it: segregating sites, Watterson's theta (Watterson 1975), nucleotide
// diversity as the mean number of differences per site (Nei and Li 1979),
// and Tajima's D with its p-value from the beta distribution of D under
// neutrality (Tajima 1989).
#pragma once

#include <cstdint>
#include <span>

#include "storage/storage.h"

namespace gadrin {

// A group's sequences over the sites it uses.
struct Polymorphism {
  int n = 0;                       // sequences
  int sites = 0;                   // L
  int segregating = 0;             // S: sites holding more than one code
  double mean_differences = 0.0;   // k: differences per pair of sequences, over the L sites
};

// The codes of `members` at `sites` (every code there is data). k is the
// number of differing pairs summed over the sites (an exact integer) over
// n(n-1)/2.
[[nodiscard]] Polymorphism polymorphism(const CharMatrix& seqs, std::span<const int> members,
                                        std::span<const int> sites);

// The states of one site among a group's sequences: how many carry each
// character, how many states there are, the pairs that agree and the
// states carried once.
struct SiteTally {
  int counts[256];
  int kinds = 0;
  std::int64_t same = 0;
  int singletons = 0;
};

// Tallies row[q] for q in `members` into `t` (every field set afresh).
void tally_site(const char* row, std::span<const int> members, SiteTally& t);

// a1 = sum of 1/i and a2 = sum of 1/i^2 for i = 1..n-1.
[[nodiscard]] double harmonic_a1(int n);
[[nodiscard]] double harmonic_a2(int n);

// S / (a1 L); NaN without sites or for n < 2.
[[nodiscard]] double watterson_theta(const Polymorphism& p);

// k / L; NaN without sites.
[[nodiscard]] double nucleotide_diversity(const Polymorphism& p);

// D = (k - S/a1) / sqrt(e1 S + e2 S (S - 1)); NaN for n < 4 or S = 0.
[[nodiscard]] double tajima_d(const Polymorphism& p);

// The two-sided p-value of D for n sequences: x = (D - Dmin)/(Dmax - Dmin)
// follows the beta distribution of shapes beta and alpha (Tajima 1989, with
// Dmin, Dmax from e2 alone), F = I_x(beta, alpha), p = 2 min(F, 1 - F).
// NaN when D is. The regularised incomplete beta is Boost.Math's ibeta.
[[nodiscard]] double tajima_d_p_value(double D, int n);

}  // namespace gadrin
