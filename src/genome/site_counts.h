// One site's genotypes as counts per population: what the readers (a VCF,
// a BCF, an alignment's columns) hand to the windows, and all that the
// estimators of stats/site_estimators.h read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gadrin {

// How the record of a site lists its alleles.
enum class SiteKind {
  invariant,    // ALT '.': one allele
  biallelic,    // a one-character REF and one one-character ALT
  multiallelic  // a one-character REF and two one-character ALTs or more
};

struct SiteCounts {
  SiteKind kind = SiteKind::invariant;
  int alleles = 0;  // listed alleles: REF and the ALTs
  int npop = 0;
  // Called copies of each allele: [p * alleles + u].
  std::vector<std::int32_t> called;
  // Allele slots of the population's genotypes, called or not: a genotype
  // of k alleles has k slots, a lone '.' as many as the record's largest
  // genotype among the samples read (at least 1).
  std::vector<std::int32_t> slots;
  // Diploid genotypes with both alleles called: their number per
  // population, the copies of each allele among them and the heterozygotes
  // that carry each allele ([p * alleles + u]).
  std::vector<std::int32_t> diploid;
  std::vector<std::int32_t> diploid_copies;
  std::vector<std::int32_t> heterozygotes;
  // Genotypes read that are not diploid with both alleles called, nor
  // wholly missing (haploid, polyploid or half-called).
  std::int64_t other_genotypes = 0;

  [[nodiscard]] std::span<const std::int32_t> counts(int p) const {
    return {called.data() + static_cast<std::size_t>(p) * alleles, static_cast<std::size_t>(alleles)};
  }
};

// Fills a SiteCounts genotype by genotype.
class GenotypeCounter {
 public:
  explicit GenotypeCounter(int npop) : npop_(npop), lone_(static_cast<std::size_t>(npop), 0) {}

  // Starts a site of `alleles` listed alleles.
  void begin(SiteCounts& site, SiteKind kind, int alleles) {
    site.kind = kind;
    site.alleles = alleles;
    site.npop = npop_;
    const std::size_t cells = static_cast<std::size_t>(npop_) * static_cast<std::size_t>(alleles);
    site.called.assign(cells, 0);
    site.slots.assign(static_cast<std::size_t>(npop_), 0);
    site.diploid.assign(static_cast<std::size_t>(npop_), 0);
    site.diploid_copies.assign(cells, 0);
    site.heterozygotes.assign(cells, 0);
    site.other_genotypes = 0;
    lone_.assign(static_cast<std::size_t>(npop_), 0);
    widest_ = 0;
  }

  // One genotype of population p: `ploidy` allele indices, -1 for a
  // missing allele; every index is below the site's number of alleles.
  void add(SiteCounts& site, int p, const int* allele, int ploidy) {
    const std::size_t row = static_cast<std::size_t>(p) * static_cast<std::size_t>(site.alleles);
    site.slots[static_cast<std::size_t>(p)] += ploidy;
    if (ploidy > widest_) widest_ = ploidy;
    int called = 0;
    for (int k = 0; k < ploidy; ++k)
      if (allele[k] >= 0) {
        ++site.called[row + static_cast<std::size_t>(allele[k])];
        ++called;
      }
    if (ploidy == 2 && called == 2) {
      ++site.diploid[static_cast<std::size_t>(p)];
      ++site.diploid_copies[row + static_cast<std::size_t>(allele[0])];
      ++site.diploid_copies[row + static_cast<std::size_t>(allele[1])];
      if (allele[0] != allele[1]) {
        ++site.heterozygotes[row + static_cast<std::size_t>(allele[0])];
        ++site.heterozygotes[row + static_cast<std::size_t>(allele[1])];
      }
    } else if (called > 0) {
      ++site.other_genotypes;
    }
  }

  // `n` diploid genotypes a0/a1 of population p, both alleles called: the
  // same as `n` calls of add() with them, in one step.
  void add_diploid(SiteCounts& site, int p, int a0, int a1, std::int32_t n) {
    const std::size_t row = static_cast<std::size_t>(p) * static_cast<std::size_t>(site.alleles);
    const std::size_t u = row + static_cast<std::size_t>(a0), v = row + static_cast<std::size_t>(a1);
    site.slots[static_cast<std::size_t>(p)] += 2 * n;
    if (widest_ < 2) widest_ = 2;
    site.called[u] += n;
    site.called[v] += n;
    site.diploid[static_cast<std::size_t>(p)] += n;
    site.diploid_copies[u] += n;
    site.diploid_copies[v] += n;
    if (a0 != a1) {
      site.heterozygotes[u] += n;
      site.heterozygotes[v] += n;
    }
  }

  // `n` diploid genotypes of population p with both alleles missing.
  void add_missing_diploid(SiteCounts& site, int p, std::int32_t n) {
    site.slots[static_cast<std::size_t>(p)] += 2 * n;
    if (widest_ < 2) widest_ = 2;
  }

  // A genotype written as a lone '.': its slots are known at the end.
  void add_lone_missing(int p) { ++lone_[static_cast<std::size_t>(p)]; }

  // Ends the site: the lone '.' take the slots of the widest genotype.
  void finish(SiteCounts& site) const {
    const int width = widest_ > 0 ? widest_ : 1;
    for (int p = 0; p < npop_; ++p)
      site.slots[static_cast<std::size_t>(p)] += lone_[static_cast<std::size_t>(p)] * width;
  }

 private:
  int npop_;
  std::vector<std::int32_t> lone_;
  int widest_ = 0;
};

}  // namespace gadrin
