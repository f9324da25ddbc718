// One windows job from its options: a VCF or BCF file and its sample map,
// or an alignment and its populations, read as a stream of sites into the
// windows of the plan. The program and the library both run it; what they
// do with each window (write it, keep it) is the sink's business.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gadrin/genome.h"
#include "genome/intervals.h"
#include "genome/vcf_reader.h"
#include "genome/windows.h"
#include "input/alignment.h"
#include "output/window_files.h"

namespace gadrin {

// Checks the options (window and step sizes, statistics, threads); a bad
// one throws Error naming the command-line option and its value.
void check_window_options(const WindowOptions& options);

// The statistics asked for, in table order, each once.
[[nodiscard]] std::vector<std::string> window_stats_of(const WindowOptions& options);

class VcfWindowRun {
 public:
  // Opens the file, reads its header and the map, and matches samples to
  // populations. Warnings (samples the map leaves out) go to `warnings`.
  VcfWindowRun(const std::string& vcf, const std::string& popmap, const WindowOptions& options,
               std::vector<std::string>& warnings);
  ~VcfWindowRun();

  [[nodiscard]] const WindowLayout& layout() const { return layout_; }

  // Reads the sites and hands each window to `sink`; the warnings of the
  // reading (no invariant site, genotypes Weir and Cockerham leave out)
  // are added at the end.
  void run(const WindowSink& sink, std::vector<std::string>& warnings);

  // Adjacent windows of `size` bases whose terms are asked for separately:
  // the blocks of the genome-wide standard errors.
  struct BlockPass {
    std::int64_t size = 0;
    SiteTermsRequest terms;
    WindowSink sink;
  };
  // The same in one reading, with the windows of `blocks` beside those of
  // the options (none when `sink` is empty).
  void run(const WindowSink& sink, const std::vector<BlockPass>& blocks, std::vector<std::string>& warnings);

  [[nodiscard]] const VcfReader& reader() const { return *reader_; }
  // The samples of each population.
  [[nodiscard]] const std::vector<int>& members() const { return members_; }
  // After run(): the sites used and the chromosomes (or regions) read.
  [[nodiscard]] std::int64_t used_sites() const { return used_sites_; }
  [[nodiscard]] std::int64_t chromosomes() const { return chromosomes_; }

 private:
  std::string vcf_;
  WindowOptions options_;
  WindowLayout layout_;
  std::unique_ptr<VcfReader> reader_;
  std::vector<GenomeRegion> regions_;
  std::unique_ptr<BedWindows> bed_;
  std::unique_ptr<SiteList> sites_;
  std::vector<int> members_;
  std::int64_t used_sites_ = 0;
  std::int64_t chromosomes_ = 0;
};

// The windows along an alignment (as read, not coded) with its populations
// (runs of sequences, which may overlap): every column is a site of the
// chromosome `name`, a haploid genotype per sequence; A, C, G, T (U as T)
// are alleles, numbered in the order they first appear in the column among
// the sequences of the populations in order; any other character is a
// missing allele. '.' stands for the first sequence's character. Columns
// with more than two alleles are used with `multiallelic` only.
void alignment_window_run(const SequenceData& alignment, const PopulationTable& populations,
                          const std::string& name, const WindowOptions& options,
                          const WindowSink& sink, std::vector<std::string>& warnings);

// The layout of an alignment's tables.
[[nodiscard]] WindowLayout alignment_window_layout(const PopulationTable& populations,
                                                   const WindowOptions& options);

}  // namespace gadrin
