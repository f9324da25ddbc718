/*
 * Turns per-block component sums into standard errors in two ways: a delete-one-block jackknife
 * weighted by block size, and a block bootstrap. Both call the caller's estimator on summed
 * components: the full totals, the totals minus one block, or a resampled count-weighted sum. The
 * same function therefore yields the estimate, each delete-one estimate and each replicate. The
 * bootstrap draws block indices with the program's generator, seeded and started as the site
 * bootstrap's is.
 */
#include "bootstrap/blocks.h"

#include <cmath>
#include <limits>

#include "bootstrap/random.h"
#include "bootstrap/running_sums.h"

namespace gadrin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void BlockTable::add(const double* sums, double used_sites) {
  // The negated comparison also drops a NaN count, so only blocks with a positive site count ever
  // enter the table.
  if (!(used_sites > 0)) return;
  // Blocks stay contiguous, block j at offset j x components, which is what block(j) assumes.
  values.insert(values.end(), sums, sums + components);
  sites.push_back(used_sites);
}

std::vector<double> block_totals(const BlockTable& table) {
  std::vector<double> totals(static_cast<std::size_t>(table.components), 0.0);
  for (int j = 0; j < table.blocks(); ++j) {
    const double* b = table.block(j);
    for (int c = 0; c < table.components; ++c) totals[static_cast<std::size_t>(c)] += b[c];
  }
  return totals;
}

std::vector<double> jackknife_errors(const BlockTable& table, int statistics,
                                     const BlockEstimator& estimate) {
  const int g = table.blocks();
  const auto ns = static_cast<std::size_t>(statistics);
  const std::vector<double> totals = block_totals(table);
  // `without` holds g rows of `statistics` values; row j is the estimate with block j left out.
  std::vector<double> theta(ns), without(ns * static_cast<std::size_t>(g));
  estimate(totals.data(), theta.data());
  double n = 0;
  for (int j = 0; j < g; ++j) n += table.sites[static_cast<std::size_t>(j)];
  std::vector<double> rest(totals.size());
  for (int j = 0; j < g; ++j) {
    const double* b = table.block(j);
    // Each delete-one sum is the totals minus the block, one pass over the components instead of
    // re-summing the other g - 1 blocks.
    for (std::size_t c = 0; c < rest.size(); ++c) rest[c] = totals[c] - b[c];
    estimate(rest.data(), &without[static_cast<std::size_t>(j) * ns]);
  }
  std::vector<double> errors(ns, kNaN);
  for (std::size_t s = 0; s < ns; ++s) {
    // Example: two blocks of 50 sites each (n = 100) give theta_J = 2 theta - 0.5 theta_(0) - 0.5
    // theta_(1).
    double theta_j = g * theta[s];
    for (int j = 0; j < g; ++j)
      theta_j -= (1 - table.sites[static_cast<std::size_t>(j)] / n) *
                 without[static_cast<std::size_t>(j) * ns + s];
    double sum = 0;
    for (int j = 0; j < g; ++j) {
      // With m = (50, 50), h = 2, so the pseudo-value is 2 theta - theta_(j) and the divisor h - 1
      // is 1. A block holding every site makes h - 1 zero; that infinite or NaN term is caught
      // below.
      const double h = n / table.sites[static_cast<std::size_t>(j)];
      const double pseudo = h * theta[s] - (h - 1) * without[static_cast<std::size_t>(j) * ns + s];
      const double d = pseudo - theta_j;
      sum += d * d / (h - 1);
    }
    // With no blocks this is 0/0, so the isfinite test below turns it into NaN.
    const double variance = sum / g;
    errors[s] = std::isfinite(variance) ? std::sqrt(variance) : kNaN;
  }
  return errors;
}

std::vector<double> block_bootstrap_errors(const BlockTable& table, int statistics,
                                           const BlockEstimator& estimate, int replicates,
                                           int seed,
                                           const std::function<void(const double*)>& take) {
  const int g = table.blocks();
  const auto ns = static_cast<std::size_t>(statistics);
  Generator generator = generator_for_seed(seed);
  (void)ran1(generator);
  std::vector<double> sums(static_cast<std::size_t>(table.components));
  std::vector<double> values(ns), total(ns, 0.0), squares(ns, 0.0);
  std::vector<int> times(static_cast<std::size_t>(g));
  for (int r = 0; r < replicates; ++r) {
    // Each block counted as often as it was drawn, the sums in block order
    // so that they do not depend on the order of the draws.
    std::fill(times.begin(), times.end(), 0);
    // Every replicate takes exactly g draws, so replicate r always starts at the same generator
    // position for a given seed.
    for (int k = 0; k < g; ++k) ++times[static_cast<std::size_t>(draw_index(ran1(generator), g))];
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int j = 0; j < g; ++j) {
      const int t = times[static_cast<std::size_t>(j)];
      if (t == 0) continue;
      const double* b = table.block(j);
      // Multiplying by the draw count equals adding the block that many times.
      for (std::size_t c = 0; c < sums.size(); ++c) sums[c] += t * b[c];
    }
    estimate(sums.data(), values.data());
    for (std::size_t s = 0; s < ns; ++s) {
      total[s] += values[s];
      squares[s] += values[s] * values[s];
    }
    // `values` is overwritten by the next replicate, so `take` must copy anything it keeps.
    if (take) take(values.data());
  }
  std::vector<double> errors(ns, kNaN);
  // With no replicates every error stays NaN.
  if (replicates > 0)
    for (std::size_t s = 0; s < ns; ++s)
      errors[s] = standard_error(bootstrap_stat(total[s], squares[s], replicates).variance);
  return errors;
}

}  // namespace gadrin
