// The p-values of Fu's Fs, Fu and Li's D* and F* and R2 from coalescent
// simulations under the standard neutral model: a constant population, no
// recombination, infinitely many sites (Kingman 1982; Hudson 1990), with
// the number of segregating sites fixed to the observed one.
#pragma once

#include <cstdint>

#include "stats/frequency_tests.h"
#include "stats/permutation.h"

namespace gadrin {

// The observed sample: its size, segregating sites and the four values
// (NaN where undefined).
struct ObservedTests {
  int n = 0;
  int segregating = 0;
  double fs = 0, d_star = 0, f_star = 0, r2 = 0;
};

// p-values, NaN for a value that is undefined or when no replicate is run.
struct SimulatedPValues {
  double fs, d_star, f_star, r2;
};

// One simulated sample: a genealogy of n sequences (coalescence times
// exponential with rate k(k-1)/2 while k lineages remain, two of them
// joined uniformly at random), S mutations each placed on a branch with
// probability proportional to its length; the four statistics of the
// sequences that result, with eta = S, eta_s the mutations on branches
// above one sequence or above all but one, U_i those carried alone by (or
// missing alone from) sequence i, k the mean differences and Fs at theta = k.
//
// p-values: the fraction of `replicates` simulated samples as or more
// extreme than the observed value (ties within 1e-9 relative count):
// two-sided for D* and F* (twice the smaller tail, at most 1), the lower
// tail for Fs and R2. `fs` holds the Stirling numbers for n.
[[nodiscard]] SimulatedPValues coalescent_p_values(const ObservedTests& observed, const FuFs& fs,
                                                   int replicates, PermutationGenerator& rng);

}  // namespace gadrin
