// Standard errors from blocks of the genome. Sites along a chromosome are
// linked, so the resampling unit is a block of consecutive sites: every
// statistic is a function of components (numbers of differences and of
// comparisons, Fst's a, b and c, counts of segregating sites, ...) summed
// over sites, and a block contributes its own sums. An estimate, a
// replicate's and a delete-one estimate are the same function of different
// sums over blocks.
//
// The delete-one-block jackknife weighted by block size is that of Busing,
// Meijering and van der Leeden (1999), as ADMIXTOOLS applies it: with g
// blocks, m_j sites used in block j, n = sum m_j, h_j = n / m_j and
// theta_(j) the estimate without block j,
//   theta_J = g theta - sum_j (1 - m_j / n) theta_(j)
//   var     = (1/g) sum_j (h_j theta - (h_j - 1) theta_(j) - theta_J)^2 / (h_j - 1).
// The block bootstrap draws g blocks with replacement per replicate, with
// the program's generator seeded as the site bootstrap is, and takes the
// standard error of the replicate estimates as the site bootstrap does.
#pragma once

#include <functional>
#include <vector>

namespace gadrin {

// The components of every block, block after block, and the sites each
// block used (its weight in the jackknife).
struct BlockTable {
  int components = 0;
  std::vector<double> values;  // blocks x components
  std::vector<double> sites;   // per block, m_j

  [[nodiscard]] int blocks() const { return static_cast<int>(sites.size()); }
  [[nodiscard]] const double* block(int j) const {
    return values.data() + static_cast<std::ptrdiff_t>(j) * components;
  }
  // Appends a block: `components` values from `sums`. A block that used no
  // site holds no data and is left out.
  void add(const double* sums, double used_sites);
};

// Turns summed components (`components` values) into `statistics` values.
// A statistic that is undefined is NaN.
using BlockEstimator = std::function<void(const double* sums, double* statistics)>;

// The components summed over every block.
[[nodiscard]] std::vector<double> block_totals(const BlockTable& table);

// The jackknife standard error of each statistic (NaN where the estimate or
// any delete-one estimate is undefined, or a block holds every site). Needs
// two blocks or more.
[[nodiscard]] std::vector<double> jackknife_errors(const BlockTable& table, int statistics,
                                                   const BlockEstimator& estimate);

// Draws `replicates` resamplings of the blocks (the first at the generator
// seeded from `seed` after its discarded draw) and hands each replicate's
// statistics to `take`, in order; returns the standard error of each
// statistic over the replicates (as the site bootstrap forms it; NaN for an
// undefined replicate value or a single replicate). Needs two blocks or
// more. The same seed gives the same replicates whatever else runs.
[[nodiscard]] std::vector<double> block_bootstrap_errors(
    const BlockTable& table, int statistics, const BlockEstimator& estimate, int replicates,
    int seed, const std::function<void(const double* statistics)>& take = {});

}  // namespace gadrin
