/*
 * Tests the window output tables. window_tables turns a WindowLayout (populations, statistics, Fst
 * estimator, component flag) into one Table per statistic table, with column names that match
 * pixy's. append_window adds rows from a WindowCounts to every table. write_window_header and
 * write_window_rows print a table, and clear_rows then empties the rows but keeps the columns.
 */
#include "output/window_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/io.h"

namespace gadrin {
namespace {

// Collects a table's column names in order.
std::vector<std::string> names(const Table& t) {
  std::vector<std::string> n;
  for (const Column& c : t.columns) n.push_back(c.name);
  return n;
}

TEST(WindowFiles, ColumnsAsPixyNamesThem) {
  WindowLayout layout{{"A", "B"}, window_statistics(), FstEstimator::wc, true};
  const std::vector<Table> t = window_tables(layout);
  // window_statistics() gives six tables, in the order pi, dxy, da, fst, Watterson's theta and
  // Tajima's D.
  ASSERT_EQ(t.size(), 6u);
  using V = std::vector<std::string>;
  EXPECT_EQ(names(t[0]), (V{"pop", "chromosome", "window_pos_1", "window_pos_2", "avg_pi", "no_sites",
                            "count_diffs", "count_comparisons", "count_missing"}));
  EXPECT_EQ(names(t[1]), (V{"pop1", "pop2", "chromosome", "window_pos_1", "window_pos_2", "avg_dxy",
                            "no_sites", "count_diffs", "count_comparisons", "count_missing"}));
  EXPECT_EQ(names(t[2]), (V{"pop1", "pop2", "chromosome", "window_pos_1", "window_pos_2", "avg_da", "no_sites"}));
  EXPECT_EQ(names(t[3]), (V{"pop1", "pop2", "chromosome", "window_pos_1", "window_pos_2", "avg_wc_fst",
                            "no_snps", "wc_fst_a", "wc_fst_b", "wc_fst_c"}));
  EXPECT_EQ(names(t[4]), (V{"pop", "chromosome", "window_pos_1", "window_pos_2", "avg_watterson_theta",
                            "no_sites", "raw_watterson_theta", "no_var_sites", "weighted_no_sites"}));
  EXPECT_EQ(names(t[5]), (V{"pop", "chromosome", "window_pos_1", "window_pos_2", "tajima_d", "no_sites",
                            "raw_pi", "raw_watterson_theta", "tajima_d_stdev"}));
  layout.fst = FstEstimator::hudson;
  layout.stats = {"fst"};
  // With only "fst" requested, a single table is built, and the Hudson estimator gives numerator
  // and denominator columns in place of the three WC ones.
  EXPECT_EQ(names(window_tables(layout)[0]), (V{"pop1", "pop2", "chromosome", "window_pos_1", "window_pos_2",
                                                "avg_hudson_fst", "no_snps", "hudson_fst_num", "hudson_fst_den"}));
  layout.fst_components = false;
  // Without components, the two Hudson component columns are dropped, leaving 9 - 2 = 7.
  EXPECT_EQ(window_tables(layout)[0].columns.size(), 7u);
}

TEST(WindowFiles, RowsNumbersAndNA) {
  const WindowLayout layout{{"A", "B"}, {"pi", "dxy", "da", "fst"}, FstEstimator::hudson, true};
  std::vector<Table> tables = window_tables(layout);
  WindowCounts w;
  // Two populations make one pair; only population A and that pair get counts.
  w.reset(2);
  w.sites = 3;
  w.snps = 1;
  w.populations[0].no_sites = 3;
  w.populations[0].diffs = 1;
  w.populations[0].comparisons = 3;
  // Population A gives avg_pi = diffs/comparisons = 1/3, shown as 0.33333333333333331, and
  // count_missing = possible - comparisons = 5 - 3 = 2.
  w.populations[0].possible = 5;
  w.pairs[0].no_sites = 2;
  w.pairs[0].diffs = 1;
  w.pairs[0].comparisons = 10;
  // The pair gives avg_dxy = 1/10 and count_missing = 10 - 10 = 0.
  w.pairs[0].possible = 10;
  const std::string chromosome = "chr1";
  // The chromosome, the start 1 and the end 100 appear in every row as chr1, 1 and 100.
  append_window(tables, layout, Window{&chromosome, 1, 100, &w});
  std::string text;
  for (const Table& t : tables) {
    // captured returns the text written to stdout while the lambda runs.
    text += testing_support::captured(stdout, [&] {
      write_window_header(stdout, t);
      write_window_rows(stdout, t);
    });
  }
  // Population B is never set, so its avg_pi prints NA and its counts 0. da and Hudson Fst also
  // print NA, though their site and SNP counts are still shown.
  EXPECT_EQ(text,
            "pop\tchromosome\twindow_pos_1\twindow_pos_2\tavg_pi\tno_sites\tcount_diffs\tcount_comparisons\tcount_missing\n"
            "A\tchr1\t1\t100\t0.33333333333333331\t3\t1\t3\t2\n"
            "B\tchr1\t1\t100\tNA\t0\t0\t0\t0\n"
            "pop1\tpop2\tchromosome\twindow_pos_1\twindow_pos_2\tavg_dxy\tno_sites\tcount_diffs\tcount_comparisons\tcount_missing\n"
            "A\tB\tchr1\t1\t100\t0.10000000000000001\t2\t1\t10\t0\n"
            "pop1\tpop2\tchromosome\twindow_pos_1\twindow_pos_2\tavg_da\tno_sites\n"
            "A\tB\tchr1\t1\t100\tNA\t2\n"
            "pop1\tpop2\tchromosome\twindow_pos_1\twindow_pos_2\tavg_hudson_fst\tno_snps\thudson_fst_num\thudson_fst_den\n"
            "A\tB\tchr1\t1\t100\tNA\t1\t0\t0\n");
  // clear_rows empties the rows but keeps the column layout, so the tables can take the next
  // windows.
  clear_rows(tables);
  EXPECT_EQ(tables[0].rows(), 0u);
  EXPECT_EQ(tables[0].columns.size(), 9u);
}

}  // namespace
}  // namespace gadrin
