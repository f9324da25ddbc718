/*
 * Checks the interval helpers: region text parsed into a chromosome and an inclusive one-based
 * range, overlap checks across regions, BED windows read from a file, and a site list queried one
 * chromosome at a time. Each file-based test first writes its input with written(), then reads it
 * back. Each failure is checked by its message through EXPECT_GADRIN_ERROR.
 */
#include "genome/intervals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/error.h"

namespace gadrin {
namespace {

// Writes text to a file called name in the gtest temporary folder and returns its path, so the
// readers get a real file.
std::string written(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// Only a numeric tail after the last colon becomes a range: "HLA:A:5-9" keeps "HLA:A" as the
// chromosome, while "HLA:A" and "c:x-9" are whole names. A missing or open end gives kGenomeEnd,
// and a missing start gives 1.
TEST(Intervals, Regions) {
  const struct {
    const char* text;
    const char* chromosome;
    std::int64_t start, end;
  } cases[] = {
      {"chr2L", "chr2L", 1, kGenomeEnd},
      {"chr2L:100-200", "chr2L", 100, 200},
      {"chr2L:100", "chr2L", 100, kGenomeEnd},
      {"chr2L:100-", "chr2L", 100, kGenomeEnd},
      {"HLA:A:5-9", "HLA:A", 5, 9},
      {"HLA:A", "HLA:A", 1, kGenomeEnd},
      {"c:x-9", "c:x-9", 1, kGenomeEnd},
  };
  for (const auto& c : cases) {
    const GenomeRegion r = parse_region(c.text);
    EXPECT_EQ(r.chromosome, c.chromosome) << c.text;
    EXPECT_EQ(r.start, c.start) << c.text;
    EXPECT_EQ(r.end, c.end) << c.text;
  }
  // An end before its start, a start of 0 and an empty chromosome are each refused, and the
  // message repeats the option text.
  EXPECT_GADRIN_ERROR((void)parse_region("c:20-10"), Stream::err, "invalid option --region=c:20-10");
  EXPECT_GADRIN_ERROR((void)parse_region("c:0-10"), Stream::err, "invalid option --region=c:0-10");
  EXPECT_GADRIN_ERROR((void)parse_region(":5-9"), Stream::err, "invalid option --region=:5-9");
  // Ends are inclusive, so c:1-10 and c:10-20 share position 10 and overlap, even with region d
  // listed between them.
  EXPECT_GADRIN_ERROR(check_regions({parse_region("c:1-10"), parse_region("d"), parse_region("c:10-20")}),
                      Stream::err, "--region=c:1-10 and --region=c:10-20 overlap");
  // c:1-10 and c:11-20 only touch, so no error is expected.
  check_regions({parse_region("c:1-10"), parse_region("c:11-20"), parse_region("d")});
}

TEST(Intervals, BedWindowsAreOneBasedAndSorted) {
  // Track, comment and blank lines are skipped and extra columns are ignored. BED start 10 becomes
  // 11 while end 20 stays, and the c2 window 0-100, listed later, sorts first by start.
  // Chromosomes keep the order in which they first appear.
  const BedWindows bed =
      read_bed_windows(written("w.bed", "track name=x\n# note\nc2\t10\t20\textra\nc1\t5\t6\nc2\t0\t100\n\n"));
  EXPECT_EQ(bed.chromosomes, (std::vector<std::string>{"c2", "c1"}));
  ASSERT_EQ(bed.windows.at("c2").size(), 2u);
  EXPECT_EQ(bed.windows.at("c2")[0].start, 1);
  EXPECT_EQ(bed.windows.at("c2")[0].end, 100);
  EXPECT_EQ(bed.windows.at("c2")[1].start, 11);
  EXPECT_EQ(bed.windows.at("c2")[1].end, 20);
  EXPECT_EQ(bed.windows.at("c1")[0].start, 6);
}

// Every BED error names the file and its one-based line; an END equal to START is refused.
TEST(Intervals, BadBedLines) {
  EXPECT_GADRIN_ERROR((void)read_bed_windows(written("b1.bed", "c\t5\n")), Stream::err, "b1.bed:1: expected CHROM<TAB>START<TAB>END");
  EXPECT_GADRIN_ERROR((void)read_bed_windows(written("b2.bed", "c\t1\t2\nc\tx\t5\n")), Stream::err, "b2.bed:2: START 'x' is not a number");
  EXPECT_GADRIN_ERROR((void)read_bed_windows(written("b3.bed", "c\t5\t5\n")), Stream::err, "b3.bed:1: END 5 is not after START 5");
  EXPECT_GADRIN_ERROR((void)read_bed_windows(testing::TempDir() + "none.bed"), Stream::err, "Can't open --windows file:");
}

TEST(Intervals, SiteList) {
  // The file lists c:9 before c:3, but queries go in ascending order after begin() picks a
  // chromosome. Asking for the same position twice stays true, and a chromosome not in the file
  // (e) contains nothing.
  SiteList list = SiteList::read(written("s.txt", "# sites\nc\t9\nc\t3\nd\t1\n"));
  list.begin("c");
  EXPECT_FALSE(list.contains(1));
  EXPECT_TRUE(list.contains(3));
  EXPECT_TRUE(list.contains(3)) << "a repeated position";
  EXPECT_FALSE(list.contains(4));
  EXPECT_TRUE(list.contains(9));
  list.begin("e");
  EXPECT_FALSE(list.contains(1));
  EXPECT_GADRIN_ERROR((void)SiteList::read(written("s2.txt", "c 9\n")), Stream::err, "s2.txt:1: expected CHROM<TAB>POS");
  EXPECT_GADRIN_ERROR((void)SiteList::read(written("s3.txt", "c\t0\n")), Stream::err, "s3.txt:1: POS '0' is not a positive number");
}

}  // namespace
}  // namespace gadrin
