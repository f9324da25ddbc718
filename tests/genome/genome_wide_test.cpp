// The genome-wide run of a VCF file: blocks per chromosome, values equal to
// the window counts summed, resampling errors and the public genome().
#include "genome/genome_wide.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gadrin/gadrin.h"
#include "gadrin/genome.h"

namespace gadrin {
namespace {

// A temporary file removed at the end of the test.
class TempFile {
 public:
  // The path joins the process id and a counter shared by all instances, so the two files of one
  // test and runs in parallel processes get different names.
  TempFile(const std::string& text, const char* suffix) {
    path_ = ::testing::TempDir() + "genome_wide_test_" + std::to_string(::getpid()) + "_" +
            std::to_string(counter_++) + suffix;
    std::FILE* f = std::fopen(path_.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// Three populations of two diploid samples: chr1 of 2500 bases and chr2 of
// 600 (its ##contig lengths), a record every 5 bases, genotypes from a
// fixed sequence of numbers, a tenth of them missing.
std::string small_vcf() {
  std::string text =
      "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=2500>\n##contig=<ID=chr2,length=600>\n"
      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta1\ta2\tb1\tb2\tc1\tc2\n";
  // A fixed linear congruential generator makes the file the same on every run, and next yields 15
  // bits. Each record draws in order: SNP or not, then for each sample the missing check and, on
  // SNP records only, two alleles. Adding a draw shifts every later genotype.
  unsigned state = 12345;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (const auto& [chrom, length] : {std::pair<const char*, int>{"chr1", 2500}, {"chr2", 600}}) {
    for (int pos = 5; pos <= length; pos += 5) {
      // About one record in four carries ALT C. The rest have no ALT but are still read, since
      // sites_used counts every record.
      const bool snp = next() % 4 == 0;
      text += std::string(chrom) + "\t" + std::to_string(pos) + "\t.\tA\t" + (snp ? "C" : ".") +
              "\t.\tPASS\t.\tGT";
      for (int s = 0; s < 6; ++s) {
        if (next() % 10 == 0) {
          text += "\t./.";
          continue;
        }
        const int bias = s / 2;  // populations differ in frequency
        // Allele 1 comes with chance (1 + bias)/6: 1/6 in A, 2/6 in B and 3/6 in C.
        const auto allele = [&] { return snp && static_cast<int>(next() % 6) < 1 + bias ? '1' : '0'; };
        const char x = allele(), y = allele();
        text += std::string("\t") + x + "/" + y;
      }
      text += "\n";
    }
  }
  return text;
}

// Maps each sample to its population: two samples each in A, B and C, in the header's order.
const char* kMap = "a1\tA\na2\tA\nb1\tB\nb2\tB\nc1\tC\nc2\tC\n";

// Warnings are collected and dropped; these tests look only at the result.
GenomeWide run(const std::string& vcf, const std::string& map, const GenomeRequest& r) {
  std::vector<std::string> warnings;
  return genome_wide(vcf, map, r, warnings);
}

TEST(GenomeWide, BlocksDoNotSpanChromosomesAndAShortOneIsOneBlock) {
  const TempFile vcf(small_vcf(), ".vcf"), map(kMap, ".map");
  GenomeRequest r;
  r.block = 1000;
  const GenomeWide g = run(vcf.path(), map.path(), r);
  // chr1: [1,1000], [1001,2000], [2001,3000]; chr2, shorter: [1,1000].
  EXPECT_EQ(g.blocks, 4);
  // A block wider than both chromosomes leaves one block per chromosome.
  r.block = 1000000;
  EXPECT_EQ(run(vcf.path(), map.path(), r).blocks, 2);
  EXPECT_EQ(g.reading.chromosomes, 2);
  // 500 records on chr1 (2500 / 5) and 120 on chr2 (600 / 5), monomorphic ones included.
  EXPECT_EQ(g.reading.sites_used, 500 + 120);
}

TEST(GenomeWide, ValuesAreTheWindowCountsSummed) {
  const TempFile vcf(small_vcf(), ".vcf"), map(kMap, ".map");
  GenomeRequest r;
  // Blocks of 700 and windows of 300 cut the chromosomes differently. Equal values therefore show
  // that each genome-wide ratio comes from summed counts, not from averages over windows or
  // blocks.
  r.block = 700;
  const GenomeWide g = run(vcf.path(), map.path(), r);
  WindowOptions o;
  o.window = 300;
  o.stats = {"pi", "dxy", "fst"};
  const WindowTables t = windows(vcf.path(), map.path(), o);
  const Table& pi = t.at("pi");
  const Table& dxy = t.at("dxy");
  for (int p = 0; p < 3; ++p) {
    std::int64_t diffs = 0, comparisons = 0;
    for (std::size_t row = 0; row < pi.rows(); ++row)
      if (pi.column("pop").text[row] == g.layout.populations[static_cast<std::size_t>(p)]) {
        diffs += pi.column("count_diffs").integers[row];
        comparisons += pi.column("count_comparisons").integers[row];
      }
    // pi of population p is its total count_diffs over its total count_comparisons across every
    // window row of that population.
    EXPECT_EQ(g.values[static_cast<std::size_t>(g.index.pi(p))],
              static_cast<double>(diffs) / static_cast<double>(comparisons));
  }
  std::int64_t diffs = 0, comparisons = 0;
  for (std::size_t row = 0; row < dxy.rows(); ++row)
    if (dxy.column("pop1").text[row] == "A" && dxy.column("pop2").text[row] == "C") {
      diffs += dxy.column("count_diffs").integers[row];
      comparisons += dxy.column("count_comparisons").integers[row];
    }
  EXPECT_EQ(g.values[static_cast<std::size_t>(g.index.dxy(1))],
            static_cast<double>(diffs) / static_cast<double>(comparisons));
  // The pooled sample: every difference and comparison within and between.
  double all_diffs = 0, all_comparisons = 0;
  for (const PopulationWindow& w : g.total.populations) all_diffs += static_cast<double>(w.diffs),
                                                        all_comparisons += static_cast<double>(w.comparisons);
  for (const PairWindow& w : g.total.pairs) all_diffs += static_cast<double>(w.diffs),
                                            all_comparisons += static_cast<double>(w.comparisons);
  EXPECT_EQ(g.values[static_cast<std::size_t>(g.index.whole_pi())], all_diffs / all_comparisons);
}

TEST(GenomeWide, ResamplingNeedsTwoBlocks) {
  const TempFile vcf(small_vcf(), ".vcf"), map(kMap, ".map");
  GenomeRequest r;
  // 5000 exceeds both chromosome lengths, so each chromosome is one block.
  r.block = 5000;
  r.resampling = Resampling::jackknife;
  // chr1 and chr2 are a block each: two blocks, enough.
  EXPECT_EQ(run(vcf.path(), map.path(), r).blocks, 2);
  GenomeRequest one;
  one.block = 5000;
  one.resampling = Resampling::bootstrap;
  one.replicates = 10;
  // The cut is at the first chr2 record: the ##contig line reads "chr2," rather than "chr2" and a
  // tab, so it stays. That leaves a file with one block.
  const TempFile chr1(small_vcf().substr(0, small_vcf().find("chr2\t")), ".vcf");
  try {
    (void)run(chr1.path(), map.path(), one);
    FAIL() << "no error";
  } catch (const Error& e) {
    // The error names the minimum block count and the file.
    EXPECT_NE(e.message().find("needs 2 blocks or more"), std::string::npos) << e.message();
    EXPECT_NE(e.message().find(chr1.path()), std::string::npos) << e.message();
  }
}

TEST(GenomeWide, BootstrapIsTheSameForAnyThreadsAndSeedsDiffer) {
  const TempFile vcf(small_vcf(), ".vcf"), map(kMap, ".map");
  GenomeRequest r;
  // Blocks of 300 give 9 on chr1 (2500 rounded up) and 2 on chr2, enough to resample.
  r.block = 300;
  r.resampling = Resampling::bootstrap;
  r.replicates = 50;
  r.seed = 9;
  const GenomeWide one = run(vcf.path(), map.path(), r);
  // Replicates must not depend on the thread count, so the errors must match one by one.
  r.windows.threads = 2;
  const GenomeWide two = run(vcf.path(), map.path(), r);
  ASSERT_EQ(one.errors.size(), two.errors.size());
  for (std::size_t s = 0; s < one.errors.size(); ++s)
    if (!std::isnan(one.errors[s])) {
      EXPECT_EQ(one.errors[s], two.errors[s]) << s;
    }
  ASSERT_TRUE(one.trees && two.trees);
  // A new seed must change at least the error of pi(0).
  r.seed = 10;
  const GenomeWide other = run(vcf.path(), map.path(), r);
  EXPECT_NE(one.errors[static_cast<std::size_t>(one.index.pi(0))],
            other.errors[static_cast<std::size_t>(other.index.pi(0))]);
}

TEST(GenomeWide, PublicGenomeGivesTheRunsValues) {
  const TempFile vcf(small_vcf(), ".vcf"), map(kMap, ".map");
  GenomeOptions o;
  o.block = 400;
  o.jackknife = true;
  const AnalysisResult r = genome(vcf.path(), map.path(), o);
  // The same run through the internal request, to compare field by field.
  GenomeRequest q;
  q.block = 400;
  q.resampling = Resampling::jackknife;
  const GenomeWide g = run(vcf.path(), map.path(), q);
  ASSERT_EQ(r.populations.size(), 3u);
  ASSERT_EQ(r.pairs.size(), 3u);
  EXPECT_EQ(r.populations[1].name, "B");
  EXPECT_EQ(r.populations[1].size, 2);
  EXPECT_EQ(r.populations[1].diversity, g.values[static_cast<std::size_t>(g.index.pi(1))]);
  EXPECT_EQ(r.populations[1].se, g.errors[static_cast<std::size_t>(g.index.pi(1))]);
  // pairs[2] is B with C, in the same pair order as index.da and index.dxy.
  EXPECT_EQ(r.pairs[2].population1, "B");
  EXPECT_EQ(r.pairs[2].da, g.values[static_cast<std::size_t>(g.index.da(2))]);
  EXPECT_EQ(r.pairs[2].dxy_se, g.errors[static_cast<std::size_t>(g.index.dxy(2))]);
  EXPECT_EQ(r.whole.diversity, g.values[static_cast<std::size_t>(g.index.whole_pi())]);
  EXPECT_FALSE(r.newick.empty());
  EXPECT_EQ(r.newick.back(), ';');
  bool fst = false;
  for (const StatisticRow& row : r.statistics)
    if (row.scope == "pair" && row.statistic == "Fst" && row.population == "A" && row.population2 == "B") {
      fst = true;
      // The A-B Fst row is pair index 0.
      EXPECT_EQ(row.value, g.values[static_cast<std::size_t>(g.index.fst(0))]);
      ASSERT_TRUE(row.se.has_value());
    }
  EXPECT_TRUE(fst);
  GenomeOptions both = o;
  // Asking for jackknife and replicates together throws.
  both.replicates = 10;
  EXPECT_THROW((void)genome(vcf.path(), map.path(), both), Error);
  GenomeOptions none;
  none.block = 400;
  const AnalysisResult plain = genome(vcf.path(), map.path(), none);
  // Without resampling the errors are NaN, while the values stay the same.
  EXPECT_TRUE(std::isnan(plain.populations[0].se));
  EXPECT_EQ(plain.populations[0].diversity, r.populations[0].diversity);
}

}  // namespace
}  // namespace gadrin
