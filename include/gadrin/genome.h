// Diversity and divergence in windows along a genome, from a VCF or BCF
// file of all sites (invariant ones included) and a map of its samples to
// populations, or from an alignment and its populations.
//
//   gadrin::WindowOptions o;
//   o.window = 10000;
//   o.stats = {"pi", "dxy", "fst"};
//   gadrin::WindowTables t = gadrin::windows("calls.vcf.gz", "samples.tsv", o);
//   const gadrin::Table& pi = t.at("pi");   // pi.column("avg_pi").reals ...
//
// The tables hold exactly the rows and columns of the files that
// `gadrin --windows-out=PREFIX` writes (PREFIX_pi.txt, ...), as plain
// data. Failures throw gadrin::Error with the program's message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gadrin/error.h"
#include "gadrin/types.h"

namespace gadrin {

class Alignment;
class Populations;

enum class FstEstimator { wc, hudson };

struct WindowOptions {
  // Fixed windows of `window` bases every `step` bases (0: step = window)
  // from position 1 of each chromosome; or, when `bed` names a file, its
  // intervals (0-based, half-open) instead.
  std::int64_t window = 10000;
  std::int64_t step = 0;
  std::string bed;
  // CHR or CHR:START-END (1-based, inclusive), read through the index;
  // empty: the whole file.
  std::vector<std::string> regions;
  // A file of CHROM<TAB>POS lines: only the sites it lists are used.
  std::string sites;
  // Which tables: pi, dxy, da, fst, watterson_theta, tajima_d.
  std::vector<std::string> stats = {"pi", "dxy", "fst"};
  FstEstimator fst = FstEstimator::wc;
  bool fst_components = false;  // the summed components as columns of the fst table
  bool multiallelic = false;    // use multiallelic SNPs
  int threads = 1;              // decompression threads; the results are the same
};

// One column of a table: text, whole numbers, or reals (NaN where the
// statistic has no data, written NA).
struct Column {
  enum class Type { text, integer, real };
  std::string name;
  Type type = Type::text;
  std::vector<std::string> text;
  std::vector<std::int64_t> integers;
  std::vector<double> reals;

  [[nodiscard]] std::size_t size() const;
};

struct Table {
  std::string name;  // pi, dxy, da, fst, watterson_theta, tajima_d
  std::vector<Column> columns;

  [[nodiscard]] std::size_t rows() const { return columns.empty() ? 0 : columns.front().size(); }
  // The column of that name; throws Error when there is none.
  [[nodiscard]] const Column& column(const std::string& name) const;
};

struct WindowTables {
  std::vector<Table> tables;  // in the order of WindowOptions::stats's canonical order
  // Warnings of the reading (samples left out, no invariant site), one line each.
  std::vector<std::string> warnings;

  // The table of that name; throws Error when it was not asked for.
  [[nodiscard]] const Table& at(const std::string& name) const;
};

// Reads the VCF or BCF file `vcf` (bgzipped or not), keeps the samples that
// the map `popmap` (sample<TAB>population per line) names, and returns the
// window tables.
[[nodiscard]] WindowTables windows(const std::string& vcf, const std::string& popmap,
                                   const WindowOptions& options = {});

struct AnalysisResult;  // gadrin/gadrin.h

// The genome-wide analysis of a VCF or BCF file: what analyse() gives for
// an alignment, from the components summed over the genome, with standard
// errors and tree support from blocks of it.
struct GenomeOptions {
  // The regions, site list, multiallelic SNPs, Fst estimator and
  // decompression threads; the window plan is not used.
  WindowOptions windows;
  // Blocks of `block` bases from position 1 of each chromosome (a block
  // never spans two chromosomes; a shorter chromosome is one block).
  std::int64_t block = 1000000;
  int replicates = 0;      // block bootstrap replicates (0: none)
  int seed = 0;            // of the block bootstrap, as the site bootstrap's
  bool jackknife = false;  // the weighted delete-one-block jackknife instead
  TreeFrom tree_from = TreeFrom::da;
  bool keep_negative = false;  // negative distances enter the tree as they are
};

// Reads `vcf` with the sample map `popmap` and returns, as analyse() does,
// each population's pi (diversity) and each pair's dxy and da with their
// standard errors (NaN without resampling), the pooled sample's pi, the
// tree of the populations with its bootstrap support, and the --stats rows
// (n, sites, S, theta_W, pi, tajima_D per population and for the whole
// sample, Fst per pair). `sites` holds the sites used (min = max = mean =
// nsite). Resampling with fewer than two blocks of data throws Error.
// Declared here, AnalysisResult is complete in gadrin/gadrin.h.
[[nodiscard]] AnalysisResult genome(const std::string& vcf, const std::string& popmap,
                                    const GenomeOptions& options = {});

// The same along an alignment: positions are its columns, the chromosome
// is `name`; ambiguity codes, N, '?' and gaps are missing alleles. The
// result is that of the alignment written as a haploid all-sites VCF.
[[nodiscard]] WindowTables windows(const Alignment& alignment, const Populations& populations,
                                   const std::string& name, const WindowOptions& options = {});

}  // namespace gadrin
