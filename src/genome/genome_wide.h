// The genome-wide picture of a VCF or BCF file: every statistic from the
// components summed over the genome, its standard error from blocks of the
// genome (the block bootstrap, or the weighted delete-one-block jackknife of
// bootstrap/blocks.h), and the neighbour-joining tree of the populations
// with its support from the bootstrap's replicate trees.
//
// A block is a window of `block` bases laid from position 1 of each
// chromosome: blocks never span two chromosomes, and a chromosome shorter
// than a block is one block. A block keeps only its summed components (the
// window counts of genome/windows.h), never its sites, so memory grows with
// the number of blocks and not with the genome. Blocks without a site used
// are left out.
//
// The statistics, from the summed components, as the window files form them:
//   pi  = Σ diffs / Σ comparisons (each population, and the pooled sample)
//   dxy = Σ diffs / Σ comparisons, da = dxy - (pi1 + pi2) / 2
//   theta_W = Σ_n S_n / a1(n) over Σ sites with data; Tajima's D from the
//            summed counts of segregating sites and differences by number
//            of called alleles (stats/site_estimators.h)
//   Fst = Σa / (Σa + Σb + Σc) (Weir and Cockerham) or Σ numerator /
//         Σ denominator (Hudson), as WindowOptions::fst says.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/blocks.h"
#include "bootstrap/bootstrap.h"
#include "distance/engine.h"
#include "bootstrap/running_sums.h"
#include "gadrin/gadrin.h"
#include "gadrin/genome.h"
#include "genome/vcf_reader.h"
#include "genome/windows.h"
#include "input/alignment.h"
#include "output/window_files.h"

namespace gadrin {

class StretchReading;

enum class Resampling { none, bootstrap, jackknife };

inline constexpr std::int64_t kDefaultBlock = 1000000;

struct GenomeRequest {
  // The regions, site list, multiallelic switch, Fst estimator and threads;
  // with `window_sink`, the plan of the windows handed to it.
  WindowOptions windows;
  WindowSink window_sink;  // empty: no windows besides the blocks
  // Called once the map is read, before the sites: the layout of the
  // windows' tables (their populations).
  std::function<void(const WindowLayout&)> started;
  std::int64_t block = kDefaultBlock;
  Resampling resampling = Resampling::none;
  int replicates = 0;  // of the block bootstrap
  int seed = 0;
  bool use_dxy = false;    // the tree from dxy instead of da
  bool allow_neg = false;  // negative values enter the tree as they are
  // Other processes that read stretches of an indexed file (gadrin-mpi);
  // null: this process reads it all.
  StretchReading* others = nullptr;
};

// What was read, for the summary of the reading.
struct GenomeReading {
  std::string format;  // "VCF", "bgzipped VCF", "BCF" ...
  std::int64_t samples_in_file = 0;
  std::int64_t samples_left_out = 0;
  std::int64_t sites_used = 0;
  std::int64_t sites_without_calls = 0;  // used, but no allele called in any sample
  SkippedRecords skipped;
  std::int64_t chromosomes = 0;
  std::int64_t windows = 0;  // handed to the window sink
};

// The statistics in the order the estimates hold them.
struct GenomeStatistics {
  int npop = 0;
  [[nodiscard]] int npairs() const { return npop * (npop - 1) / 2; }
  [[nodiscard]] int pi(int p) const { return 3 * p; }
  [[nodiscard]] int theta(int p) const { return 3 * p + 1; }
  [[nodiscard]] int tajima(int p) const { return 3 * p + 2; }
  [[nodiscard]] int dxy(int k) const { return 3 * npop + 3 * k; }
  [[nodiscard]] int da(int k) const { return 3 * npop + 3 * k + 1; }
  [[nodiscard]] int fst(int k) const { return 3 * npop + 3 * k + 2; }
  [[nodiscard]] int whole_pi() const { return 3 * npop + 3 * npairs(); }
  [[nodiscard]] int whole_theta() const { return whole_pi() + 1; }
  [[nodiscard]] int whole_tajima() const { return whole_pi() + 2; }
  [[nodiscard]] int count() const { return whole_pi() + 3; }
};

struct GenomeWide {
  WindowLayout layout;       // the populations, in the map's order; the Fst estimator
  std::vector<int> members;  // samples of each population
  GenomeReading reading;
  WindowCounts total;        // the components summed over every site used
  std::int64_t block = 0;    // bases per block
  int blocks = 0;            // blocks with a site used
  Resampling resampling = Resampling::none;
  int replicates = 0;
  int seed = 0;
  GenomeStatistics index;
  std::vector<double> values;  // index.count() statistics; NaN where undefined
  std::vector<double> errors;  // their standard errors; NaN without resampling
  // The tree of three populations or more: its input, the tree, its
  // partitions and the support of each internal branch among the
  // bootstrap's replicate trees.
  std::optional<RunTrees> trees;
  int support_replicates = 0;  // replicate trees the support counts are out of
};

// Reads `vcf` with the sample map `popmap`, sums the blocks, forms every
// statistic, its standard error and the tree. Warnings (samples the map
// leaves out, no invariant site) are added to `warnings`. Throws Error on
// bad input and when resampling is asked with fewer than two blocks.
[[nodiscard]] GenomeWide genome_wide(const std::string& vcf, const std::string& popmap,
                                     const GenomeRequest& request, std::vector<std::string>& warnings);

// The results in the structs of the alignment's writers: a population
// table (populations as runs of the samples in the map's order), the
// observed summary (pi within, dxy below and da above the diagonal, the
// pooled sample's pi as the whole-sample diversity; sites with data as the
// sites compared) and the standard errors.
[[nodiscard]] PopulationTable genome_population_table(const GenomeWide& g);
[[nodiscard]] DistanceSummary genome_summary(const GenomeWide& g);
[[nodiscard]] Summary genome_errors(const GenomeWide& g);

// The --stats rows: per population and for the pooled sample n, sites, S,
// theta_W, pi and tajima_D (the last three with their standard errors when
// resampled), per pair Fst.
[[nodiscard]] std::vector<StatisticRow> genome_statistic_rows(const GenomeWide& g);

}  // namespace gadrin
