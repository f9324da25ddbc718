/*
 * Tallies each site's called codes over the members, keeps sites with two or more, and feeds their
 * pairwise differences both into pooled totals for pi and into per-n classes for Watterson's theta
 * and Tajima's D.
 */
#include "stats/site_polymorphism.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "stats/site_estimators.h"

namespace gadrin {

SitePolymorphism site_polymorphism(const CharMatrix& seqs, std::span<const int> members,
                                   std::span<const int> sites, int code_limit) {
  constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
  SitePolymorphism p;
  p.n = static_cast<int>(members.size());
  // Codes index counts directly, so every code counted must be below code_limit.
  std::vector<std::int32_t> counts(static_cast<std::size_t>(code_limit));
  NeutralityClasses classes;
  std::int64_t diffs = 0, comparisons = 0;
  for (const int s : sites) {
    std::fill(counts.begin(), counts.end(), 0);
    const char* row = seqs[s];
    int called = 0;
    for (const int q : members) {
      const int code = static_cast<unsigned char>(row[q]);
      if (code < code_limit) {
        ++counts[static_cast<std::size_t>(code)];
        ++called;
      }
    }
    if (called < 2) continue;
    int kinds = 0;
    for (const std::int32_t c : counts) kinds += c > 0;
    // Example: codes 0, 0, 1 with one member missing give called = 3, comparisons 3 and diffs 2,
    // on a segregating site.
    const PairwiseCount w = within_site(counts);
    ++p.sites;
    p.segregating += kinds > 1;
    diffs += w.diffs;
    comparisons += w.comparisons;
    classes.add(called, w.diffs, kinds > 1);
  }
  if (p.sites == 0) {
    p.pi = p.theta_w = p.tajima_d = kUndefined;
    return p;
  }
  p.pi = static_cast<double>(diffs) / static_cast<double>(comparisons);
  // Theta is averaged over all L kept sites, segregating or not.
  p.theta_w = raw_watterson_theta(classes) / p.sites;
  p.tajima_d = tajima_d_of(classes);
  return p;
}

}  // namespace gadrin
