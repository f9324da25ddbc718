/*
 * Turns one site's allele counts into per-population, pooled and pairwise terms (site_terms) and
 * adds them into window sums (add_site). WindowAccumulator lays out the windows of a plan on one
 * chromosome at a time, between begin() and end(), and applies these to every window covering each
 * record. Each record opens the planned windows starting by its position, emits those ending
 * before it, and adds its site to the rest. end() emits what remains up to the chromosome's
 * extent, and finish() emits the BED windows of chromosomes never begun. Emitted counts are
 * recycled through a spare pool.
 */
#include "genome/windows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gadrin {
namespace {

// Pairs among n: 10 allele slots give 45.
std::int64_t pairs_of(std::int64_t n) { return n * (n - 1) / 2; }

// ceil(a / b) for b > 0.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// Non-finite terms are left out, so one such site cannot make the window's sum NaN or infinite.
void add_finite(double& sum, double term) {
  if (std::isfinite(term)) sum += term;
}

}  // namespace

void PopulationWindow::add(const PopulationWindow& o) {
  no_sites += o.no_sites;
  diffs += o.diffs;
  comparisons += o.comparisons;
  possible += o.possible;
  called += o.called;
  // most_called is a maximum, not a sum.
  most_called = std::max(most_called, o.most_called);
  classes.add(o.classes);
}

void PairWindow::add(const PairWindow& o) {
  no_sites += o.no_sites;
  diffs += o.diffs;
  comparisons += o.comparisons;
  possible += o.possible;
  wc_a += o.wc_a;
  wc_b += o.wc_b;
  wc_c += o.wc_c;
  hudson_numerator += o.hudson_numerator;
  hudson_denominator += o.hudson_denominator;
}

void WindowCounts::reset(int npop) {
  sites = 0;
  snps = 0;
  populations.resize(static_cast<std::size_t>(npop));
  for (PopulationWindow& p : populations) {
    // The NeutralityClasses object is kept, emptied by clear(), while every other field returns to
    // its default.
    NeutralityClasses classes = std::move(p.classes);
    classes.clear();
    p = PopulationWindow{};
    p.classes = std::move(classes);
  }
  // One slot per unordered pair, in the order (0,1), (0,2), ..., (1,2), ... that site_terms fills;
  // 3 populations give 3 slots.
  pairs.assign(static_cast<std::size_t>(npop) * static_cast<std::size_t>(npop - 1) / 2, PairWindow{});
  NeutralityClasses classes = std::move(whole.classes);
  classes.clear();
  whole = PopulationWindow{};
  whole.classes = std::move(classes);
}

void WindowCounts::add(const WindowCounts& o) {
  sites += o.sites;
  snps += o.snps;
  // Expects `o` to have as many populations and pairs as this.
  for (std::size_t p = 0; p < populations.size(); ++p) populations[p].add(o.populations[p]);
  for (std::size_t k = 0; k < pairs.size(); ++k) pairs[k].add(o.pairs[k]);
  whole.add(o.whole);
}

namespace {

// One population's terms from its allele counts and allele slots.
void population_terms(std::span<const std::int32_t> counts, std::int64_t slots, SiteTerms::Population& t) {
  // possible counts pairs among all allele slots, called or not; diffs and comparisons come from
  // within_site over the counts.
  const PairwiseCount w = within_site(counts);
  t.diffs = w.diffs;
  t.comparisons = w.comparisons;
  t.possible = pairs_of(slots);
  std::int32_t called = 0;
  int kinds = 0;
  for (const std::int32_t c : counts) {
    called += c;
    kinds += c > 0;
  }
  t.called = called;
  // has_data looks at the first two alleles' counts; segregating needs at least two alleles with
  // copies.
  t.has_data = counts[0] > 0 || (counts.size() > 1 && counts[1] > 0);
  t.segregating = kinds >= 2;
}

void add_population(PopulationWindow& w, const SiteTerms::Population& t) {
  w.diffs += t.diffs;
  w.comparisons += t.comparisons;
  w.possible += t.possible;
  // Diffs, comparisons and possible add at every site; the rest only where the population has
  // data.
  if (!t.has_data) return;
  w.no_sites += 1;
  w.called += t.called;
  w.most_called = std::max(w.most_called, t.called);
  w.classes.add(t.called, t.diffs, t.segregating);
}

}  // namespace

