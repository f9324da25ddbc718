/*
 * The messages between rank 0 and the stretch-reading ranks are written and read as plain Bytes.
 * Each get function reads fields in exactly the order its put function writes them.
 * share_stretches splits stretches greedily by weight, and put_assignment and get_assignment carry
 * one rank's job. result_parts cuts a StretchResult into parts that get_result_part appends back
 * together; only the final part carries the counters and the failure. Counts read here are checked
 * against, or capped by, the bytes left before anything is sized from them.
 */
#include "mpi/genome_messages.h"

#include <algorithm>
#include <numeric>

namespace gadrin {
namespace {

void put_population(Bytes& out, const PopulationWindow& w) {
  out.put(w.no_sites);
  out.put(w.diffs);
  out.put(w.comparisons);
  out.put(w.possible);
  out.put(w.called);
  out.put(w.most_called);
  out.put_vector(w.classes.segregating);
  out.put_vector(w.classes.diffs);
}

void get_population(Bytes& in, PopulationWindow& w) {
  w.no_sites = in.get<std::int64_t>();
  w.diffs = in.get<std::int64_t>();
  w.comparisons = in.get<std::int64_t>();
  w.possible = in.get<std::int64_t>();
  w.called = in.get<std::int64_t>();
  w.most_called = in.get<std::int32_t>();
  in.get_vector(w.classes.segregating);
  in.get_vector(w.classes.diffs);
}

void put_window(Bytes& out, const StretchResult::Emitted& w) {
  out.put(w.pass);
  out.put_string(w.chromosome);
  out.put(w.start);
  out.put(w.end);
  const WindowCounts& c = w.counts;
  out.put(c.sites);
  out.put(c.snps);
  // size() is a size_t, which matches the get<std::size_t> in get_window.
  out.put(c.populations.size());
  for (const PopulationWindow& p : c.populations) put_population(out, p);
  out.put_vector(c.pairs);
  put_population(out, c.whole);
}

void get_window(Bytes& in, StretchResult::Emitted& w) {
  w.pass = in.get<int>();
  w.chromosome = in.get_string();
  w.start = in.get<std::int64_t>();
  w.end = in.get<std::int64_t>();
  WindowCounts& c = w.counts;
  c.sites = in.get<std::int64_t>();
  c.snps = in.get<std::int64_t>();
  const auto npop = in.get<std::size_t>();
  // Each population takes several bytes, so a count above the bytes left cannot be right.
  if (npop > in.size()) fatal(stderr, "gadrin-mpi: a message ends early\n");
  c.populations.resize(npop);
  for (PopulationWindow& p : c.populations) get_population(in, p);
  in.get_vector(c.pairs);
  get_population(in, c.whole);
}

}  // namespace

// Example: weights {5,3,3,1} and 2 ranks. Stretch 0 goes to rank 0 (load 5), then 1 to rank 1 (3)
// and 2 to rank 1 (6); 3 goes to rank 0 (6), giving {0,3} and {1,2}.
std::vector<std::vector<std::size_t>> share_stretches(const std::vector<std::int64_t>& weights, int ranks) {
  // A count of ranks below 1 is treated as 1.
  std::vector<std::vector<std::size_t>> shares(static_cast<std::size_t>(std::max(ranks, 1)));
  std::vector<std::size_t> order(weights.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The stable sort keeps stretches of equal weight in number order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
  std::vector<std::int64_t> load(shares.size(), 0);
  for (const std::size_t k : order) {
    // min_element returns the first minimum, which is the lowest rank among equals.
    const std::size_t r = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    shares[r].push_back(k);
    // A stretch of no weight still counts, so that empty ones spread too.
    load[r] += std::max<std::int64_t>(weights[k], 1);
  }
  // Each rank's list is put back into stretch-number order, the order in which it reads them.
  for (std::vector<std::size_t>& s : shares) std::sort(s.begin(), s.end());
  return shares;
}

void put_assignment(Bytes& out, const StretchAssignment& a) {
  const StretchJob& j = a.job;
  out.put_string(j.vcf);
  out.put_string(j.popmap);
  const WindowOptions& o = j.options;
  out.put(o.window);
  out.put(o.step);
  out.put_string(o.bed);
  out.put(o.regions.size());
  for (const std::string& r : o.regions) out.put_string(r);
  out.put_string(o.sites);
  out.put(o.stats.size());
  for (const std::string& s : o.stats) out.put_string(s);
  out.put(o.fst);
  out.put(o.fst_components);
  out.put(o.multiallelic);
  out.put(o.threads);
  out.put(j.passes.windows);
  out.put_vector(j.passes.blocks);
  out.put(a.numbers.size());
  for (std::size_t k = 0; k < a.numbers.size(); ++k) {
    const GenomeStretch& s = a.stretches[k];
    out.put(a.numbers[k]);
    out.put_string(s.region.text);
    out.put_string(s.region.chromosome);
    out.put(s.region.start);
    out.put(s.region.end);
    out.put(s.whole);
    out.put(s.weight);
  }
}

StretchAssignment get_assignment(Bytes& in) {
  StretchAssignment a;
  StretchJob& j = a.job;
  j.vcf = in.get_string();
  j.popmap = in.get_string();
  WindowOptions& o = j.options;
  o.window = in.get<std::int64_t>();
  o.step = in.get<std::int64_t>();
  o.bed = in.get_string();
  // The count is capped by the bytes left, so a bad count cannot size a huge vector.
  o.regions.resize(std::min(in.get<std::size_t>(), in.size()));
  for (std::string& r : o.regions) r = in.get_string();
  o.sites = in.get_string();
  o.stats.resize(std::min(in.get<std::size_t>(), in.size()));
  for (std::string& s : o.stats) s = in.get_string();
  o.fst = in.get<FstEstimator>();
  o.fst_components = in.get<bool>();
  o.multiallelic = in.get<bool>();
  o.threads = in.get<int>();
  j.passes.windows = in.get<bool>();
  in.get_vector(j.passes.blocks);
  // Every stretch needs several bytes, so the cap bounds the loop as well.
  const std::size_t n = std::min(in.get<std::size_t>(), in.size());
  for (std::size_t k = 0; k < n; ++k) {
    a.numbers.push_back(in.get<std::size_t>());
    GenomeStretch s;
    s.region.text = in.get_string();
    s.region.chromosome = in.get_string();
    s.region.start = in.get<std::int64_t>();
    s.region.end = in.get<std::int64_t>();
    s.whole = in.get<bool>();
    s.weight = in.get<std::int64_t>();
    a.stretches.push_back(std::move(s));
  }
  return a;
}

// Windows are added until the window bytes reach limit, with at least one window per part. For
// example, with 40 MB windows and a 64 MB limit, 40 < 64 lets a second in, and 80 ends the part. A
// result with no windows still makes one part, marked last, carrying the counters.
std::vector<Bytes> result_parts(std::size_t number, const StretchResult& r, std::size_t limit) {
  std::vector<Bytes> parts;
  std::size_t next = 0;
  do {
    Bytes part;
    part.put(number);
    Bytes windows;
    std::size_t count = 0;
    while (next < r.windows.size() && (count == 0 || windows.size() < limit)) {
      put_window(windows, r.windows[next++]);
      ++count;
    }
    const bool last = next == r.windows.size();
    part.put(last);
    part.put(count);
    // The windows are appended as raw bytes after their count, so the reader parses them in place.
    part.put(windows.bytes().data(), windows.size());
    if (last) {
      part.put(r.begun);
      part.put(r.used);
      part.put(r.invariant);
      part.put(r.other_genotypes);
      part.put(r.skipped);
      part.put(r.failed);
      part.put_string(r.message);
      part.put(r.stream);
      part.put(r.status);
    }
    parts.push_back(std::move(part));
  } while (next < r.windows.size());
  return parts;
}

bool get_result_part(Bytes& in, std::size_t& number, StretchResult& r) {
  number = in.get<std::size_t>();
  const bool last = in.get<bool>();
  // A count larger than the bytes left is capped there.
  const auto count = std::min(in.get<std::size_t>(), in.size());
  for (std::size_t k = 0; k < count; ++k) {
    r.windows.emplace_back();
    get_window(in, r.windows.back());
  }
  if (last) {
    r.begun = in.get<bool>();
    r.used = in.get<std::int64_t>();
    r.invariant = in.get<bool>();
    r.other_genotypes = in.get<std::int64_t>();
    r.skipped = in.get<SkippedRecords>();
    r.failed = in.get<bool>();
    r.message = in.get_string();
    r.stream = in.get<Stream>();
    r.status = in.get<int>();
  }
  // Only the last part fills the counters, failure flag, message, stream and status.
  return last;
}

}  // namespace gadrin
