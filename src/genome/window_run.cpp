/*
 * Runs a windows job: the VcfWindowRun constructor checks the options, opens the VCF or BCF reader
 * and maps its samples to populations. run() feeds the records through Counting into one
 * WindowAccumulator per pass: the options' windows first, then each block size, each with its own
 * sink. Reading whole, Counting begins and ends each chromosome's windows as the reader reports
 * it; with --region the run does so around each region. With a StretchReading and an index,
 * stretches are read here by read_stretch or elsewhere, and run_shared replays their windows in
 * genome order. alignment_window_run turns alignment columns into haploid sites for one
 * accumulator.
 */
#include "genome/window_run.h"

#include <htslib/hts.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "base/fatal.h"
#include "base/files.h"
#include "input/popmap.h"

namespace gadrin {
namespace {

// Reads the file at `path` whole, 64 KiB at a time; a file that won't open and a read error both
// stop with the same message, naming the option the path came from.
std::string read_whole(const std::string& path, const char* option) {
  FilePtr stream(std::fopen(path.c_str(), "rb"));
  if (!stream) fatal(stderr, "Can't open %s file:%s\n", option, path.c_str());
  std::string text;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream.get())) > 0) text.append(buffer, n);
  if (std::ferror(stream.get())) fatal(stderr, "Can't open %s file:%s\n", option, path.c_str());
  return text;
}

// Asks for Weir and Cockerham or Hudson site terms only when fst is among the statistics, and only
// for the estimator chosen, so at most one flag is set.
SiteTermsRequest terms_for(const WindowLayout& layout) {
  const bool fst = std::find(layout.stats.begin(), layout.stats.end(), "fst") != layout.stats.end();
  return {fst && layout.fst == FstEstimator::wc, fst && layout.fst == FstEstimator::hudson};
}

WindowPlan plan_of(const WindowOptions& o, const BedWindows* bed) {
  WindowPlan plan;
  plan.size = o.window;
  // A step of 0 means adjacent windows: --window=10000 with no step gives [1,10000],
  // [10001,20000], and so on.
  plan.step = o.step > 0 ? o.step : o.window;
  plan.bed = bed;
  return plan;
}

// Counts what the warnings at the end need, and passes records on.
class Counting : public RecordSink {
 public:
  // `whole` is true when the file is read chromosome by chromosome, so this sink begins and ends
  // every accumulator's windows itself; for regions the caller does that around each region.
  Counting(const std::vector<WindowAccumulator*>& windows, const VcfReader& reader, bool whole)
      : windows_(windows), reader_(reader), whole_(whole) {}

  void chromosome(const std::string& name) override {
    ++chromosomes_;
    if (whole_) {
      for (WindowAccumulator* w : windows_) {
        // The previous chromosome's windows are ended first; before the first chromosome there are
        // none.
        if (started_) w->end();
        // Each chromosome's windows run to its contig length from the header.
        w->begin(name, reader_.contig_length(name));
      }
      started_ = true;
    }
  }
  // A null site is a record not used; it is still passed on so the accumulators emit the windows
  // it has passed.
  void record(std::int64_t position, const SiteCounts* site) override {
    if (site != nullptr) {
      ++used_;
      other_genotypes_ += site->other_genotypes;
      // Once one used site is invariant (by kind, or with copies of one allele only) the flag
      // stays set and single_allele is not evaluated again.
      if (!invariant_) invariant_ = site->kind == SiteKind::invariant || single_allele(*site);
    }
    for (WindowAccumulator* w : windows_) w->record(position, site);
  }
  // Ends the last chromosome's windows; calling it again, or when no chromosome began, does
  // nothing.
  void close() {
    if (started_)
      for (WindowAccumulator* w : windows_) w->end();
    started_ = false;
  }

  // Read by the callers after the reading: whether any used site was invariant, the sites used,
  // the other genotypes summed over sites, and the chromosomes begun.
  bool invariant_ = false;
  std::int64_t used_ = 0;
  std::int64_t other_genotypes_ = 0;
  std::int64_t chromosomes_ = 0;

