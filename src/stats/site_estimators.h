// Diversity, divergence, differentiation and neutrality from allele counts
// at single sites, with missing data: each site is counted over the alleles
// that were called there, and a window (a block, a genome) is a sum of its
// sites' terms. The per-site rules are those of Korunes and Samuk 2021 (pi,
// dxy: differences and comparisons among called alleles), Weir and
// Cockerham 1984 (Fst from variance components a, b, c), Hudson, Slatkin
// and Maddison 1992 as written by Bhatia et al. 2013 (Fst as a ratio of
// averages) and Bailey, Stevison and Samuk 2025 (Watterson's theta and
// Tajima's D with a per-site number of called alleles, after Watterson 1975
// and Tajima 1989).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gadrin {

// Differences and comparisons among pairs of called alleles at one site.
struct PairwiseCount {
  std::int64_t diffs = 0;
  std::int64_t comparisons = 0;
};

// Within one population: `counts` holds the number of called copies of
// each allele. comparisons = C(n, 2) with n = sum of counts, diffs =
// comparisons - sum of C(c, 2).
[[nodiscard]] PairwiseCount within_site(std::span<const std::int32_t> counts);

// Between two populations (counts of the same alleles, same length):
// comparisons = n1 n2, diffs = n1 n2 - sum of c1 c2.
[[nodiscard]] PairwiseCount between_site(std::span<const std::int32_t> counts1,
                                         std::span<const std::int32_t> counts2);

// Hudson's Fst terms of one site from the two populations' allele counts:
// numerator = dxy - (pi1 + pi2)/2, denominator = dxy, each the mean number
// of differences per pair of called alleles. NaN where a population has
// fewer than two called alleles or a population none.
struct HudsonTerms {
  double numerator = 0;
  double denominator = 0;
};
[[nodiscard]] HudsonTerms hudson_site(std::span<const std::int32_t> counts1,
                                      std::span<const std::int32_t> counts2);

// One population's diploid genotypes at a site, those with both alleles
// called: their number, the copies of each allele among them, and per
// allele the heterozygotes that carry it once.
struct DiploidCounts {
  std::int32_t individuals = 0;
  std::span<const std::int32_t> copies;        // per allele
  std::span<const std::int32_t> heterozygotes;  // per allele
};

// Weir and Cockerham's components of one site over r = 2 populations,
// each summed over the site's alleles u (n_i individuals, p_i the
// frequency of u, h_i the share of heterozygotes for u):
//   n̄ = Σn_i/r, n_c = (r n̄ - Σn_i²/(r n̄))/(r - 1), p̄ = Σn_i p_i/(r n̄),
//   s² = Σn_i (p_i - p̄)²/((r - 1) n̄), h̄ = Σn_i h_i/(r n̄),
//   a = n̄/n_c [s² - (p̄(1 - p̄) - (r - 1)s²/r - h̄/4)/(n̄ - 1)],
//   b = n̄/(n̄ - 1) [p̄(1 - p̄) - (r - 1)s²/r - (2n̄ - 1)h̄/(4n̄)],
//   c = h̄/2.
// An allele's term that is not a number (n̄ <= 1, no individuals) is left
// out of its own sum; a sum with no term left is NaN.
struct WcTerms {
  double a = 0, b = 0, c = 0;
};
[[nodiscard]] WcTerms wc_site(const DiploidCounts& population1, const DiploidCounts& population2);

// a1(n) = sum of 1/i for i = 1..n-1, and Tajima's e1(n), e2(n) (Tajima
// 1989, equations 3-9 with n the number of called alleles).
[[nodiscard]] double a1_of(int n);
[[nodiscard]] double tajima_e1(int n);
[[nodiscard]] double tajima_e2(int n);

// The terms of Watterson's theta and Tajima's D for one population over a
// set of sites, kept by the number n of alleles called at each site so
// that sums stay exact integers: segregating[n] counts the sites with n
// called alleles and two alleles or more among them, diffs[n] the summed
// differences of the sites with n called alleles.
struct NeutralityClasses {
  std::vector<std::int64_t> segregating;  // by n
  std::vector<std::int64_t> diffs;        // by n

  // Adds one site with n called alleles, `diffs` differences among them,
  // segregating or not.
  void add(int n, std::int64_t diffs, bool segregating);
  void add(const NeutralityClasses& other);
  void clear();
};

// raw_watterson_theta = Σ_n S_n / a1(n) (Σ over the segregating sites of
// 1/a1 of their called alleles).
[[nodiscard]] double raw_watterson_theta(const NeutralityClasses& c);
// raw_pi = Σ_n diffs_n / C(n, 2) (Σ over sites of their mean pairwise
// differences).
[[nodiscard]] double raw_pi(const NeutralityClasses& c);
// The standard deviation of pi - theta: sqrt(Σ_n e1(n) S_n + e2(n) S_n (S_n - 1)).
[[nodiscard]] double tajima_stdev(const NeutralityClasses& c);
// Segregating sites, Σ_n S_n.
[[nodiscard]] std::int64_t segregating_sites(const NeutralityClasses& c);

// Tajima's D = (raw_pi - raw_theta) / stdev; NaN without a segregating site
// or when the deviation is not positive.
[[nodiscard]] double tajima_d_of(const NeutralityClasses& c);

}  // namespace gadrin
