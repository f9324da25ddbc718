// The window run read as stretches apart (as gadrin-mpi's ranks read them)
// gives the windows, counters and failures of one reading.
#include "genome/window_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gadrin/error.h"

namespace gadrin {
namespace {

const std::string kE2e = std::string(GADRIN_SOURCE_DIR) + "/tests/e2e/";

// Every value of a window, reals as their exact hexadecimal form.
std::string fingerprint(int pass, const Window& w) {
  std::string s;
  char buffer[128];
  const auto add = [&](const char* format, auto... values) {
    std::snprintf(buffer, sizeof buffer, format, values...);
    s += buffer;
  };
  const auto population = [&](const PopulationWindow& p) {
    add(" [%lld %lld %lld %lld %lld %d", static_cast<long long>(p.no_sites), static_cast<long long>(p.diffs),
        static_cast<long long>(p.comparisons), static_cast<long long>(p.possible), static_cast<long long>(p.called),
        p.most_called);
    for (const std::int64_t x : p.classes.segregating) add(" s%lld", static_cast<long long>(x));
    for (const std::int64_t x : p.classes.diffs) add(" d%lld", static_cast<long long>(x));
    s += "]";
  };
  const WindowCounts& c = *w.counts;
  add("%d %s:%lld-%lld %lld %lld", pass, w.chromosome->c_str(), static_cast<long long>(w.start),
      static_cast<long long>(w.end), static_cast<long long>(c.sites), static_cast<long long>(c.snps));
  for (const PopulationWindow& p : c.populations) population(p);
  population(c.whole);
  for (const PairWindow& p : c.pairs)
    add(" {%lld %lld %lld %lld %a %a %a %a %a}", static_cast<long long>(p.no_sites), static_cast<long long>(p.diffs),
        static_cast<long long>(p.comparisons), static_cast<long long>(p.possible), p.wc_a, p.wc_b, p.wc_c,
        p.hudson_numerator, p.hudson_denominator);
  return s;
}

// What a run gave: its windows (of both passes, in the order they came),
// counters and warnings.
struct Outcome {
  std::vector<std::string> windows;
  std::int64_t used = 0, chromosomes = 0;
  std::vector<std::int64_t> skipped;
  std::vector<std::string> warnings;
  bool operator==(const Outcome&) const = default;
};

// Reads every stretch but the first in a run of its own, made from the job
// as another rank makes it, the last first; hands them on in genome order.
class Apart : public StretchReading {
 public:
  std::size_t stretches = 0;
  std::vector<std::size_t> failing;  // stretches that fail elsewhere, whatever they hold

  void read(const StretchJob& job, const std::vector<GenomeStretch>& pieces,
            const std::function<StretchResult(std::size_t)>& local,
            const std::function<void(std::size_t, StretchResult&)>& take) override {
    stretches = pieces.size();
    std::vector<StretchResult> results(pieces.size());
    for (std::size_t k = pieces.size(); k-- > 1;) {
      std::vector<std::string> warnings;
      VcfWindowRun other(job.vcf, job.popmap, job.options, warnings);
      results[k] = other.read_stretch(pieces[k], job.passes);
    }
    results[0] = local(0);
    for (const std::size_t k : failing) {
      results[k] = StretchResult{};
      results[k].failed = true;
      results[k].message = "stretch " + std::to_string(k) + " failed elsewhere\n";
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) take(k, results[k]);
  }
};

struct Case {
  const char* name;
  std::string vcf, popmap;
  WindowOptions options;
  std::int64_t block = 0;  // a block pass beside the windows, when > 0
};

Outcome run(const Case& c, StretchReading* others) {
  Outcome o;
  VcfWindowRun run(c.vcf, c.popmap, c.options, o.warnings);
  const auto sink = [&o](int pass) {
    return [&o, pass](const Window& w) { o.windows.push_back(fingerprint(pass, w)); };
  };
  std::vector<VcfWindowRun::BlockPass> blocks;
  if (c.block > 0) blocks.push_back({c.block, SiteTermsRequest{true, true}, sink(1)});
  run.run(sink(0), blocks, o.warnings, others);
  o.used = run.used_sites();
  o.chromosomes = run.chromosomes();
  const SkippedRecords& s = run.skipped();
  o.skipped = {s.indels, s.symbolic, s.multiallelic, s.other, s.not_listed};
  return o;
}

std::vector<Case> cases() {
  const std::string tiny = kE2e + "data/tiny.vcf.gz", tiny_map = kE2e + "data/tiny_popmap.txt";
  const std::string small = kE2e + "data/genome_small.vcf.gz", small_map = kE2e + "data/genome_small.map";
  std::vector<Case> out;
  WindowOptions o;
  o.window = 4;
  o.stats = {"pi", "dxy", "fst", "tajima_d"};
  out.push_back({"two chromosomes", tiny, tiny_map, o, 3});
  WindowOptions sliding = o;
  sliding.window = 300;
  sliding.step = 125;
  sliding.fst = FstEstimator::hudson;
  out.push_back({"sliding windows, blocks", small, small_map, sliding, 1000});
  WindowOptions multi = o;
  multi.multiallelic = true;
  multi.sites = kE2e + "cases/genome_tiny_sites/sites.txt";
  out.push_back({"site list, multiallelic", tiny, tiny_map, multi, 0});
  WindowOptions bed = o;
  bed.bed = kE2e + "cases/genome_split_bed/w.bed";  // a chromosome without records first
  out.push_back({"BED windows", tiny, tiny_map, bed, 0});
  WindowOptions regions = o;
  regions.regions = {"chr2", "chr1:2-9"};
  out.push_back({"regions", kE2e + "cases/genome_bcf_region/tiny.bcf", tiny_map, regions, 2});
  out.push_back({"BCF, header in another order", kE2e + "cases/genome_bcf_file_order/order.bcf", tiny_map, o, 0});
  return out;
}

TEST(WindowRunApart, GivesWhatOneReadingGives) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Outcome one = run(c, nullptr);
    Apart apart;
    const Outcome shared = run(c, &apart);
    EXPECT_GE(apart.stretches, 2u);
    EXPECT_FALSE(one.windows.empty());
    EXPECT_EQ(shared, one);
  }
}