 private:
  // True when exactly one allele has called copies over all populations; `called` holds npop rows
  // of `alleles` counts. Example: two alleles with rows [4,0] and [3,0] give one allele present,
  // so true.
  static bool single_allele(const SiteCounts& site) {
    int distinct = 0;
    const std::size_t alleles = static_cast<std::size_t>(site.alleles);
    for (std::size_t u = 0; u < alleles; ++u) {
      std::int64_t copies = 0;
      for (int p = 0; p < site.npop; ++p) copies += site.called[static_cast<std::size_t>(p) * alleles + u];
      distinct += copies > 0;
    }
    return distinct == 1;
  }

  std::vector<WindowAccumulator*> windows_;
  const VcfReader& reader_;
  bool whole_;
  bool started_ = false;
};

// A whole chromosome read through the index: its windows begin with its
// first record, as when the file is read whole.
class ChromosomeStart : public RecordSink {
 public:
  // `name` is kept by reference and must outlive this sink; read_stretch passes the stretch's own
  // chromosome.
  ChromosomeStart(Counting& counting, const std::string& name) : counting_(counting), name_(name) {}
  // Chromosome calls from the reader are ignored; the name given at construction is announced
  // instead.
  void chromosome(const std::string&) override {}
  void record(std::int64_t position, const SiteCounts* site) override {
    // The chromosome is begun only at its first record, so one with no record leaves chromosomes_
    // at zero and StretchResult::begun false.
    if (!started_) {
      started_ = true;
      counting_.chromosome(name_);
    }
    counting_.record(position, site);
  }

 private:
  Counting& counting_;
  const std::string& name_;
  bool started_ = false;
};

// The whole file read until a chromosome after `last` begins.
class Until : public RecordSink {
 public:
  struct Past {};
  // `last` is kept by reference and must outlive this sink.
  explicit Until(const std::string& last) : last_(last) {}
  void chromosome(const std::string& name) override {
    // Throws at the first chromosome after `last`, so the reading stops once `last` has been read
    // through; if `last` is the file's final chromosome, the reading ends normally.
    if (seen_) throw Past{};
    seen_ = name == last_;
  }
  void record(std::int64_t, const SiteCounts*) override {}

 private:
  const std::string& last_;
  bool seen_ = false;
};

// The accumulators of the passes, each handing its windows to its sink.
std::vector<std::unique_ptr<WindowAccumulator>> accumulators_of(const WindowPlan& plan, SiteTermsRequest terms,
                                                                int npop, const StretchPasses& passes,
                                                                const std::vector<WindowSink>& sinks) {
  // Accumulators and sinks match by position: the options' windows first when asked for, then one
  // per block size with step equal to size and no BED, so `sinks` needs one sink per pass in that
  // order.
  std::vector<std::unique_ptr<WindowAccumulator>> out;
  std::size_t k = 0;
  if (passes.windows) out.push_back(std::make_unique<WindowAccumulator>(plan, npop, terms, sinks[k++]));
  for (const StretchPasses::Blocks& b : passes.blocks)
    out.push_back(std::make_unique<WindowAccumulator>(WindowPlan{b.size, b.size, nullptr}, npop, b.terms, sinks[k++]));
  return out;
}

// Non-owning pointers; the vector of unique_ptr they come from must outlive their use.
std::vector<WindowAccumulator*> pointers(const std::vector<std::unique_ptr<WindowAccumulator>>& passes) {
  std::vector<WindowAccumulator*> out;
  for (const auto& p : passes) out.push_back(p.get());
  return out;
}

// `sign` -1 subtracts: read_stretch takes the reader's running totals from before a stretch away
// from those after it, leaving the stretch's own skips.
void add_skipped(SkippedRecords& to, const SkippedRecords& from, int sign) {
  to.indels += sign * from.indels;
  to.symbolic += sign * from.symbolic;
  to.multiallelic += sign * from.multiallelic;
  to.other += sign * from.other;
  to.not_listed += sign * from.not_listed;
}

