/*
 * Counts distinct haplotypes by building, for each member, the string of its codes at the sites
 * and keying a hash map on it; Hd and the standard error then follow from the integer sums of the
 * squared and cubed haplotype counts.
 */
#include "stats/haplotypes.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace gadrin {

Haplotypes haplotypes(const CharMatrix& seqs, std::span<const int> members,
                      std::span<const int> sites) {
  Haplotypes h;
  const int n = static_cast<int>(members.size());
  std::unordered_map<std::string, int> index;
  std::vector<int> counts;  // in order of first appearance
  std::string key(sites.size(), '\0');
  for (const int q : members) {
    for (std::size_t k = 0; k < sites.size(); ++k) key[k] = seqs[sites[k]][q];
    // emplace leaves an existing key's index untouched, so a repeated haplotype adds to its first
    // slot.
    const auto [it, added] = index.emplace(key, static_cast<int>(counts.size()));
    if (added) counts.push_back(0);
    ++counts[static_cast<std::size_t>(it->second)];
  }
  h.count = static_cast<int>(counts.size());
  // Sums of powers of the counts are exact integers; the frequencies'
  // sums follow from them with one division each.
  std::int64_t c2 = 0, c3 = 0;
  for (const int c : counts) {
    c2 += std::int64_t{c} * c;
    c3 += std::int64_t{c} * c * c;
  }
  const double nd = n;
  const double sum2 = static_cast<double>(c2) / (nd * nd);
  const double sum3 = static_cast<double>(c3) / (nd * nd * nd);
  // Example: counts 2 and 1, n = 3, give c2 = 5 and Hd = (9 - 5)/(3 * 2) = 2/3.
  h.diversity = static_cast<double>(std::int64_t{n} * n - c2) / (nd * (nd - 1.0));
  double v = 2.0 / (nd * (nd - 1.0)) * (2.0 * (nd - 2.0) * (sum3 - sum2 * sum2) + sum2 - sum2 * sum2);
  if (v < 0.0) v = 0.0;
  h.se = std::sqrt(v);
  return h;
}

}  // namespace gadrin
