// The population statistics of a run (--stats), computed once from the
// alignment, the observed pair distances and differences, and the bootstrap
// sums: polymorphism and neutrality per population and for the whole
// sample (with p-values from coalescent simulations), differentiation per
// pair of populations, AMOVA over all of them (hierarchical when the
// populations are in groups), with permutation tests. Writers format what
// this returns.
#pragma once

#include <string>
#include <vector>

#include "distance/engine.h"
#include "input/alignment.h"
#include "stats/amova.h"

namespace gadrin {

// Values that do not exist are NaN (written NA); a p-value of a test that
// was not run is NaN too, and `tested` says which.
struct GroupStatistics {
  int n = 0;
  int sites = 0;        // L
  int segregating = 0;  // S
  double theta_w = 0, pi = 0;
  double tajima_d = 0, tajima_p = 0;
  int haplotypes = 0;
  double hd = 0, hd_se = 0;
  int eta = 0;    // mutations: k - 1 at a site holding k codes
  int eta_s = 0;  // singleton mutations
  double fu_fs = 0, fu_fs_p = 0;    // p-values from coalescent simulations
  double d_star = 0, d_star_p = 0;
  double f_star = 0, f_star_p = 0;
  double r2 = 0, r2_p = 0;
};

struct PairStatistics {
  int p = 0, q = 0;     // populations, p < q, counted from 0
  double fst = 0, fst_se = 0, fst_p = 0;
  double kst = 0, kst_p = 0;
  double snn = 0, snn_p = 0;
  double phi_st = 0, phi_st_p = 0;  // the two populations' AMOVA
};

struct PopulationStatistics {
  std::vector<GroupStatistics> populations;
  GroupStatistics whole;
  std::vector<PairStatistics> pairs;    // in the report's order
  bool has_amova = false;               // two populations or more, no groups
  Amova amova{};
  double phi_st_p = 0;                  // of amova's or, with groups, hierarchical's PhiST
  bool has_groups = false;              // populations in groups: the hierarchical AMOVA
  HierarchicalAmova hierarchical{};     // instead of `amova`
  double phi_sc_p = 0, phi_ct_p = 0;
  int permutations = 0;                 // 0: no permutation test
  int coalescent = 0;                   // coalescent simulations (0: none)
  bool fst_se = false;                  // standard errors from bootstrap replicates
};

struct StatisticsInput {
  const SequenceData& alignment;      // coded
  const PopulationTable& populations;  // runs of consecutive sequences that do not overlap
  const DistanceSummary& observed;  // with every pair's distance and differences
  const DoubleMatrix* fst_sums;     // with replicates: each pair's Fst summed over them
  int replicates;                   // B (0: no standard errors)
  int code_limit;                   // codes below it are data
  bool pairwise;                    // sites used: per group, those where all its members have data
  int permutations;
  int seed;
  int coalescent = 0;  // simulated samples per neutrality test
};

// Whether two populations share a sequence; the statistics need them apart.
[[nodiscard]] bool populations_overlap(const PopulationTable& pops);

// Room for the Fst of every pair over the replicates, all zero.
[[nodiscard]] DoubleMatrix make_fst_sums(int npop);

// Adds one replicate's Fst of every pair of populations (sums above the
// diagonal, squares below) to `fst_sums`; an undefined Fst makes the sums
// NaN, and so the standard error.
void add_replicate_fst(DoubleMatrix& fst_sums, int npop, const DistanceSummary& replicate);

// The bootstrap standard error of pair (p, q)'s Fst, p < q, from B > 0
// replicates' sums.
[[nodiscard]] double fst_standard_error(const DoubleMatrix& fst_sums, int p, int q, int B);

[[nodiscard]] PopulationStatistics population_statistics(const StatisticsInput& in);

}  // namespace gadrin
