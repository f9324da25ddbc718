// The stretches' sharing among ranks and the messages of their jobs and
// results, read back.
#include "mpi/genome_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gadrin/error.h"

namespace gadrin {
namespace {

TEST(ShareStretches, HeaviestFirstToTheLeastLoadedRank) {
  struct Case {
    std::vector<std::int64_t> weights;
    int ranks;
    std::vector<std::vector<std::size_t>> shares;
  };
  // For example, with weights {9,1,1,1,8} on 2 ranks: 9 goes to rank 0 and 8 to rank 1. The first
  // 1 goes to rank 1 (load 9). The next 1 meets a 9–9 tie, which goes to the lower rank 0. The
  // last 1 goes to rank 1. That gives loads 10 and 10, with each share listed in genome order.
  const Case table[] = {
      {{10, 10}, 2, {{0}, {1}}},                       // two equal chromosomes
      {{10, 10}, 1, {{0, 1}}},                         // one process reads all
      {{5, 9}, 3, {{1}, {0}, {}}},                     // more ranks than stretches
      {{9, 1, 1, 1, 8}, 2, {{0, 2}, {1, 3, 4}}},       // loads 10 and 10
      {{3, 3, 3, 3}, 3, {{0, 3}, {1}, {2}}},           // equals in genome order
      {{0, 0, 0}, 3, {{0}, {1}, {2}}},                 // no weight known: spread
      {{}, 2, {{}, {}}},
  };
  for (const Case& c : table) EXPECT_EQ(share_stretches(c.weights, c.ranks), c.shares);
}

// Every field depends on pass, start or the population index, so windows differ from one another
// and any field lost or swapped in transit changes the bytes.
StretchResult::Emitted window(int pass, const std::string& chromosome, std::int64_t start, int npop) {
  StretchResult::Emitted w;
  w.pass = pass;
  w.chromosome = chromosome;
  w.start = start;
  w.end = start + 99;
  WindowCounts& c = w.counts;
  // reset sizes populations for npop before they are indexed below.
  c.reset(npop);
  c.sites = start + 1;
  c.snps = 3;
  for (int p = 0; p < npop; ++p) {
    c.populations[static_cast<std::size_t>(p)].diffs = 7 * p + start;
    c.populations[static_cast<std::size_t>(p)].most_called = p;
    c.populations[static_cast<std::size_t>(p)].classes.add(4 + p, 2, true);
  }
  c.whole.classes.add(9, 5, false);
  for (PairWindow& pair : c.pairs) {
    pair.wc_a = 0.1 * static_cast<double>(start);
    // Negative zero and the smallest subnormal survive only if doubles are carried bit for bit;
    // bytes_of comparisons would catch a change.
    pair.wc_b = -0.0;
    pair.hudson_numerator = std::numeric_limits<double>::denorm_min();
  }
  return w;
}

// The bytes of a result, whole: equal bytes, equal results.
std::vector<char> bytes_of(const StretchResult& r) {
  // With no size limit the whole result fits in a single part, the front one.
  return result_parts(0, r, std::numeric_limits<std::size_t>::max()).front().bytes();
}

TEST(ResultParts, ReadBackWholeInAnyNumberOfParts) {
  StretchResult r;
  for (int k = 0; k < 7; ++k) r.windows.push_back(window(k % 2, k < 4 ? "chr1" : "chrX", 100 * k + 1, 3));
  r.begun = true;
  r.used = 1234;
  r.invariant = true;
  r.other_genotypes = 5;
  r.skipped.indels = 2;
  r.skipped.not_listed = 9;
  StretchResult failed;
  failed.failed = true;
  failed.message = "calls.vcf.gz: chr2:4: bad\n";
  failed.status = 1;
  // A result with windows, a failed result with a message, and an empty default result.
  for (const StretchResult& original : {r, failed, StretchResult{}}) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{2000}, std::size_t{1} << 30}) {
      std::vector<Bytes> parts = result_parts(41, original, limit);
      ASSERT_FALSE(parts.empty());
      if (limit == 1) {
        // A one-byte limit puts each window in its own part, and even a result with no windows
        // yields one part.
        EXPECT_EQ(parts.size(), std::max<std::size_t>(original.windows.size(), 1));
      }
      StretchResult back;
      for (std::size_t k = 0; k < parts.size(); ++k) {
        std::size_t number = 0;
        // get_result_part returns true only on the last part. Each call adds into back and must
        // recover the number 41.
        EXPECT_EQ(get_result_part(parts[k], number, back), k + 1 == parts.size());
        EXPECT_EQ(number, 41u);
        // Each part is read to its exact end, with no bytes left over.
        EXPECT_TRUE(parts[k].at_end());
      }
      EXPECT_EQ(bytes_of(back), bytes_of(original));
      EXPECT_EQ(back.message, original.message);
      EXPECT_EQ(back.windows.size(), original.windows.size());
    }
  }
}