void site_terms(const SiteCounts& site, const SiteTermsRequest& request, SiteTerms& out) {
  const int npop = site.npop;
  const std::size_t alleles = static_cast<std::size_t>(site.alleles);
  out.populations.resize(static_cast<std::size_t>(npop));
  out.pairs.resize(static_cast<std::size_t>(npop) * static_cast<std::size_t>(npop - 1) / 2);

  // Alleles are counted as present over all populations together: exactly two makes a SNP, exactly
  // one (or an invariant kind) an invariant site, whatever the site's kind.
  int distinct = 0;
  for (std::size_t u = 0; u < alleles; ++u) {
    std::int64_t copies = 0;
    for (int p = 0; p < npop; ++p) copies += site.called[static_cast<std::size_t>(p) * alleles + u];
    distinct += copies > 0;
  }
  out.snp = distinct == 2;
  out.invariant = site.kind == SiteKind::invariant || distinct == 1;

  // The pooled counts and summed slots give the terms of all samples as one population.
  std::vector<std::int32_t>& pooled = out.pooled;
  pooled.assign(alleles, 0);
  std::int64_t slots = 0;
  for (int p = 0; p < npop; ++p) {
    const std::span<const std::int32_t> counts = site.counts(p);
    population_terms(counts, site.slots[static_cast<std::size_t>(p)], out.populations[static_cast<std::size_t>(p)]);
    for (std::size_t u = 0; u < alleles; ++u) pooled[u] += counts[u];
    slots += site.slots[static_cast<std::size_t>(p)];
  }
  population_terms(pooled, slots, out.whole);

  std::size_t k = 0;
  for (int p = 0; p < npop; ++p) {
    for (int q = p + 1; q < npop; ++q, ++k) {
      SiteTerms::Pair& t = out.pairs[k];
      const PairwiseCount b = between_site(site.counts(p), site.counts(q));
      t.diffs = b.diffs;
      t.comparisons = b.comparisons;
      // Possible between-population pairs are slots of p times slots of q: 10 and 8 give 80.
      t.possible = std::int64_t{site.slots[static_cast<std::size_t>(p)]} * site.slots[static_cast<std::size_t>(q)];
      t.has_data = out.populations[static_cast<std::size_t>(p)].has_data &&
                   out.populations[static_cast<std::size_t>(q)].has_data;
      t.wc = WcTerms{};
      t.hudson = HudsonTerms{};
      // Fst terms stay at their defaults except at SNPs, and each estimator is computed only when
      // requested.
      if (!out.snp) continue;
      if (request.wc) {
        const auto diploid = [&](int x) {
          // The diploid arrays hold one row of `alleles` entries per population.
          const std::size_t row = static_cast<std::size_t>(x) * alleles;
          return DiploidCounts{site.diploid[static_cast<std::size_t>(x)],
                               {site.diploid_copies.data() + row, alleles},
                               {site.heterozygotes.data() + row, alleles}};
        };
        t.wc = wc_site(diploid(p), diploid(q));
      }
      if (request.hudson) t.hudson = hudson_site(site.counts(p), site.counts(q));
    }
  }
}

void add_site(WindowCounts& window, const SiteTerms& site) {
  // Every site counts here, whether or not any population has data.
  window.sites += 1;
  window.snps += site.snp;
  for (std::size_t p = 0; p < site.populations.size(); ++p) add_population(window.populations[p], site.populations[p]);
  add_population(window.whole, site.whole);
  for (std::size_t k = 0; k < site.pairs.size(); ++k) {
    const SiteTerms::Pair& t = site.pairs[k];
    PairWindow& w = window.pairs[k];
    w.diffs += t.diffs;
    w.comparisons += t.comparisons;
    w.possible += t.possible;
    // A pair has data only when both populations do.
    w.no_sites += t.has_data;
    if (!site.snp) continue;
    add_finite(w.wc_a, t.wc.a);
    add_finite(w.wc_b, t.wc.b);
    add_finite(w.wc_c, t.wc.c);
    add_finite(w.hudson_numerator, t.hudson.numerator);
    add_finite(w.hudson_denominator, t.hudson.denominator);
  }
}

WindowAccumulator::WindowAccumulator(const WindowPlan& plan, int npop, SiteTermsRequest request,
                                     WindowSink sink)
    : plan_(plan), npop_(npop), request_(request), sink_(std::move(sink)) {}

// Window `index` of the current chromosome: the selected BED window, or the regular window
// starting at 1 + index*step. Example: size 100, step 50, index 3 gives [151, 250]; none once the
// start passes `to`.
std::optional<Interval> WindowAccumulator::planned(std::int64_t index) const {
  if (bed_ != nullptr) {
    if (index >= static_cast<std::int64_t>(bed_->size())) return std::nullopt;
    return (*bed_)[static_cast<std::size_t>(index)];
  }
  if (plan_.bed != nullptr) return std::nullopt;  // a chromosome without BED windows
  const std::int64_t start = 1 + index * plan_.step;
  if (start > to_) return std::nullopt;
  return Interval{start, start + plan_.size - 1};
}