TEST(WindowRunApart, StretchesFollowTheFileOrTheRegions) {
  const std::string tiny_map = kE2e + "data/tiny_popmap.txt";
  struct Expected {
    std::string vcf;
    std::vector<std::string> regions;
    std::vector<std::string> stretches;  // "CHR" whole, "text" for a region
    bool whole;
  };
  const Expected table[] = {
      {kE2e + "data/tiny.vcf.gz", {}, {"chr1", "chr2"}, true},
      {kE2e + "cases/genome_bcf_file_order/order.bcf", {}, {"chr1", "chr2"}, true},
      {kE2e + "data/tiny.vcf.gz", {"chr2:1-3", "chr1"}, {"chr2:1-3", "chr1"}, false},
      {kE2e + "data/tiny.vcf", {}, {}, true},  // no index: read here whole
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.vcf);
    WindowOptions o;
    o.regions = e.regions;
    std::vector<std::string> warnings;
    const VcfWindowRun run(e.vcf, tiny_map, o, warnings);
    std::vector<std::string> got;
    for (const GenomeStretch& s : run.stretches()) {
      got.push_back(s.region.text);
      EXPECT_EQ(s.whole, e.whole);
      EXPECT_GT(s.weight, 0);
    }
    EXPECT_EQ(got, e.stretches);
  }
}

std::string message_of(const Case& c, StretchReading* others) {
  try {
    (void)run(c, others);
  } catch (const Error& e) {
    return e.message();
  }
  return "no error";
}

TEST(WindowRunApart, FailsWithTheMessageOfOneReading) {
  WindowOptions o;
  o.window = 5;
  const std::string bad = kE2e + "cases/genome_error_second_chromosome/bad.vcf.gz";
  const std::string map = kE2e + "data/tiny_popmap.txt";
  const Case whole{"whole", bad, map, o, 0};
  // Read apart, chr2 fails without a line number; read again from the
  // start, it fails as one reading does.
  Apart apart;
  EXPECT_EQ(message_of(whole, &apart), bad + ":16: chr2:4: sample 'a1': allele index 3 past the 1 listed allele\n");
  EXPECT_EQ(message_of(whole, &apart), message_of(whole, nullptr));
  // Regions are read through the index by one process too.
  Case regions = whole;
  regions.options.regions = {"chr1", "chr2"};
  EXPECT_EQ(message_of(regions, &apart), message_of(regions, nullptr));

  // A failure that one reading does not meet (a rank that could not open
  // the file) is the message; the first in genome order when several fail.
  const Case good{"good", kE2e + "data/tiny.vcf.gz", map, o, 0};
  Apart elsewhere;
  elsewhere.failing = {1};
  EXPECT_EQ(message_of(good, &elsewhere), "stretch 1 failed elsewhere\n");
  elsewhere.failing = {1, 0};
  EXPECT_EQ(message_of(good, &elsewhere), "stretch 0 failed elsewhere\n");
}

}  // namespace
}  // namespace gadrin
