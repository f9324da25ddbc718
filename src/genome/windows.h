// Windows along a genome: the per-site terms of each population and pair
// of populations summed over the sites of each window. A window's counts
// are sums, so that windows add into blocks and blocks into a genome; the
// statistics are formed from the sums only at the end (stats/
// site_estimators.h). Only the windows that hold the current position are
// kept: memory does not grow with the chromosome or the number of windows.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "genome/intervals.h"
#include "genome/site_counts.h"
#include "stats/site_estimators.h"

namespace gadrin {

// One population over a set of sites.
struct PopulationWindow {
  std::int64_t no_sites = 0;     // sites with a called allele that is REF or the first ALT
  std::int64_t diffs = 0;        // over all sites used
  std::int64_t comparisons = 0;
  std::int64_t possible = 0;     // Σ C(allele slots, 2): comparisons had nothing been missing
  std::int64_t called = 0;       // called alleles summed over the no_sites sites
  std::int32_t most_called = 0;  // the most alleles called at one of them
  NeutralityClasses classes;     // theta and D terms by called alleles

  void add(const PopulationWindow& other);
};

// One pair of populations over a set of sites.
struct PairWindow {
  std::int64_t no_sites = 0;  // sites where both have a called REF or first ALT
  std::int64_t diffs = 0;
  std::int64_t comparisons = 0;
  std::int64_t possible = 0;  // Σ slots1 · slots2
  // Fst terms summed over the SNPs, each term that is not a number left out.
  double wc_a = 0, wc_b = 0, wc_c = 0;
  double hudson_numerator = 0, hudson_denominator = 0;

  void add(const PairWindow& other);
};

struct WindowCounts {
  std::int64_t sites = 0;  // sites used
  std::int64_t snps = 0;   // sites with exactly two distinct alleles among all samples' calls
  std::vector<PopulationWindow> populations;
  std::vector<PairWindow> pairs;  // (0,1), (0,2), ..., (1,2), ...
  PopulationWindow whole;  // every population's samples pooled into one

  void reset(int npop);
  void add(const WindowCounts& other);
};

// What the terms of one site are computed for.
struct SiteTermsRequest {
  bool wc = true;      // Weir and Cockerham's components
  bool hudson = true;  // Hudson's terms
};

// The terms of one site, computed once and added to every window that
// holds it.
struct SiteTerms {
  struct Population {
    std::int64_t diffs = 0, comparisons = 0, possible = 0;
    std::int32_t called = 0;   // alleles called
    bool has_data = false;     // a called REF or first ALT
    bool segregating = false;  // two alleles or more among its calls
  };
  struct Pair {
    std::int64_t diffs = 0, comparisons = 0, possible = 0;
    bool has_data = false;
    WcTerms wc{};
    HudsonTerms hudson{};
  };
  bool snp = false;  // exactly two distinct alleles among all calls
  bool invariant = false;  // ALT '.', or a single allele among all calls
  std::vector<Population> populations;
  std::vector<Pair> pairs;
  Population whole;  // the pooled sample
  std::vector<std::int32_t> pooled;  // its allele counts
};

// Fills `out` (its storage reused) with the terms of `site`; Fst terms only
// at SNPs and only those asked for.
void site_terms(const SiteCounts& site, const SiteTermsRequest& request, SiteTerms& out);

// Adds one site's terms to a window.
void add_site(WindowCounts& window, const SiteTerms& site);

// How windows are laid: fixed windows of `size` bases every `step` bases
// from position 1 (step = size: adjacent windows), or the BED windows.
struct WindowPlan {
  std::int64_t size = 0;
  std::int64_t step = 0;
  const BedWindows* bed = nullptr;
};

struct Window {
  const std::string* chromosome = nullptr;
  std::int64_t start = 0, end = 0;  // 1-based, inclusive
  const WindowCounts* counts = nullptr;
};

// Receives each window once complete, in order along each chromosome.
using WindowSink = std::function<void(const Window&)>;

class WindowAccumulator {
 public:
  WindowAccumulator(const WindowPlan& plan, int npop, SiteTermsRequest request, WindowSink sink);

  // A stretch of a chromosome: the windows that overlap [from, to] are
  // written. `length`: the chromosome's length from the header, if known.
  void begin(const std::string& chromosome, std::optional<std::int64_t> length,
             std::int64_t from = 1, std::int64_t to = kGenomeEnd);
  // A record at `position` (increasing), used when `site` is not null.
  void record(std::int64_t position, const SiteCounts* site);
  // Ends the stretch: every window up to the one that holds its last
  // position (the header's length, else the last record) is written.
  void end();
  // The BED windows of chromosomes that no stretch began, written with no data.
  void finish();

 private:
  struct Open {
    std::int64_t index;  // in the plan
    std::int64_t start, end;
    WindowCounts counts;
  };
  // Opens the windows of the plan that start at or before `position`.
  void open_until(std::int64_t position);
  // The plan's window `index` of this chromosome, if it exists.
  [[nodiscard]] std::optional<Interval> planned(std::int64_t index) const;
  void emit_front();

  WindowPlan plan_;
  int npop_;
  SiteTermsRequest request_;
  WindowSink sink_;
  std::string chromosome_;
  std::optional<std::int64_t> length_;
  std::int64_t from_ = 1, to_ = kGenomeEnd;
  std::int64_t last_ = 0;  // last record's position
  bool active_ = false;
  std::deque<Open> open_;        // opened and not yet written, in order of start
  std::int64_t next_index_ = 0;  // the next window of the plan to open
  const std::vector<Interval>* bed_ = nullptr;  // this stretch's BED windows
  std::vector<Interval> bed_selected_;
  std::unordered_set<std::string> begun_;  // chromosomes seen, for finish()
  SiteTerms terms_;
  std::vector<WindowCounts> spare_;  // storage of written windows, reused
};

}  // namespace gadrin