void end_warnings(const std::string& file, const WindowLayout& layout, std::int64_t used, bool invariant,
                  std::int64_t other_genotypes, std::vector<std::string>& warnings) {
  // The invariant warning needs at least one used site, so an empty reading gives none.
  if (used > 0 && !invariant)
    warnings.push_back(formatted(
        "warning: %s holds no invariant site (ALT '.', or one allele among the calls): pi and dxy "
        "will be inflated; use a file of all sites\n",
        file.c_str()));
  const bool wc = std::find(layout.stats.begin(), layout.stats.end(), "fst") != layout.stats.end() &&
                  layout.fst == FstEstimator::wc;
  // Left-out genotypes matter only when the Weir and Cockerham estimator is in use.
  if (wc && other_genotypes > 0)
    warnings.push_back(formatted(
        "warning: %lld genotypes are not diploid calls of two alleles: Weir and Cockerham's Fst "
        "leaves them out (--fst=hudson counts every called allele)\n",
        static_cast<long long>(other_genotypes)));
}

// The index of a bgzipped VCF (.tbi or .csi) or of a BCF file (.csi), for
// the extent of each chromosome or region in the file.
class IndexView {
 public:
  // With HTS_IDX_SILENT_FAIL a missing index leaves the handle null and usable() reports false. A
  // BCF index numbers chromosomes by the header's contigs, so the header is read too.
  IndexView(const std::string& path, bool bcf) : bcf_(bcf) {
    if (bcf) {
      index_ = bcf_index_load3(path.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
      if (index_ == nullptr) return;
      file_ = hts_open(path.c_str(), "r");
      if (file_ != nullptr) header_ = bcf_hdr_read(file_);
    } else {
      tabix_ = tbx_index_load3(path.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
    }
  }
  // Owns every htslib handle it opened, hence copying is deleted.
  ~IndexView() {
    if (tabix_ != nullptr) tbx_destroy(tabix_);
    if (index_ != nullptr) hts_idx_destroy(index_);
    if (header_ != nullptr) bcf_hdr_destroy(header_);
    if (file_ != nullptr) hts_close(file_);
  }
  IndexView(const IndexView&) = delete;
  IndexView& operator=(const IndexView&) = delete;

  [[nodiscard]] bool usable() const { return bcf_ ? index_ != nullptr && header_ != nullptr : tabix_ != nullptr; }

  // The chromosomes the index holds.
  [[nodiscard]] std::vector<std::string> chromosomes() const {
    int n = 0;
    // htslib returns a newly allocated array of pointers into the index or header; only the array
    // is freed here.
    const char** names = bcf_ ? bcf_index_seqnames(index_, header_, &n) : tbx_seqnames(tabix_, &n);
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) out.emplace_back(names[k]);
    std::free(static_cast<void*>(names));
    return out;
  }

  // Where the records of [start, end] of a chromosome lie in the compressed
  // file: the first one's offset and the bytes up to the last one's end;
  // none without records.
  struct Extent {
    std::uint64_t first = 0, last = 0;  // virtual offsets
    std::int64_t bytes = 0;
  };
  [[nodiscard]] std::optional<Extent> extent(const std::string& chromosome, std::int64_t start,
                                             std::int64_t end) const {
    // A chromosome unknown to the index or header gives no extent.
    const int tid = bcf_ ? bcf_hdr_name2id(header_, chromosome.c_str()) : tbx_name2id(tabix_, chromosome.c_str());
    if (tid < 0) return std::nullopt;
    // Regions are 1-based and inclusive; htslib takes a 0-based start and an exclusive end, which
    // equals the inclusive 1-based end. kGenomeEnd means up to the chromosome's end.
    const hts_pos_t beg = start - 1;
    const hts_pos_t stop = end == kGenomeEnd ? HTS_POS_MAX : end;
    hts_itr_t* itr = bcf_ ? hts_itr_query(index_, tid, beg, stop, bcf_readrec)
                          : hts_itr_query(tabix_->idx, tid, beg, stop, tbx_readrec);
    if (itr == nullptr) return std::nullopt;
    std::optional<Extent> out;
    // No chunk means no record in range.
    if (itr->n_off > 0) {
      // The chunks may lie apart; the extent spans from the smallest start to the largest end.
      std::uint64_t first = itr->off[0].u, last = itr->off[0].v;
      for (int k = 1; k < itr->n_off; ++k) {
        first = std::min<std::uint64_t>(first, itr->off[k].u);
        last = std::max<std::uint64_t>(last, itr->off[k].v);
      }
      // A BGZF virtual offset keeps the compressed block's file offset above its 16 low bits, so
      // the shift gives file bytes. Example: blocks at 1000 and 51000 give 50001 bytes, an
      // estimate of the work.
      out = Extent{first, last, static_cast<std::int64_t>((last >> 16) - (first >> 16)) + 1};
    }
    hts_itr_destroy(itr);
    return out;
  }

 private:
  bool bcf_;
  tbx_t* tabix_ = nullptr;
  hts_idx_t* index_ = nullptr;
  htsFile* file_ = nullptr;
  bcf_hdr_t* header_ = nullptr;
};

}  // namespace

