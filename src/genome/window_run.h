// One windows job from its options: a VCF or BCF file and its sample map,
// or an alignment and its populations, read as a stream of sites into the
// windows of the plan. The program and the library both run it; what they
// do with each window (write it, keep it) is the sink's business.
#pragma once

#include <functional>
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

// A stretch of the genome read as one piece: a whole chromosome of the
// index (when the file is read whole), or one region of --region. A window
// never spans two stretches, so stretches read apart and replayed in order
// give the very sums of one reading.
struct GenomeStretch {
  GenomeRegion region;
  bool whole = false;       // a whole chromosome: its windows start with its first record
  std::int64_t weight = 0;  // compressed bytes the index gives it: the work it takes
};

// The passes of a reading: the windows of the options (when `windows`) and
// adjacent windows of each block size with the terms asked for.
struct StretchPasses {
  bool windows = false;
  struct Blocks {
    std::int64_t size = 0;
    SiteTermsRequest terms;
  };
  std::vector<Blocks> blocks;
};

// What is needed to read stretches of a run in another process.
struct StretchJob {
  std::string vcf;
  std::string popmap;
  WindowOptions options;
  StretchPasses passes;
};

// What reading one stretch gave: every completed window of every pass in
// the order they were completed (the pass numbered as in StretchPasses:
// the options' windows first, when read, then the blocks), and the
// counters the end of the run reports. A failure keeps the Error instead.
struct StretchResult {
  struct Emitted {
    int pass = 0;
    std::string chromosome;
    std::int64_t start = 0, end = 0;
    WindowCounts counts;
  };
  std::vector<Emitted> windows;
  bool begun = false;  // a record was read: the chromosome counts as read
  std::int64_t used = 0;
  bool invariant = false;
  std::int64_t other_genotypes = 0;
  SkippedRecords skipped;
  bool failed = false;
  std::string message;  // the Error of a failure
  Stream stream = Stream::err;
  int status = 1;
};

// Reads the stretches of a run with other processes (gadrin-mpi's ranks).
class StretchReading {
 public:
  virtual ~StretchReading() = default;
  // Reads `stretches` (in genome order): some in this process by
  // `local(i)`, the others elsewhere from `job`; hands each result to
  // `take` in genome order, once. Returns only when every result is in.
  virtual void read(const StretchJob& job, const std::vector<GenomeStretch>& stretches,
                    const std::function<StretchResult(std::size_t)>& local,
                    const std::function<void(std::size_t, StretchResult&)>& take) = 0;
};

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
  // With `others`, the stretches of an indexed file are read by other
  // processes too, and their windows replayed into the sinks in genome
  // order: the sinks see what one reading gives them. A file without an
  // index is read here whole.
  void run(const WindowSink& sink, const std::vector<BlockPass>& blocks, std::vector<std::string>& warnings,
           StretchReading* others = nullptr);

  // The stretches of this run in genome order: the regions of --region,
  // else the chromosomes of the index in the order of the file; none when
  // the file has no index.
  [[nodiscard]] std::vector<GenomeStretch> stretches() const;
  // Reads one stretch of `passes` (the side of another process). An Error
  // is kept in the result; the reader is not used again after one.
  [[nodiscard]] StretchResult read_stretch(const GenomeStretch& stretch, const StretchPasses& passes);

  [[nodiscard]] const VcfReader& reader() const { return *reader_; }
  // The samples of each population.
  [[nodiscard]] const std::vector<int>& members() const { return members_; }
  // After run(): the sites used and the chromosomes (or regions) read.
  [[nodiscard]] std::int64_t used_sites() const { return used_sites_; }
  [[nodiscard]] std::int64_t chromosomes() const { return chromosomes_; }
  // After run(): the records skipped, by reason.
  [[nodiscard]] const SkippedRecords& skipped() const { return skipped_; }

 private:
  std::string vcf_;
  WindowOptions options_;
  WindowLayout layout_;
  std::unique_ptr<VcfReader> reader_;
  std::vector<GenomeRegion> regions_;
  std::unique_ptr<BedWindows> bed_;
  std::unique_ptr<SiteList> sites_;
  std::vector<int> members_;
  std::vector<int> population_of_;  // of each sample of the header, -1: left out
  std::string popmap_;
  std::int64_t used_sites_ = 0;
  std::int64_t chromosomes_ = 0;
  SkippedRecords skipped_;

  // The run in this process alone.
  void run_here(const std::vector<WindowSink>& sinks, const StretchPasses& passes,
                std::vector<std::string>& warnings);
  // The run over `stretches` with other processes.
  void run_shared(const std::vector<WindowSink>& sinks, const StretchPasses& passes,
                  const std::vector<GenomeStretch>& stretches, StretchReading& others,
                  std::vector<std::string>& warnings);
  // After stretch `failed` failed elsewhere: reads the file from its start
  // as one process does, up to that stretch's end, so that the error
  // thrown is the one a single reading meets first (with its line).
  void reread_until(const std::vector<GenomeStretch>& stretches, std::size_t failed);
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
