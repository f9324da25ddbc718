// The public windows(): the tables hold what the window files hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gadrin/gadrin.h"
#include "support/error.h"

namespace gadrin {
namespace {

const std::string kData = std::string(GADRIN_SOURCE_DIR) + "/tests/e2e/data/";

TEST(GenomeLibrary, TablesOfASmallVcf) {
  WindowOptions o;
  o.window = 5;
  o.stats = {"tajima_d", "pi", "fst"};  // come back in table order
  const WindowTables t = windows(kData + "tiny.vcf", kData + "tiny_popmap.txt", o);
  ASSERT_EQ(t.tables.size(), 3u);
  EXPECT_EQ(t.tables[0].name, "pi");
  EXPECT_EQ(t.tables[2].name, "tajima_d");
  const Table& pi = t.at("pi");
  ASSERT_EQ(pi.rows(), 8u);  // 2 populations x (3 windows on chr1, 1 on chr2)
  EXPECT_EQ(pi.column("pop").text[0], "A");
  EXPECT_EQ(pi.column("window_pos_2").integers[0], 5);
  EXPECT_DOUBLE_EQ(pi.column("avg_pi").reals[0], 0.25);
  EXPECT_EQ(pi.column("count_missing").integers[1], 5);
  EXPECT_TRUE(std::isnan(pi.column("avg_pi").reals[4])) << "a window without data";
  EXPECT_DOUBLE_EQ(t.at("fst").column("avg_wc_fst").reals[0], 2.0 / 3.0);
  ASSERT_EQ(t.warnings.size(), 2u);
  EXPECT_NE(t.warnings[0].find("'c1'"), std::string::npos);
  EXPECT_GADRIN_ERROR((void)t.at("dxy"), Stream::err, "no dxy table");
  EXPECT_GADRIN_ERROR((void)pi.column("avg_dxy"), Stream::err, "no column avg_dxy");
}

TEST(GenomeLibrary, AlignmentWindowsFromMemory) {
  const Alignment a = Alignment::from_sequences({"a", "b", "c", "d"}, {"ACGTA", "ACGTT", "ATG-A", "ACNTA"});
  const Populations p = Populations::from_labels(a, {"x", "x", "y", "y"});
  WindowOptions o;
  o.window = 2;
  o.stats = {"pi"};
  const WindowTables t = windows(a, p, "aln", o);
  const Table& pi = t.at("pi");
  ASSERT_EQ(pi.rows(), 6u);  // 3 windows x 2 populations
  EXPECT_EQ(pi.column("chromosome").text[0], "aln");
  // Window 5-6: column 5 differs within x (A, T); y has A, A.
  EXPECT_DOUBLE_EQ(pi.column("avg_pi").reals[4], 1.0);
  EXPECT_DOUBLE_EQ(pi.column("avg_pi").reals[5], 0.0);
  // Window 1-2 of y: column 2 has C against T, one pair of two.
  EXPECT_EQ(pi.column("count_diffs").integers[1], 1);
  EXPECT_EQ(pi.column("count_comparisons").integers[1], 2);
  // Window 3-4 of y: G and a gap, then T and N: one call each.
  EXPECT_EQ(pi.column("count_comparisons").integers[3], 0);
  EXPECT_EQ(pi.column("count_missing").integers[3], 2);
}

TEST(GenomeLibrary, BadOptionsThrowBeforeReading) {
  WindowOptions o;
  o.window = 0;
  EXPECT_GADRIN_ERROR((void)windows(kData + "tiny.vcf", kData + "tiny_popmap.txt", o), Stream::err,
                      "invalid option --window=0");
  o.window = 10;
  o.stats = {"pi", "nope"};
  EXPECT_GADRIN_ERROR((void)windows(kData + "tiny.vcf", kData + "tiny_popmap.txt", o), Stream::err, "'nope'");
  o.stats = {"pi"};
  EXPECT_GADRIN_ERROR((void)windows(kData + "tiny.vcf", kData + "absent.txt", o), Stream::err,
                      "Can't open --popmap file:");
}

}  // namespace
}  // namespace gadrin