void check_window_options(const WindowOptions& o) {
  // A window size is needed only without BED windows; step 0 is accepted and means the window
  // size.
  if (o.bed.empty() && o.window <= 0)
    fatal(stderr, "invalid option --window=%lld (a number of bases, 1 or more; see gadrin --help)\n",
          static_cast<long long>(o.window));
  if (o.step < 0)
    fatal(stderr, "invalid option --step=%lld (a number of bases, 1 or more; see gadrin --help)\n",
          static_cast<long long>(o.step));
  if (o.threads < 1 || o.threads > 256)
    fatal(stderr, "invalid option --threads=%d (a number of threads from 1 to 256; see gadrin --help)\n",
          o.threads);
  for (const std::string& s : o.stats) {
    const std::vector<std::string>& all = window_statistics();
    if (std::find(all.begin(), all.end(), s) == all.end())
      fatal(stderr,
            "invalid option --window-stats: '%s' (pi, dxy, da, fst, watterson_theta, tajima_d; see "
            "gadrin --help)\n",
            s.c_str());
  }
  if (o.stats.empty())
    fatal(stderr, "invalid option --window-stats: no statistic (pi, dxy, da, fst, watterson_theta, tajima_d)\n");
}

// Walks the statistics table, so the result follows its order and repeats in the options appear
// once.
std::vector<std::string> window_stats_of(const WindowOptions& o) {
  std::vector<std::string> stats;
  for (const std::string& s : window_statistics())
    if (std::find(o.stats.begin(), o.stats.end(), s) != o.stats.end()) stats.push_back(s);
  return stats;
}

