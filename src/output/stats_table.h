// The population statistics as tab-separated values in long form, one row
// per value:
//
//   scope  population  population2  statistic  value  se  p_value
//
// scope is "population" (rows n, sites, S, theta_W, pi, tajima_D,
// haplotypes, Hd, eta, eta_s, fu_Fs, fu_li_D_star, fu_li_F_star, R2 for
// each population, named in `population`), "whole" (the same for the whole
// sample), "pair" (Fst, Kst_star, Snn, PhiST for each pair of populations in
// the report's order) or "amova": without groups SSD_among, SSD_within,
// df_among, df_within, MSD_among, MSD_within, n0, sigma2_among,
// sigma2_within, percent_among, percent_within, PhiST; with groups SSD_,
// df_, MSD_ of among_groups, among_populations_within_groups and
// within_populations, n, n_prime, n_double_prime, sigma2_ and percent_ of
// the same three, PhiCT, PhiSC, PhiST. se is given for Hd, and for Fst when
// bootstrap replicates were drawn; p_value for tajima_D (beta
// approximation), for fu_Fs, fu_li_D_star, fu_li_F_star and R2 (coalescent
// simulations) and for Fst, Kst_star, Snn and the Phi statistics
// (permutations). Cells that do not apply are empty; an undefined value is
// NA and leaves its se and p_value empty. Numbers are "%.17g". A name
// holding a quote is quoted as in the results table. docs/statistics.md
// gives every formula.
#pragma once

#include <cstdio>
#include <vector>

#include "gadrin/gadrin.h"

#include "input/alignment.h"
#include "stats/statistics.h"

namespace gadrin {

// The rows of the file, in its order, as plain values.
[[nodiscard]] std::vector<StatisticRow> statistic_rows(const PopulationTable& pops,
                                                       const PopulationStatistics& stats);

// Writes the file. Returns 0.
int write_stats_table(std::FILE* out, const PopulationTable& pops, const PopulationStatistics& stats);

// Writes the header line and `rows` in the file's layout (a genome's
// statistics). Returns 0.
int write_statistic_rows(std::FILE* out, const std::vector<StatisticRow>& rows);

}  // namespace gadrin
