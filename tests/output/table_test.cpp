/*
 * Tests write_table, which prints a tab-separated report with twelve columns. The Results fixture
 * builds a PopulationTable, a DistanceSummary and a Summary with fixed site counts. Its table
 * method writes the report to a temporary file and reads it back as one string. The tests check
 * the exact text with and without replicates, the quoting of names that contain quote marks, and
 * that the pair rows read back to the exact doubles that were stored.
 */
#include "output/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace gadrin {
namespace {

// Results of npop populations: observed values and standard errors. The
// whole-sample diversity is whole_sum over one pair, so it is whole_sum.
struct Results {
  PopulationTable pops;
  DistanceSummary observed;
  Summary summary;

  explicit Results(std::vector<std::string> popnames) {
    pops.npop = static_cast<int>(popnames.size());
    pops.maxpopnm = 15;
    allocate_populations(pops);
    // snprintf writes at most 16 bytes, so a longer name is cut to 15 characters plus the
    // terminator.
    for (int p = 0; p < pops.npop; ++p) std::snprintf(pops.names[p], 16, "%s", popnames[p].c_str());
    observed = make_distance_summary(pops.npop, true);
    // The whole row's sites column shows site_sum (3), and every population and pair row shows 7.
    // That lets a test tell the two kinds of row apart.
    observed.npairs = 1;
    observed.site_sum = 3;
    for (int p = 0; p < pops.npop; ++p) {
      observed.within_sites[p] = 7;
      for (int q = 0; q < pops.npop; ++q) observed.between_sites[p][q] = 7;
    }
    // The standard errors are sized to the population count and left for each test to fill in.
    summary.within_se = double_vector(pops.npop);
    summary.between_se = double_matrix(pops.npop, pops.npop);
  }
  // Setting replicates decides whether the standard-error columns are filled; with 0 they stay
  // empty.
  std::string table(int nboot) {
    summary.replicates = nboot;
    std::FILE* f = std::tmpfile();
    write_table(f, pops, observed, summary);
    // Right after writing, ftell is the number of bytes written, so the string gets exactly that
    // size. rewind must come before fread, or the read would start at the end of the file.
    std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    return text;
  }
};

// Population rows leave pop2 and name2 empty, and the whole row leaves all four identifier columns
// empty.
const std::string kHeader =
    "kind\tpop1\tpop2\tname1\tname2\tdiversity\tdiversity_se\tdxy\tdxy_se\tda\tda_se\tsites\n";

// Two populations: diversities 0.1 and 0.25, dxy 0.3 (below the diagonal),
// da 0.125 (above), whole 0.2. "%.17g" gives 0.10000000000000001,
// 0.29999999999999999 and 0.20000000000000001 for the three that are not
// binary fractions.
Results two_populations() {
  Results r({"north", "south"});
  r.observed.within[0] = 0.1, r.observed.within[1] = 0.25;
  r.observed.between[1][0] = 0.3, r.observed.between[0][1] = 0.125;
  r.observed.whole_sum = 0.2;
  // NaN, 1e-300, infinity and zero check how special and extreme standard errors are printed: as
  // "NaN", "1e-300", "Inf" and "0".
  r.summary.within_se[0] = 0.5, r.summary.within_se[1] = NAN;
  r.summary.between_se[1][0] = 1e-300, r.summary.between_se[0][1] = INFINITY;
  r.summary.whole_se = 0;
  return r;
}

// The standard errors are set but not printed, because replicates is 0.
TEST(Table, WithoutReplicatesTheStandardErrorsAreEmpty) {
  EXPECT_EQ(two_populations().table(0),
            kHeader +
                "population\t1\t\tnorth\t\t0.10000000000000001\t\t\t\t\t\t7\n"
                "population\t2\t\tsouth\t\t0.25\t\t\t\t\t\t7\n"
                "pair\t1\t2\tnorth\tsouth\t\t\t0.29999999999999999\t\t0.125\t\t7\n"
                "whole\t\t\t\t\t0.20000000000000001\t\t\t\t\t\t3\n");
}

TEST(Table, WithReplicatesEveryValueHasItsStandardError) {
  EXPECT_EQ(two_populations().table(5),
            kHeader +
                "population\t1\t\tnorth\t\t0.10000000000000001\t0.5\t\t\t\t\t7\n"
                "population\t2\t\tsouth\t\t0.25\tNaN\t\t\t\t\t7\n"
                "pair\t1\t2\tnorth\tsouth\t\t\t0.29999999999999999\t1e-300\t0.125\tInf\t7\n"
                "whole\t\t\t\t\t0.20000000000000001\t0\t\t\t\t\t3\n");
}

// A name that holds a quote mark is put in double quotes, and an inner double quote is doubled.
// "plain" is printed bare, even in the pair row for populations 1 and 3.
TEST(Table, NamesWithQuotesAreQuoted) {
  Results r({"it's", "a\"b", "plain"});
  const std::string text = r.table(0);
  EXPECT_NE(text.find("population\t1\t\t\"it's\"\t"), std::string::npos) << text;
  EXPECT_NE(text.find("population\t2\t\t\"a\"\"b\"\t"), std::string::npos) << text;
  EXPECT_NE(text.find("pair\t1\t3\t\"it's\"\tplain\t"), std::string::npos) << text;
}

// Splits a line on tabs and keeps every field, including empty ones.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
  // getline drops a last empty field. For example, "a\t" alone would give only {"a"}, so an empty
  // field is added to give {"a", ""}.
  if (!line.empty() && line.back() == '\t') out.emplace_back();
  return out;
}