VcfWindowRun::VcfWindowRun(const std::string& vcf, const std::string& popmap, const WindowOptions& options,
                           std::vector<std::string>& warnings)
    : vcf_(vcf), options_(options), popmap_(popmap) {
  check_window_options(options);
  // Regions are parsed and checked before the file is opened, so a bad --region stops before any
  // reading.
  for (const std::string& r : options.regions) regions_.push_back(parse_region(r));
  check_regions(regions_);
  reader_ = std::make_unique<VcfReader>(vcf, options.threads);

  const std::string text = read_whole(popmap, "--popmap");
  const PopMap map = read_popmap(text, popmap.c_str());
  if (map.entries.empty()) fatal(stderr, "%s: the map names no sample\n", popmap.c_str());
  // The keys view the strings of reader_->samples(); they stay valid while reader_ lives.
  std::unordered_map<std::string_view, int> column;
  const std::vector<std::string>& samples = reader_->samples();
  for (std::size_t s = 0; s < samples.size(); ++s) column.emplace(samples[s], static_cast<int>(s));
  std::vector<int> population_of(samples.size(), -1);
  std::unordered_map<std::string, int> number;
  // Populations are numbered in order of first appearance in the map. A map sample missing from
  // the file stops the run with the map's line. A sample listed twice keeps its last population,
  // and a population then left with no sample keeps a zero in members_.
  for (const PopMapEntry& e : map.entries) {
    const auto it = column.find(e.sequence);
    if (it == column.end())
      fatal(stderr, "%s:%d: sample '%s' is not in %s\n", popmap.c_str(), e.line, e.sequence.c_str(),
            vcf.c_str());
    const auto [p, added] = number.emplace(e.population, static_cast<int>(layout_.populations.size()));
    if (added) layout_.populations.push_back(e.population);
    population_of[static_cast<std::size_t>(it->second)] = p->second;
  }
  // Header samples the map leaves out keep -1 and are named in one warning.
  std::vector<std::string> left_out;
  members_.assign(layout_.populations.size(), 0);
  for (std::size_t s = 0; s < samples.size(); ++s) {
    if (population_of[s] < 0) left_out.push_back(samples[s]);
    else ++members_[static_cast<std::size_t>(population_of[s])];
  }
  if (!left_out.empty())
    warnings.push_back(formatted(
        "warning: %zu sample%s of %s %s not in the population map %s and left out: %s\n", left_out.size(),
        left_out.size() == 1 ? "" : "s", vcf.c_str(), left_out.size() == 1 ? "is" : "are", popmap.c_str(),
        first_names(left_out, 5).c_str()));

  layout_.stats = window_stats_of(options);
  layout_.fst = options.fst;
  layout_.fst_components = options.fst_components;
  if (!options.bed.empty()) bed_ = std::make_unique<BedWindows>(read_bed_windows(options.bed));
  if (!options.sites.empty()) sites_ = std::make_unique<SiteList>(SiteList::read(options.sites));
  // Copied before the move into select() so reread_until can set up a second reader the same way.
  population_of_ = population_of;
  reader_->select(std::move(population_of), static_cast<int>(layout_.populations.size()),
                  options.multiallelic, sites_.get());
}

VcfWindowRun::~VcfWindowRun() = default;

void VcfWindowRun::run(const WindowSink& sink, std::vector<std::string>& warnings) {
  run(sink, {}, warnings);
}

void VcfWindowRun::run(const WindowSink& sink, const std::vector<BlockPass>& blocks,
                       std::vector<std::string>& warnings, StretchReading* others) {
  std::vector<WindowSink> sinks;
  StretchPasses passes;
  // An empty sink means no pass of the options' windows; pass numbers then start at the blocks.
  if (sink) {
    sinks.push_back(sink);
    passes.windows = true;
  }
  for (const BlockPass& b : blocks) {
    sinks.push_back(b.sink);
    passes.blocks.push_back({b.size, b.terms});
  }
  if (others != nullptr) {
    const std::vector<GenomeStretch> pieces = stretches();
    // Sharing needs an index (else there are no stretches) and at least two stretches; otherwise
    // this process reads alone.
    if (pieces.size() >= 2) {
      run_shared(sinks, passes, pieces, *others, warnings);
      return;
    }
  }
  run_here(sinks, passes, warnings);
}

void VcfWindowRun::run_here(const std::vector<WindowSink>& sinks, const StretchPasses& passes,
                            std::vector<std::string>& warnings) {
  const int npop = static_cast<int>(layout_.populations.size());
  const auto accumulators = accumulators_of(plan_of(options_, bed_.get()), terms_for(layout_), npop, passes, sinks);
  const std::vector<WindowAccumulator*> windows = pointers(accumulators);
  // Reading whole, Counting begins each chromosome; with regions the loop below begins and ends
  // the windows around each region, within its bounds.
  Counting counting(windows, *reader_, regions_.empty());
  if (regions_.empty()) {
    reader_->read_all(counting);
    counting.close();
  } else {
    for (const GenomeRegion& region : regions_) {
      for (WindowAccumulator* w : windows)
        w->begin(region.chromosome, reader_->contig_length(region.chromosome), region.start, region.end);
      reader_->read_region(region, counting);
      for (WindowAccumulator* w : windows) w->end();
    }
  }
  // finish() adds the BED windows of chromosomes never read; with regions only the regions'
  // windows are reported.
  if (regions_.empty())
    for (WindowAccumulator* w : windows) w->finish();
  used_sites_ = counting.used_;
  // With regions the count is of regions, whether or not they held records.
  chromosomes_ = regions_.empty() ? counting.chromosomes_ : static_cast<std::int64_t>(regions_.size());
  skipped_ = reader_->skipped();
  end_warnings(vcf_, layout_, counting.used_, counting.invariant_, counting.other_genotypes_, warnings);
}

