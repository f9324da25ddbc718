// The window tables: pi, dxy, da, fst, watterson_theta and tajima_d, with
// the column names and order of pixy's files (Korunes and Samuk 2021) so
// that scripts written for them read these. One row per population (or
// pair) per window, windows in order along each chromosome, populations in
// the order of the map, pairs (1,2), (1,3), ..., (2,3), ...
//
//   pi               pop chromosome window_pos_1 window_pos_2 avg_pi no_sites
//                    count_diffs count_comparisons count_missing
//   dxy              pop1 pop2 chromosome window_pos_1 window_pos_2 avg_dxy
//                    no_sites count_diffs count_comparisons count_missing
//   da               pop1 pop2 chromosome window_pos_1 window_pos_2 avg_da no_sites
//   fst              pop1 pop2 chromosome window_pos_1 window_pos_2
//                    avg_wc_fst|avg_hudson_fst no_snps [wc_fst_a wc_fst_b
//                    wc_fst_c | hudson_fst_num hudson_fst_den]
//   watterson_theta  pop chromosome window_pos_1 window_pos_2
//                    avg_watterson_theta no_sites raw_watterson_theta
//                    no_var_sites weighted_no_sites
//   tajima_d         pop chromosome window_pos_1 window_pos_2 tajima_d no_sites
//                    raw_pi raw_watterson_theta tajima_d_stdev
//
// Files are tab-separated with a header line; reals as %.17g (they read
// back exactly), counts as integers, NA where a statistic has no data.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "gadrin/genome.h"
#include "genome/windows.h"

namespace gadrin {

// The statistics in the order their tables come.
[[nodiscard]] const std::vector<std::string>& window_statistics();

// What the tables hold.
struct WindowLayout {
  std::vector<std::string> populations;
  std::vector<std::string> stats;  // in window_statistics() order
  FstEstimator fst = FstEstimator::wc;
  bool fst_components = false;
};

// The empty tables of `layout`, their columns named.
[[nodiscard]] std::vector<Table> window_tables(const WindowLayout& layout);

// Appends the rows of one window to each table.
void append_window(std::vector<Table>& tables, const WindowLayout& layout, const Window& window);

// Empties every column, keeping the names.
void clear_rows(std::vector<Table>& tables);

// The header line of a table's file.
void write_window_header(std::FILE* out, const Table& table);
// Its rows, one line each.
void write_window_rows(std::FILE* out, const Table& table);

}  // namespace gadrin