void WindowAccumulator::begin(const std::string& chromosome, std::optional<std::int64_t> length,
                              std::int64_t from, std::int64_t to) {
  chromosome_ = chromosome;
  length_ = length;
  from_ = from;
  to_ = to;
  last_ = 0;
  active_ = true;
  open_.clear();
  next_index_ = 0;
  bed_ = nullptr;
  // Recorded so finish() knows which BED chromosomes were read.
  begun_.insert(chromosome);
  if (plan_.bed != nullptr) {
    // The windows that overlap [from, to], in their order.
    bed_selected_.clear();
    const auto it = plan_.bed->windows.find(chromosome);
    if (it != plan_.bed->windows.end())
      for (const Interval& w : it->second)
        if (w.end >= from && w.start <= to) bed_selected_.push_back(w);
    bed_ = &bed_selected_;
  } else {
    // The first window whose end reaches `from`: window k ends at k*step + size. Example: from
    // 1000, size 100, step 50 gives ceil(900/50) = 18, window [901, 1000].
    next_index_ = std::max<std::int64_t>(0, ceil_div(from - plan_.size, plan_.step));
  }
}

void WindowAccumulator::open_until(std::int64_t position) {
  for (;;) {
    const std::optional<Interval> w = planned(next_index_);
    // Windows open in index order, each once its start is reached.
    if (!w || w->start > position) return;
    WindowCounts counts;
    // Counts of emitted windows are reused; reset() sizes them for npop_.
    if (!spare_.empty()) {
      counts = std::move(spare_.back());
      spare_.pop_back();
    }
    counts.reset(npop_);
    open_.push_back(Open{next_index_, w->start, w->end, std::move(counts)});
    ++next_index_;
  }
}

void WindowAccumulator::emit_front() {
  Open& w = open_.front();
  // The Window's pointers are valid only during the sink call; the counts are then kept for reuse.
  sink_(Window{&chromosome_, w.start, w.end, &w.counts});
  spare_.push_back(std::move(w.counts));
  open_.pop_front();
}

void WindowAccumulator::record(std::int64_t position, const SiteCounts* site) {
  last_ = position;
  open_until(position);
  while (!open_.empty() && open_.front().end < position) emit_front();
  // A skipped record only moves the windows along.
  if (site == nullptr) return;
  bool terms = false;
  for (Open& w : open_) {
    if (w.start > position || w.end < position) continue;
    // Site terms are computed once per record, and only when some open window covers it.
    if (!terms) {
      site_terms(*site, request_, terms_);
      terms = true;
    }
    add_site(w.counts, terms_);
  }
}

void WindowAccumulator::end() {
  // Ending twice does nothing.
  if (!active_) return;
  active_ = false;
  if (bed_ != nullptr) {
    // Every selected BED window is emitted, even one with no record.
    open_until(kGenomeEnd);
    while (!open_.empty()) emit_front();
    return;
  }
  if (plan_.bed != nullptr) return;
  // The stretch ends at the chromosome's length (or its last record, if
  // later or the length is unknown), within the region.
  std::int64_t extent = std::max(length_.value_or(0), last_);
  extent = std::min(extent, to_);
  std::int64_t last_index = -1;
  // With no length and no record, or an extent before the region, nothing is emitted.
  if (extent >= from_ && extent > 0) {
    // The earliest window reaching the extent, capped at the last one starting within it. Example:
    // extent 1050, size 100, step 50 gives min(ceil(950/50) = 19, 1049/50 = 20) = 19, window [951,
    // 1050]; an extent of 30 gives window 0, [1, 100].
    last_index = std::min(ceil_div(std::max<std::int64_t>(extent - plan_.size, 0), plan_.step),
                          (extent - 1) / plan_.step);
    open_until(1 + last_index * plan_.step);
  }
  while (!open_.empty() && open_.front().index <= last_index) emit_front();
  // Windows past the extent are dropped without being emitted.
  open_.clear();
}

void WindowAccumulator::finish() {
  // Only BED plans have windows on chromosomes never read; they come out empty, in the order of
  // plan_.bed->chromosomes.
  if (plan_.bed == nullptr) return;
  for (const std::string& chromosome : plan_.bed->chromosomes) {
    if (begun_.count(chromosome) != 0) continue;
    begin(chromosome, std::nullopt);
    end();
  }
}

}  // namespace gadrin