std::vector<GenomeStretch> VcfWindowRun::stretches() const {
  const IndexView index(vcf_, reader_->is_bcf());
  // Without a usable index there are no stretches, and run() reads the file here.
  if (!index.usable()) return {};
  std::vector<GenomeStretch> out;
  if (!regions_.empty()) {
    for (const GenomeRegion& r : regions_) {
      const auto extent = index.extent(r.chromosome, r.start, r.end);
      // Every region is kept, with weight 0 when the index finds no record in it.
      out.push_back({r, false, extent ? extent->bytes : 0});
    }
    return out;
  }
  std::vector<std::uint64_t> first;
  for (const std::string& name : index.chromosomes()) {
    const auto extent = index.extent(name, 1, kGenomeEnd);
    if (!extent) continue;  // no record
    GenomeRegion whole;
    whole.text = name;
    whole.chromosome = name;
    out.push_back({whole, true, extent->bytes});
    first.push_back(extent->first);
  }
  // The order of the file, which a BCF index (numbered by the header's
  // contigs) need not follow.
  std::vector<std::size_t> order(out.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Sorting indices by each chromosome's first virtual offset puts the stretches in the order a
  // whole reading meets them; stable_sort keeps the index order on ties.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return first[a] < first[b]; });
  std::vector<GenomeStretch> sorted;
  for (const std::size_t k : order) sorted.push_back(std::move(out[k]));
  return sorted;
}

StretchResult VcfWindowRun::read_stretch(const GenomeStretch& stretch, const StretchPasses& passes) {
  StretchResult out;
  try {
    std::vector<WindowSink> sinks;
    // One capturing sink per pass, numbered as accumulators_of orders them; each completed window
    // is copied into `out` with its pass, because the counts it points to are reused after the
    // call.
    const int count = (passes.windows ? 1 : 0) + static_cast<int>(passes.blocks.size());
    for (int p = 0; p < count; ++p)
      sinks.push_back([&out, p](const Window& w) {
        out.windows.push_back(StretchResult::Emitted{p, *w.chromosome, w.start, w.end, *w.counts});
      });
    const int npop = static_cast<int>(layout_.populations.size());
    const auto accumulators = accumulators_of(plan_of(options_, bed_.get()), terms_for(layout_), npop, passes, sinks);
    const std::vector<WindowAccumulator*> windows = pointers(accumulators);
    // The reader's skip counters run on across stretches; this snapshot lets the stretch's own
    // share be taken.
    const SkippedRecords before = reader_->skipped();
    const GenomeRegion& region = stretch.region;
    Counting counting(windows, *reader_, stretch.whole);
    // A whole chromosome begins at its first record through ChromosomeStart; a region's windows
    // are begun over its bounds before reading, as run_here does.
    if (stretch.whole) {
      ChromosomeStart start(counting, region.chromosome);
      reader_->read_region(region, start);
      counting.close();
    } else {
      for (WindowAccumulator* w : windows)
        w->begin(region.chromosome, reader_->contig_length(region.chromosome), region.start, region.end);
      reader_->read_region(region, counting);
      for (WindowAccumulator* w : windows) w->end();
    }
    // begun is set only if a record was read, since Counting counts the chromosome only when
    // ChromosomeStart announces it.
    out.begun = counting.chromosomes_ > 0;
    out.used = counting.used_;
    out.invariant = counting.invariant_;
    out.other_genotypes = counting.other_genotypes_;
    out.skipped = reader_->skipped();
    add_skipped(out.skipped, before, -1);
  } catch (const Error& e) {
    // On an Error the partial windows and counters are dropped and only the failure is reported.
    out = StretchResult{};
    out.failed = true;
    out.message = e.message();
    out.stream = e.stream();
    out.status = e.status();
  }
  return out;
}

void VcfWindowRun::run_shared(const std::vector<WindowSink>& sinks, const StretchPasses& passes,
                              const std::vector<GenomeStretch>& stretches, StretchReading& others,
                              std::vector<std::string>& warnings) {
  // Everything another process needs to rebuild this run and read its stretches.
  const StretchJob job{vcf_, popmap_, options_, passes};
  std::int64_t used = 0, other_genotypes = 0;
  bool invariant = false;
  SkippedRecords skipped;
  std::vector<std::string> begun;  // the chromosomes with a record, in order
  std::optional<std::size_t> failed;
  StretchResult failure;
  others.read(
      job, stretches, [&](std::size_t i) { return read_stretch(stretches[i], passes); },
      [&](std::size_t i, StretchResult& r) {
        // Results come in genome order, so the failure kept is the first in the genome; every
        // later result, windows included, is ignored.
        if (failed) return;
        if (r.failed) {
          failed = i;
          failure = std::move(r);
          return;
        }
        for (const StretchResult::Emitted& w : r.windows)
          sinks[static_cast<std::size_t>(w.pass)](Window{&w.chromosome, w.start, w.end, &w.counts});
        used += r.used;
        other_genotypes += r.other_genotypes;
        invariant = invariant || r.invariant;
        add_skipped(skipped, r.skipped, 1);
        if (r.begun) begun.push_back(stretches[i].region.chromosome);
      });
  if (failed) {
    // Reading whole, the file is read again from its start so that an earlier error surfaces
    // first; if none does, the stored one is thrown.
    if (regions_.empty()) reread_until(stretches, *failed);
    throw Error(failure.message, failure.stream, failure.status);
  }
  // The BED windows of chromosomes without a record come last, as after a
  // whole reading.
  if (regions_.empty() && passes.windows && bed_) {
    const int npop = static_cast<int>(layout_.populations.size());
    // A fresh accumulator on the options' sink: each chromosome already read is begun, with no
    // record or end(), only to be marked as begun, so finish() emits the BED windows of the others
    // alone.
    WindowAccumulator rest(plan_of(options_, bed_.get()), npop, terms_for(layout_), sinks.front());
    for (const std::string& chromosome : begun) rest.begin(chromosome, std::nullopt);
    rest.finish();
  }
  used_sites_ = used;
  chromosomes_ = regions_.empty() ? static_cast<std::int64_t>(begun.size()) : static_cast<std::int64_t>(regions_.size());
  skipped_ = skipped;
  end_warnings(vcf_, layout_, used, invariant, other_genotypes, warnings);
}

void VcfWindowRun::reread_until(const std::vector<GenomeStretch>& stretches, std::size_t failed) {
  // A separate reader from the file's start, selected like reader_, so the error met, with its
  // line, is the one a whole reading meets.
  VcfReader reader(vcf_, options_.threads);
  reader.select(population_of_, static_cast<int>(layout_.populations.size()), options_.multiallelic, sites_.get());
  Until until(stretches[failed].region.chromosome);
  try {
    // Stops with Past after the failed chromosome; an Error met before that leaves this function
    // instead.
    reader.read_all(until);
  } catch (const Until::Past&) {
  }
}

WindowLayout alignment_window_layout(const PopulationTable& pops, const WindowOptions& options) {
  WindowLayout layout;
  for (int p = 0; p < pops.npop; ++p) layout.populations.emplace_back(pops.names[p]);
  layout.stats = window_stats_of(options);
  layout.fst = options.fst;
  layout.fst_components = options.fst_components;
  return layout;
}

void alignment_window_run(const SequenceData& a, const PopulationTable& pops, const std::string& name,
                          const WindowOptions& options, const WindowSink& sink,
                          std::vector<std::string>& warnings) {
  check_window_options(options);
  // Regions are found through an index, which an alignment lacks.
  if (!options.regions.empty())
    fatal(stderr, "--region reads a VCF or BCF file through its index, not an alignment\n");
  const WindowLayout layout = alignment_window_layout(pops, options);
  std::unique_ptr<BedWindows> bed;
  if (!options.bed.empty()) bed = std::make_unique<BedWindows>(read_bed_windows(options.bed));
  std::unique_ptr<SiteList> sites;
  if (!options.sites.empty()) {
    sites = std::make_unique<SiteList>(SiteList::read(options.sites));
    // The site list is begun on `name`, the only chromosome here, before contains() is asked.
    sites->begin(name);
  }
  WindowAccumulator windows(plan_of(options, bed.get()), pops.npop, terms_for(layout), sink);
  // Each column is a site, so the chromosome's length is the column count.
  const std::optional<std::int64_t> length = a.nsite;
  windows.begin(name, length);

  SiteCounts site;
  GenotypeCounter counter(pops.npop);
  std::int64_t used = 0;
  bool invariant = false;
  for (int s = 0; s < a.nsite; ++s) {
    // seqs[s] holds column s, one character per sequence q.
    const char* row = a.seqs[s];
    const char first = a.nseq > 0 ? row[0] : '?';
    // The column's bases as allele numbers, in order of first appearance.
    int allele_of[4] = {-1, -1, -1, -1};
    int alleles = 0;
    const auto base = [&](int q) {
      char c = row[q];
      // '.' copies the first sequence's character; in the first sequence itself it is missing.
      // Example: column C, A, . numbers C as 0 and A as 1, and the third sequence gets allele 0.
      if (c == '.' && q != 0) c = first;
      switch (c) {
        case 'A': case 'a': return 0;
        case 'C': case 'c': return 1;
        case 'G': case 'g': return 2;
        case 'T': case 't': case 'U': case 'u': return 3;
        default: return -1;
      }
    };
    // Population ranges are 1-based and inclusive over sequences; they may overlap, so a sequence
    // can count in two populations.
    for (int p = 0; p < pops.npop; ++p)
      for (int q = pops.pops[p][0] - 1; q < pops.pops[p][1]; ++q) {
        const int b = base(q);
        if (b >= 0 && allele_of[b] < 0) allele_of[b] = alleles++;
      }
    const std::int64_t position = s + 1;
    // Skipped columns still reach the accumulator without a site, so the windows they pass are
    // emitted.
    if (alleles > 2 && !options.multiallelic) {
      windows.record(position, nullptr);
      continue;
    }
    if (sites && !sites->contains(position)) {
      windows.record(position, nullptr);
      continue;
    }
    // Zero alleles (all missing) makes an invariant site with one allele slot.
    const SiteKind kind = alleles <= 1 ? SiteKind::invariant : alleles == 2 ? SiteKind::biallelic : SiteKind::multiallelic;
    counter.begin(site, kind, std::max(alleles, 1));
    for (int p = 0; p < pops.npop; ++p)
      for (int q = pops.pops[p][0] - 1; q < pops.pops[p][1]; ++q) {
        const int b = base(q);
        const int allele = b < 0 ? -1 : allele_of[b];
        // Each sequence adds one haploid allele, -1 when missing.
        counter.add(site, p, &allele, 1);
      }
    counter.finish(site);
    ++used;
    invariant = invariant || alleles <= 1;
    windows.record(position, &site);
  }
  windows.end();
  windows.finish();
  if (used > 0 && !invariant)
    warnings.push_back(formatted(
        "warning: the alignment holds no invariant site: pi and dxy will be inflated\n"));
  // Whenever Weir and Cockerham is requested the alignment warns, since its sequences give no
  // diploid genotypes.
  if (terms_for(layout).wc)
    warnings.push_back(formatted(
        "warning: Weir and Cockerham's Fst needs diploid genotypes and an alignment's sequences are "
        "haploid: its windows are NA (--fst=hudson counts every allele)\n"));
}

}  // namespace gadrin
