/*
 * Exercises VcfReader on the same text in three forms: plain, bgzipped in tiny blocks, and BCF
 * converted with htslib. It checks that each form gives the same per-population counts. Each
 * helper builds a file from kHeader plus records, and select() maps samples a and b to population
 * 0, c and d to population 1, and leaves e out. read_all() or read_region() then pushes every
 * record into a Collect sink. Further tests cover site kinds, ordering rules, errors that name the
 * file, line and position, bad headers, indexed regions, and one thread against two.
 */
#include "genome/vcf_reader.h"

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/io.h"

namespace gadrin {
namespace {

// A VCF of two populations of two samples each and a fifth sample left out.
const char* kHeader =
    "##fileformat=VCFv4.2\n##contig=<ID=c1,length=100>\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\td\te\n";

// A file under the test's temporary folder holding `text`.
std::string written(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// One record as the sink saw it. used is false when the reader passed no counts, and site is then
// a default SiteCounts.
struct Seen {
  std::int64_t position;
  bool used;
  SiteCounts site;
};

// Keeps each chromosome name and each record in the order the reader delivers them, copying *site
// into its own Seen.
class Collect : public RecordSink {
 public:
  void chromosome(const std::string& name) override { chromosomes.push_back(name); }
  void record(std::int64_t position, const SiteCounts* site) override {
    records.push_back({position, site != nullptr, site != nullptr ? *site : SiteCounts{}});
  }
  std::vector<std::string> chromosomes;
  std::vector<Seen> records;
};

// How a test's text reaches the reader.
enum class Encoding {
  plain,
  bgzf_small_blocks,  // bgzipped in blocks of 7 bytes after the first: lines span blocks
  bcf,
};

// `text` written under `name` in that encoding; the path.
std::string encoded(const std::string& name, const std::string& text, Encoding encoding) {
  // The plain file is always written. The BCF branch reads it back through htslib, and the other
  // forms reuse its path as the base name.
  const std::string plain = written(name, text);
  if (encoding == Encoding::plain) return plain;
  // For example "genotypes.vcf" becomes "genotypes.vcf.gz" or "genotypes.vcf.bcf".
  const std::string path = plain + (encoding == Encoding::bcf ? ".bcf" : ".gz");
  if (encoding == Encoding::bgzf_small_blocks) {
    BGZF* out = bgzf_open(path.c_str(), "w");
    // The first block is long enough for the format to be recognised.
    for (std::size_t at = 0, size = 64; at < text.size(); at += size, size = 7) {
      EXPECT_GE(bgzf_write(out, text.data() + at, std::min<std::size_t>(size, text.size() - at)), 0);
      EXPECT_EQ(bgzf_flush(out), 0);
    }
    EXPECT_EQ(bgzf_close(out), 0);
    return path;
  }
  // BCF needs its FORMAT fields declared.
  std::string declared = text;
  // The declarations go right after the first header line, the ##fileformat line.
  declared.insert(declared.find('\n') + 1,
                  "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                  "##FORMAT=<ID=AD,Number=R,Type=Integer,Description=\"Depths\">\n"
                  "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n");
  // Overwrites the plain file with the declared header, because that file is what htslib reads for
  // the conversion.
  written(name, declared);
  htsFile* in = hts_open(plain.c_str(), "r");
  htsFile* out = hts_open(path.c_str(), "wb");
  bcf_hdr_t* header = bcf_hdr_read(in);
  EXPECT_EQ(bcf_hdr_write(out, header), 0);
  bcf1_t* record = bcf_init();
  while (bcf_read(in, header, record) == 0) EXPECT_EQ(bcf_write(out, header, record), 0);
  bcf_destroy(record);
  bcf_hdr_destroy(header);
  hts_close(in);
  hts_close(out);
  return path;
}

// Reads kHeader plus body in one thread with no site list. multiallelic is passed through to
// select().
Collect read(const std::string& body, bool multiallelic = false, const std::string& name = "reader.vcf",
             Encoding encoding = Encoding::plain) {
  VcfReader reader(encoded(name, kHeader + body, encoding), 1);
  reader.select({0, 0, 1, 1, -1}, 2, multiallelic, nullptr);
  Collect c;
  reader.read_all(c);
  return c;
}

constexpr Encoding kEncodings[] = {Encoding::plain, Encoding::bgzf_small_blocks, Encoding::bcf};

// Builds one data line: 9 fixed columns plus the 5 genotype columns make the 14 that the reader
// expects.
std::string record(const std::string& pos, const std::string& ref, const std::string& alt,
                   const std::string& genotypes, const std::string& format = "GT") {
  return "c1\t" + pos + "\t.\t" + ref + "\t" + alt + "\t.\tPASS\t.\t" + format + "\t" + genotypes + "\n";
}

// Worked example for "unphased and phased": a (0/1) and b (1|1) give population 0 one 0 and three
// 1s, and c and d give population 1 four 0s, so called is {1, 3, 4, 0}. The single heterozygote a
// gives heterozygotes {1, 1, 0, 0}.
struct GenotypeCase {
  const char* what;
  std::string genotypes;  // five samples, tab-separated
  std::vector<std::int32_t> called;  // [pop * 2 + allele]
  std::vector<std::int32_t> slots;
  std::vector<std::int32_t> diploid;
  std::vector<std::int32_t> heterozygotes;
  friend void PrintTo(const GenotypeCase& c, std::ostream* os) { *os << c.what; }
};

class Genotypes : public testing::TestWithParam<GenotypeCase> {};

TEST_P(Genotypes, AreCountedPerPopulation) {
  const GenotypeCase& c = GetParam();
  for (const Encoding encoding : kEncodings) {
    SCOPED_TRACE(static_cast<int>(encoding));
    // Fields that FORMAT does not name have no BCF form.
    if (encoding == Encoding::bcf && c.genotypes.find(':') != std::string::npos) continue;
    // Twice, so that the second site shows the tallies start again from zero.
    const Collect got = read(record("5", "A", "G", c.genotypes) + record("6", "A", "G", c.genotypes), false,
                             "genotypes.vcf", encoding);
    ASSERT_EQ(got.records.size(), 2u);
    for (const Seen& seen : got.records) {
      const SiteCounts& s = seen.site;
      EXPECT_EQ(s.kind, SiteKind::biallelic);
      EXPECT_EQ(s.called, c.called);
      EXPECT_EQ(s.slots, c.slots);
      EXPECT_EQ(s.diploid, c.diploid);
      EXPECT_EQ(s.heterozygotes, c.heterozygotes);
    }
  }
}

// case_name names each instance after its what text.
INSTANTIATE_TEST_SUITE_P(
    VcfReader, Genotypes,
    testing::Values(
        GenotypeCase{"unphased and phased", "0/1\t1|1\t0|0\t0/0\t1/1", {1, 3, 4, 0}, {4, 4}, {2, 2}, {1, 1, 0, 0}},
        GenotypeCase{"missing calls", "./.\t.\t0/0\t.|.\t1/1", {0, 0, 2, 0}, {4, 4}, {0, 1}, {0, 0, 0, 0}},
        GenotypeCase{"half called", "0/.\t1/1\t./1\t0/1\t0/0", {1, 2, 1, 2}, {4, 4}, {1, 1}, {0, 0, 1, 1}},
        GenotypeCase{"haploid", "0\t1\t.\t1\t0/0", {1, 1, 0, 1}, {2, 2}, {0, 0}, {0, 0, 0, 0}},
        GenotypeCase{"mixed ploidy", "0\t0/1\t1/1/1\t.\t0", {2, 1, 0, 3}, {3, 6}, {1, 0}, {1, 1, 0, 0}},
        GenotypeCase{"other fields after GT", "0/1:3,4:7\t1/1:0,5\t0/0\t./.:.\t0/0", {1, 3, 2, 0}, {4, 4}, {2, 1},
                     {1, 1, 0, 0}}),
    testing_support::case_name<GenotypeCase>);

TEST(VcfReader, LinesAcrossBlocksCarriageReturnsAndNoLastNewline) {
  // A line longer than a block of the decompressor, CRLF line ends, and a
  // last line without its newline.
  const std::string info(200000, 'x');
  // The first record ends in CRLF and the second has no newline. In the second, a and b (1/1) give
  // four 1s, and c (0/1) and d (0/0) give three 0s and one 1: {0, 4, 3, 1}.
  const std::string text = kHeader + ("c1\t4\t.\tA\tG\t.\tPASS\t" + info + "\tGT\t0/1\t1|1\t0/0\t0/0\t1/1\r\n") +
                           "c1\t9\t.\tA\tG\t.\tPASS\t.\tGT\t1/1\t1/1\t0/1\t0/0\t1/1";
  for (const Encoding encoding : {Encoding::plain, Encoding::bgzf_small_blocks}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    VcfReader reader(encoded("spanning.vcf", text, encoding), 1);
    reader.select({0, 0, 1, 1, -1}, 2, false, nullptr);
    Collect c;
    reader.read_all(c);
    ASSERT_EQ(c.records.size(), 2u);
    EXPECT_EQ(c.records[0].site.called, (std::vector<std::int32_t>{1, 3, 4, 0}));
    EXPECT_EQ(c.records[1].site.called, (std::vector<std::int32_t>{0, 4, 3, 1}));
  }
}

TEST(VcfReader, TwoThreadsReadWhatOneReads) {
  // 12 MB of text: the decompressing thread's buffers of 4 MB end inside lines.
  std::string body;
  // Three genotype rows alternate by pos % 3. The INFO column runs from 2900 to 3199 bytes, so
  // lines vary in length.
  const std::string genotypes[] = {"0/1\t1|1\t0/0\t./.\t1/1", "0|0\t0/1\t1/1\t0/0\t0", "./.\t0/0\t0|1\t1/1\t0/1"};
  for (int pos = 1; pos <= 4000; ++pos)
    body += "c1\t" + std::to_string(pos) + "\t.\tA\tG\t.\tPASS\t" + std::string(2900 + pos % 300, 'i') +
            "\tGT\t" + genotypes[pos % 3] + "\n";
  BGZF* out = bgzf_open((testing::TempDir() + "threads.vcf.gz").c_str(), "w");
  const std::string text = kHeader + body;
  // The whole text goes in one write, leaving block sizes to BGZF.
  ASSERT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(bgzf_close(out), 0);
  std::vector<Collect> got(2);
  // got[0] holds the one-thread reading and got[1] the two-thread reading of the same file.
  for (int threads = 1; threads <= 2; ++threads) {
    VcfReader reader(testing::TempDir() + "threads.vcf.gz", threads);
    reader.select({0, 0, 1, 1, -1}, 2, false, nullptr);
    reader.read_all(got[static_cast<std::size_t>(threads - 1)]);
  }
  ASSERT_EQ(got[0].records.size(), 4000u);
  ASSERT_EQ(got[1].records.size(), 4000u);
  for (std::size_t k = 0; k < 4000; ++k) {
    EXPECT_EQ(got[1].records[k].position, got[0].records[k].position);
    EXPECT_EQ(got[1].records[k].site.called, got[0].records[k].site.called);
    EXPECT_EQ(got[1].records[k].site.slots, got[0].records[k].site.slots);
  }
}

TEST(VcfReader, GtNeedNotComeFirst) {
  // GT is the second FORMAT field here; the leading DP value 3 is ignored.
  const Collect got = read(record("5", "A", "G", "3:0/1\t3:1/1\t3:0/0\t3:0/0\t3:0/0", "DP:GT"));
  EXPECT_EQ(got.records[0].site.called, (std::vector<std::int32_t>{1, 3, 4, 0}));
}

// used is whether the reader should hand over counts. alleles is the count expected when it does.
struct KindCase {
  const char* what;
  std::string ref, alt;
  bool multiallelic;
  bool used;
  int alleles;
};

TEST(VcfReader, SitesUsedAndSkippedByKind) {
  const KindCase cases[] = {
      {"invariant", "A", ".", false, true, 1},
      {"invariant whatever REF", "ACG", ".", false, true, 1},
      {"biallelic", "A", "G", false, true, 2},
      {"multiallelic skipped", "A", "G,T", false, false, 0},
      {"multiallelic used", "A", "G,T", true, true, 3},
      {"indel", "A", "AT", false, false, 0},
      {"deletion", "AT", "A", true, false, 0},
      {"symbolic", "A", "<NON_REF>", false, false, 0},
      {"SNP and symbolic", "A", "G,<*>", true, false, 0},
      {"spanning deletion", "A", "*", false, false, 0},
      {"breakend", "A", "A[c1:5[", false, false, 0},
  };
  for (const KindCase& k : cases) {
    // Only the three-allele case uses allele 2 (sample a is 0/2), keeping every index within the
    // listed alleles.
    const std::string genotypes = k.alleles == 3 ? "0/2\t1/1\t0/0\t0/0\t0/0" : "0/0\t0/0\t0/0\t0/0\t0/0";
    const Collect got = read(record("5", k.ref, k.alt, genotypes), k.multiallelic);
    ASSERT_EQ(got.records.size(), 1u) << k.what;
    // Every kind still arrives as a record. The multiallelic flag decides only the A to G,T case.
    // Indels, symbolic and breakend alleles and spanning deletions stay unused even with the flag
    // on.
    EXPECT_EQ(got.records[0].used, k.used) << k.what;
    if (k.used) {
      EXPECT_EQ(got.records[0].site.alleles, k.alleles) << k.what;
    }
  }
}

TEST(VcfReader, ChromosomesAndPositionsInOrder) {
  // The second c1:1 record is an indel, so a skipped record may repeat a position. The chromosome
  // callback fires once per new chromosome.
  const Collect got = read(record("1", "A", ".", "0/0\t0/0\t0/0\t0/0\t0/0") +
                           record("1", "A", "AT", "0/0\t0/0\t0/0\t0/0\t0/0") +
                           "c2\t3\t.\tA\t.\t.\t.\t.\tGT\t0\t0\t0\t0\t0\n");
  EXPECT_EQ(got.chromosomes, (std::vector<std::string>{"c1", "c2"}));
  ASSERT_EQ(got.records.size(), 3u);
  EXPECT_EQ(got.records[1].position, 1) << "a repeated position is allowed";
  EXPECT_FALSE(got.records[1].used);
}

TEST(VcfReader, ContigLengthsAndSamples) {
  // A file of header lines only. The contig length comes from ##contig, an unknown contig gives no
  // value, and samples() lists every column, including the left-out e.
  VcfReader reader(written("header.vcf", kHeader), 1);
  EXPECT_EQ(reader.contig_length("c1"), std::optional<std::int64_t>(100));
  EXPECT_FALSE(reader.contig_length("c2").has_value());
  EXPECT_EQ(reader.samples(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_FALSE(reader.is_bcf());
}

TEST(VcfReader, SiteListKeepsListedSites) {
  const std::string list = written("sites.txt", "c1\t2\nc1\t4\n");
  SiteList sites = SiteList::read(list);
  // Position 1 is not listed, so it arrives unused and counts in skipped().not_listed. Listed
  // invariant and biallelic sites are used.
  VcfReader reader(written("listed.vcf", std::string(kHeader) + record("1", "A", ".", "0\t0\t0\t0\t0") +
                                             record("2", "A", ".", "0\t0\t0\t0\t0") +
                                             record("4", "A", "G", "0\t1\t0\t0\t0")),
                   1);
  reader.select({0, 0, 1, 1, -1}, 2, false, &sites);
  Collect c;
  reader.read_all(c);
  ASSERT_EQ(c.records.size(), 3u);
  EXPECT_FALSE(c.records[0].used);
  EXPECT_TRUE(c.records[1].used);
  EXPECT_TRUE(c.records[2].used);
  EXPECT_EQ(reader.skipped().not_listed, 1);
}

struct ErrorCase {
  const char* what;
  std::string body;
  const char* message;
};

TEST(VcfReader, BadRecordsNameFileLineAndPosition) {
  const ErrorCase cases[] = {
      {"too few columns", record("5", "A", "G", "0/1\t0/0\t0/0\t0/0"), ":4: c1:5: expected 14 tab-separated columns, found 13"},
      {"too many columns", record("5", "A", ".", "0\t0\t0\t0\t0\t0"), ":4: c1:5: expected 14 tab-separated columns, found 15"},
      {"skipped record with too few", record("5", "A", "AT", "0\t0"), "expected 14 tab-separated columns, found 11"},
      {"POS not a number", record("5a", "A", "G", "0\t0\t0\t0\t0"), ":4: c1: POS '5a' is not a number"},
      {"POS empty", record("", "A", "G", "0\t0\t0\t0\t0"), "POS '' is not a number"},
      {"position goes back", record("5", "A", ".", "0\t0\t0\t0\t0") + record("4", "A", ".", "0\t0\t0\t0\t0"),
       ":5: c1:4: position 4 comes after position 5"},
      {"chromosome comes back",
       record("5", "A", ".", "0\t0\t0\t0\t0") + "c2\t1\t.\tA\t.\t.\t.\t.\tGT\t0\t0\t0\t0\t0\n" +
           record("9", "A", ".", "0\t0\t0\t0\t0"),
       ":6: c1:9: chromosome 'c1' comes back after 'c2'"},
      {"allele past those listed", record("5", "A", "G", "0/2\t0\t0\t0\t0"),
       "c1:5: sample 'a': allele index 2 past the 2 listed alleles"},
      {"ALT allele at an invariant site", record("5", "A", ".", "0\t0\t1\t0\t0"),
       "sample 'c': allele index 1 past the 1 listed allele\n"},
      {"no GT", record("5", "A", "G", "3\t3\t3\t3\t3", "DP"), "c1:5: no GT field in FORMAT 'DP'"},
      {"unreadable genotype", record("5", "A", "G", "0/1\t0-1\t0\t0\t0"), "sample 'b': genotype '0-1' cannot be read"},
      {"empty genotype", record("5", "A", "G", "0/1\t\t0\t0\t0"), "sample 'b': genotype '' cannot be read"},
  };
  // Each case runs plain and in 7-byte blocks, so the line in the message must not depend on block
  // boundaries.
  for (const ErrorCase& c : cases)
    for (const Encoding encoding : {Encoding::plain, Encoding::bgzf_small_blocks}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(static_cast<int>(encoding));
      EXPECT_GADRIN_ERROR((void)read(c.body, false, "bad.vcf", encoding), Stream::err, c.message);
    }
}

TEST(VcfReader, BadHeaders) {
  // The expected message is matched as a pattern, hence the escaped parentheses and the .* below.
  // Columns are counted from 1, so the two x samples sit at 10 and 12.
  EXPECT_GADRIN_ERROR(VcfReader(written("dup.vcf", "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\t"
                                                   "FILTER\tINFO\tFORMAT\tx\ty\tx\n"),
                                1),
                      Stream::err, "dup.vcf: sample 'x' is named twice in the header \\(columns 10 and 12\\)");
  EXPECT_GADRIN_ERROR(VcfReader(written("nochrom.vcf", "##fileformat=VCFv4.2\n"), 1), Stream::err,
                      "nochrom.vcf: no #CHROM header line");
  EXPECT_GADRIN_ERROR(VcfReader(written("notvcf.txt", ">a\nACGT\n"), 1), Stream::err,
                      "notvcf.txt: not a VCF or BCF file");
  EXPECT_GADRIN_ERROR(VcfReader(testing::TempDir() + "absent.vcf", 1), Stream::err,
                      "Can't open input-file:.*absent.vcf");
}

TEST(VcfReader, RegionsReadOnlyTheirRecords) {
  // Three chromosomes in blocks of 7 bytes, indexed; positions 1 to 9 on each.
  std::string body;
  for (const char* chromosome : {"c0", "c1", "c2"})
    for (int pos = 1; pos <= 9; ++pos)
      body += std::string(chromosome) + "\t" + std::to_string(pos) + "\t.\tA\t.\t.\tPASS\t.\tGT\t0\t0\t0\t0\t0\n";
  const std::string path = encoded("regions.vcf", kHeader + body, Encoding::bgzf_small_blocks);
  // Builds a tabix index with the VCF preset; read_region reads through it.
  ASSERT_EQ(tbx_index_build(path.c_str(), 0, &tbx_conf_vcf), 0);
  struct RegionCase {
    const char* region;
    std::vector<std::int64_t> positions;
  };
  // "c2:9" runs from 9 to the end, which holds only position 9. A range past the last record and
  // an absent chromosome both give nothing rather than an error.
  const RegionCase cases[] = {{"c1:3-6", {3, 4, 5, 6}}, {"c0", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                              {"c2:9", {9}}, {"c2:10-20", {}}, {"c9", {}}};
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.region);
    // A fresh reader for each region.
    VcfReader reader(path, 1);
    reader.select({0, 0, 1, 1, -1}, 2, false, nullptr);
    Collect got;
    reader.read_region(parse_region(c.region), got);
    std::vector<std::int64_t> positions;
    for (const Seen& seen : got.records) positions.push_back(seen.position);
    EXPECT_EQ(positions, c.positions);
  }
}

TEST(VcfReader, RegionWithoutIndexIsRefused) {
  // An uncompressed file has no index, so read_region refuses it.
  VcfReader reader(written("plain.vcf", std::string(kHeader) + record("5", "A", ".", "0\t0\t0\t0\t0")), 1);
  reader.select({0, 0, 1, 1, -1}, 2, false, nullptr);
  Collect c;
  EXPECT_GADRIN_ERROR(reader.read_region(parse_region("c1:1-10"), c), Stream::err,
                      "--region needs an index");
}

TEST(VcfReader, TellsVariantFilesFromAlignments) {
  // A missing file gives false rather than an error, just as FASTA text does.
  EXPECT_TRUE(is_variant_file(written("v.vcf", std::string(kHeader))));
  EXPECT_FALSE(is_variant_file(written("a.fasta", ">a\nACGT\n")));
  EXPECT_FALSE(is_variant_file(testing::TempDir() + "missing.vcf"));
}

}  // namespace
}  // namespace gadrin
