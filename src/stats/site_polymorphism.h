// Polymorphism of a group of sequences with missing data, site by site:
// each site counted over the members that have data there, with the
// per-site estimators of stats/site_estimators.h (pi as differences over
// comparisons, Watterson's theta and Tajima's D with each site's number of
// called sequences, after Bailey, Stevison and Samuk 2025). With no data
// missing the values are those of Watterson 1975, Nei and Li 1979 and
// Tajima 1989 over the complete sites.
#pragma once

#include <cstdint>
#include <span>

#include "storage/storage.h"

namespace gadrin {

struct SitePolymorphism {
  int n = 0;            // members
  int sites = 0;        // L: sites where two members or more have data
  int segregating = 0;  // S: of those, sites holding two codes or more
  double pi = 0;        // differences over comparisons, summed over the L sites
  double theta_w = 0;   // Σ over the segregating sites of 1/a1(n_s), over L
  double tajima_d = 0;  // (Σ pi_s - Σ 1/a1(n_s)) / sqrt(Σ_n e1(n) S_n + e2(n) S_n (S_n - 1))
};

// The codes of `members` at `sites`; codes below `code_limit` are data.
// Values without data are NaN: pi and theta without a site, D without a
// segregating site or with a deviation that is not positive.
[[nodiscard]] SitePolymorphism site_polymorphism(const CharMatrix& seqs, std::span<const int> members,
                                                 std::span<const int> sites, int code_limit);

}  // namespace gadrin