TEST(ResultParts, AMessageCutShortThrows) {
  StretchResult r;
  r.windows.push_back(window(0, "chr1", 1, 2));
  const Bytes whole = result_parts(0, r, 1 << 20).front();
  // Cuts at zero bytes, inside the header, halfway and one byte short must each throw rather than
  // yield a partial result.
  for (const std::size_t keep : {std::size_t{0}, std::size_t{5}, whole.size() / 2, whole.size() - 1}) {
    Bytes cut;
    cut.bytes().assign(whole.bytes().begin(), whole.bytes().begin() + static_cast<std::ptrdiff_t>(keep));
    StretchResult back;
    std::size_t number = 0;
    EXPECT_THROW((void)get_result_part(cut, number, back), Error) << keep;
  }
}

TEST(Assignment, ReadsBack) {
  StretchAssignment a;
  a.job.vcf = "calls.bcf";
  a.job.popmap = "map.tsv";
  a.job.options.window = 5000;
  a.job.options.step = 1000;
  a.job.options.bed = "w.bed";
  a.job.options.regions = {"chr1:1-10", "chr2"};
  a.job.options.sites = "sites.txt";
  a.job.options.stats = {"pi", "fst"};
  a.job.options.fst = FstEstimator::hudson;
  a.job.options.fst_components = true;
  a.job.options.multiallelic = true;
  a.job.options.threads = 3;
  a.job.passes.windows = true;
  // Each block is a size followed by its terms, in the order wc then hudson, as the checks on
  // blocks[1] show.
  a.job.passes.blocks = {{1000000, {true, false}}, {77, {false, true}}};
  a.numbers = {1, 4};
  GenomeStretch s;
  s.region.text = "chr2";
  s.region.chromosome = "chr2";
  s.whole = true;
  s.weight = 99;
  GenomeStretch t;
  t.region.text = "chr1:1-10";
  t.region.chromosome = "chr1";
  t.region.start = 1;
  t.region.end = 10;
  a.stretches = {s, t};
  Bytes bytes;
  put_assignment(bytes, a);
  const StretchAssignment b = get_assignment(bytes);
  // get_assignment consumes exactly the bytes put_assignment wrote.
  EXPECT_TRUE(bytes.at_end());
  const WindowOptions& o = b.job.options;
  EXPECT_EQ(b.job.vcf, a.job.vcf);
  EXPECT_EQ(b.job.popmap, a.job.popmap);
  EXPECT_EQ(o.window, 5000);
  EXPECT_EQ(o.step, 1000);
  EXPECT_EQ(o.bed, "w.bed");
  EXPECT_EQ(o.regions, a.job.options.regions);
  EXPECT_EQ(o.sites, "sites.txt");
  EXPECT_EQ(o.stats, a.job.options.stats);
  EXPECT_EQ(o.fst, FstEstimator::hudson);
  EXPECT_TRUE(o.fst_components);
  EXPECT_TRUE(o.multiallelic);
  EXPECT_EQ(o.threads, 3);
  EXPECT_TRUE(b.job.passes.windows);
  ASSERT_EQ(b.job.passes.blocks.size(), 2u);
  EXPECT_EQ(b.job.passes.blocks[1].size, 77);
  EXPECT_FALSE(b.job.passes.blocks[1].terms.wc);
  EXPECT_TRUE(b.job.passes.blocks[1].terms.hudson);
  EXPECT_EQ(b.numbers, a.numbers);
  ASSERT_EQ(b.stretches.size(), 2u);
  EXPECT_EQ(b.stretches[0].region.chromosome, "chr2");
  // s never set an end, yet it reads back as kGenomeEnd.
  EXPECT_EQ(b.stretches[0].region.end, kGenomeEnd);
  EXPECT_TRUE(b.stretches[0].whole);
  EXPECT_EQ(b.stretches[0].weight, 99);
  EXPECT_EQ(b.stretches[1].region.text, "chr1:1-10");
  EXPECT_EQ(b.stretches[1].region.end, 10);
  EXPECT_FALSE(b.stretches[1].whole);
}

}  // namespace
}  // namespace gadrin