TEST(Table, PairsInReportOrderReadBackExactly) {
  // Element [r][c] of both matrices is r + c/10 + 1/3 (a value with all 17
  // digits), so every field names the cell it came from.
  Results r({"a", "b", "c", "d"});
  DoubleVector& within = r.observed.within;
  DoubleVector& within_se = r.summary.within_se;
  DoubleMatrix& between = r.observed.between;
  DoubleMatrix& between_se = r.summary.between_se;
  for (int i = 0; i < 4; ++i) {
    within[i] = i + 1.0 / 7, within_se[i] = i + 2.0 / 7;
    // Negating the values keeps each standard error distinct from the value it belongs to.
    for (int j = 0; j < 4; ++j) between[i][j] = i + j / 10.0 + 1.0 / 3, between_se[i][j] = -between[i][j];
  }
  std::stringstream text(r.table(100));
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(text, line);) rows.push_back(fields(line));
  // One header, four population rows, six pairs (4 choose 2) and one whole row.
  ASSERT_EQ(rows.size(), 1u + 4 + 6 + 1);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 12u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::strtod(rows[1 + i][5].c_str(), nullptr), within[i]);
    EXPECT_EQ(std::strtod(rows[1 + i][6].c_str(), nullptr), within_se[i]);
  }
  // Pair rows start after the header and the four population rows.
  int row = 5;
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 4; ++j, ++row) {
      const auto& f = rows[row];
      EXPECT_EQ(f[1], std::to_string(i + 1));
      EXPECT_EQ(f[2], std::to_string(j + 1));
      // dxy is read from below the diagonal ([j][i]) and da from above it ([i][j]).
      EXPECT_EQ(std::strtod(f[7].c_str(), nullptr), between[j][i]);      // dxy
      EXPECT_EQ(std::strtod(f[8].c_str(), nullptr), between_se[j][i]);   // se(dxy)
      EXPECT_EQ(std::strtod(f[9].c_str(), nullptr), between[i][j]);      // da
      EXPECT_EQ(std::strtod(f[10].c_str(), nullptr), between_se[i][j]);  // se(da)
    }
  // The whole row comes right after the last pair.
  EXPECT_EQ(rows[row][0], "whole");
}

}  // namespace
}  // namespace gadrin
