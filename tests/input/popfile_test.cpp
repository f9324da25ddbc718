/*
 * Tests the two-pass reading of a population file. A counting pass reads the header count and the
 * longest name. A content pass then fills the allocated name rows and the first, last and count
 * columns. read_both runs both passes over texts that may differ, as the run driver does, with
 * warnings and errors on standard output. Parameterized cases check accepted layouts and their
 * warnings, identical results behind a leading byte-order mark, and failures that print a message
 * and exit with status 1.
 */
#include "input/popfile.h"

#include "input/alignment.h"

#include "support/io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gadrin {
namespace {

using namespace testing_support;

// Both passes as the run driver makes them.
PopulationTable read_both(std::string_view counted, std::string_view content, int nseq) {
  PopulationTable p;
  // Both passes are expected to return 0, and nseq bounds the sequence numbers a line may name.
  // The counting pass leaves npop and maxpopnm ready for allocate_populations, so the content pass
  // writes into rows sized by the counted file.
  EXPECT_EQ(read_pop_dims(file_with(counted).get(), p.npop, p.maxpopnm, nseq, stdout), 0);
  allocate_populations(p);
  EXPECT_EQ(read_pops(file_with(content).get(), p.npop, p.names, p.pops, nseq, p.maxpopnm, stdout), 0);
  return p;
}

// One expected population: its name and the three pops columns, first, last and count = last -
// first + 1.
struct Row {
  std::string name;
  int first, last, count;
};

struct Case {
  const char* what;
  std::string text;
  int nseq;
  std::vector<Row> rows;
  std::string output;  // warnings of both passes
};

// The 1500-character name, with 2000 blanks after the header and 2000 tabs after the row, shows
// that names and lines have no fixed length limit.
const std::string kLongName(1500, 'p');

// In each case both passes read the same text. Output stays empty unless the header is malformed;
// then the first-line warning is printed once per pass and the count is still read. The first
// field's numbers, such as 9, 8, 7, are not matched against the line's position.
const Case kCases[] = {
    {"plain", "2 populations\n1 a 1 3\n2 bb 4 6\n", 6, {{"a", 1, 3, 3}, {"bb", 4, 6, 3}}, ""},
    {"blank lines everywhere", "\n \t\n2 populations\n\n\t \n1 a 1 3\n \n2 bb 4 6\n\n\n", 6,
     {{"a", 1, 3, 3}, {"bb", 4, 6, 3}}, ""},
    {"crlf and tabs", "2 populations\r\n\r\n1\ta\t1\t3\r\n2 bb\t4 6\r\n", 6,
     {{"a", 1, 3, 3}, {"bb", 4, 6, 3}}, ""},
    {"last line without line feed", "2 populations\n1 a 1 3\n2 bb 4 6", 6,
     {{"a", 1, 3, 3}, {"bb", 4, 6, 3}}, ""},
    {"number joined to the word", "1populations\n1 a 1 2\n", 2, {{"a", 1, 2, 2}}, ""},
    {"blanks before the number, text after the word", " \t1   populations of mice\n1 a 1 2\n", 2,
     {{"a", 1, 2, 2}}, ""},
    {"capital letter in the word", "1 Populations\n1 a 1 2\n", 2, {{"a", 1, 2, 2}},
     "invalid format in the first line\ninvalid format in the first line\n"},
    {"colon after the word", "1 populations:\n1 a 1 2\n", 2, {{"a", 1, 2, 2}},
     "invalid format in the first line\ninvalid format in the first line\n"},
    {"missing final s", "1 population\n1 a 1 2\n", 2, {{"a", 1, 2, 2}},
     "invalid format in the first line\ninvalid format in the first line\n"},
    {"surplus lines are never read", "1 populations\n1 a 1 2\nnot a population line\n", 2,
     {{"a", 1, 2, 2}}, ""},
    // Column 2 is last - first + 1: 7 - 3 + 1 = 5. Overlaps are allowed.
    {"bounds and overlap", "3 populations\n9 a 1 20\n8 b 3 7\n7 c 19 20\n", 20,
     {{"a", 1, 20, 20}, {"b", 3, 7, 5}, {"c", 19, 20, 2}}, ""},
    {"trailing fields ignored", "1 populations\n1 a 1 2 extra words\n", 2, {{"a", 1, 2, 2}}, ""},
    {"long name and long line",
     "1 populations" + std::string(2000, ' ') + "\n1 " + kLongName + " 1 2" +
         std::string(2000, '\t') + "\n",
     2, {{kLongName, 1, 2, 2}}, ""},
};

class PopFileRead : public testing::TestWithParam<Case> {};

TEST_P(PopFileRead, BothPassesAgree) {
  const Case& c = GetParam();
  PopulationTable p;
  // The read runs inside captured, so p is assigned in the lambda, and everything written to
  // stdout is compared whole with the expected warnings.
  EXPECT_EQ(captured(stdout, [&] { p = read_both(c.text, c.text, c.nseq); }), c.output);
  const int npop = static_cast<int>(c.rows.size());
  ASSERT_EQ(p.npop, npop);
  std::size_t longest = 0;
  for (const Row& row : c.rows) longest = std::max(longest, row.name.size());
  // maxpopnm is the longest name over all rows: 2 for "a" and "bb", 1500 for the long-name case.
  EXPECT_EQ(p.maxpopnm, static_cast<int>(longest));
  for (int j = 0; j < npop; ++j) {
    EXPECT_EQ(std::string(p.names[j]), c.rows[j].name) << "population " << j;
    EXPECT_EQ(p.pops[j][0], c.rows[j].first) << "population " << j;
    EXPECT_EQ(p.pops[j][1], c.rows[j].last) << "population " << j;
    EXPECT_EQ(p.pops[j][2], c.rows[j].count) << "population " << j;
  }
}

const std::string kBom = "\xEF\xBB\xBF";

// A byte-order mark at the start of the file, skipped by both passes.
TEST_P(PopFileRead, SameAfterAByteOrderMark) {
  const Case& c = GetParam();
  PopulationTable plain, marked;
  // Both reads print to stdout, so the warnings with the mark must equal those without it, line
  // for line.
  const std::string plain_output =
      captured(stdout, [&] { plain = read_both(c.text, c.text, c.nseq); });
  const std::string marked_output =
      captured(stdout, [&] { marked = read_both(kBom + c.text, kBom + c.text, c.nseq); });
  EXPECT_EQ(marked_output, plain_output);
  ASSERT_EQ(marked.npop, plain.npop);
  EXPECT_EQ(marked.maxpopnm, plain.maxpopnm);
  for (int j = 0; j < plain.npop; ++j) {
    EXPECT_STREQ(marked.names[j], plain.names[j]) << "population " << j;
    // k walks the three pops columns: first, last and count.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(marked.pops[j][k], plain.pops[j][k]) << "population " << j << " column " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PopFileRead, testing::ValuesIn(kCases), case_name<Case>);

struct Failure {
  const char* what;
  std::string counted;
  std::string content;  // empty: the same file
  int nseq;
  std::string output;   // everything on standard output, then exit 1
};

// Counting-pass messages come before any content-pass output. A header without its number, or with
// 0 or a negative count, ends in the inconsistent-count message. A bound outside 1..nseq is
// reported with the first bound tested, and 99999999999 is shown clamped to 2147483647. The order
// rule needs first strictly below last, so 3 3 already fails.
const Failure kFailures[] = {
    {"empty file", "", "", 4, "no header line in population file\n"},
    {"only blank lines", "\n \t\n\r\n", "", 4, "no header line in population file\n"},
    {"first below 1", "1 populations\n1 a 0 3\n", "", 6,
     "invalid sequence number in population a 0\n"},
    {"last above nseq", "1 populations\n1 a 1 7\n", "", 6,
     "invalid sequence number in population a 7\n"},
    {"first tested before last", "1 populations\n1 a 0 9\n", "", 6,
     "invalid sequence number in population a 0\n"},
    {"number beyond int is clamped", "1 populations\n1 a 1 99999999999\n", "", 6,
     "invalid sequence number in population a 2147483647\n"},
    // The counting pass finds the range error of population 2 before the
    // content pass could find population 1's order error.
    {"range checked before order", "2 populations\n1 a 3 3\n2 b 1 9\n", "", 6,
     "invalid sequence number in population b 9\n"},
    {"last equals first", "1 populations\n1 a 3 3\n", "", 6,
     "from sequence number is bigger than to sequence number 3 3\n"},
    {"last below first", "2 populations\n1 a 1 2\n2 b 5 2\n", "", 6,
     "from sequence number is bigger than to sequence number 5 2\n"},
    {"warning in both passes, then order error", "1 Populations\n1 a 4 4\n", "", 6,
     "invalid format in the first line\ninvalid format in the first line\n"
     "from sequence number is bigger than to sequence number 4 4\n"},
    {"fewer lines", "3 populations\n1 a 1 2\n2 b 3 4\n", "", 6,
     "Number of populations specified is inconsistent\n"},
    {"fewer lines, blank lines after", "3 populations\n1 a 1 2\n2 b 3 4\n\n \n", "", 6,
     "Number of populations specified is inconsistent\n"},
    {"fewer lines, last without line feed", "3 populations\n1 a 1 2\n2 b 3 4", "", 6,
     "Number of populations specified is inconsistent\n"},
    {"header only", "2 populations", "", 6, "Number of populations specified is inconsistent\n"},
    {"header without number", "populations\n1 a 1 2\n2 b 3 4\n", "", 6,
     "invalid format in the first line\nNumber of populations specified is inconsistent\n"},
    {"header without number validates every line", "populations\n1 a 1 2\n2 b 3 99\n", "", 6,
     "invalid format in the first line\ninvalid sequence number in population b 99\n"},
    {"zero populations", "0 populations\n1 a 1 2\n", "", 6,
     "Number of populations specified is inconsistent\n"},
    {"negative count", "-1 populations\n1 a 1 2\n", "", 6,
     "Number of populations specified is inconsistent\n"},
    {"missing last number", "1 populations\n1 a 1\n", "", 6,
     "population line 1 is not a number, a name and two numbers\n"},
    {"population number not a number", "2 populations\n1 a 1 2\nx b 3 4\n", "", 6,
     "population line 2 is not a number, a name and two numbers\n"},
    {"first not a number", "1 populations\n1 a one 2\n", "", 6,
     "population line 1 is not a number, a name and two numbers\n"},
    {"number and nothing else", "1 populations\n  7 \n", "", 6,
     "population line 1 is not a number, a name and two numbers\n"},
    {"content pass: header count changed", "2 populations\n1 a 1 2\n2 b 3 4\n",
     "3 populations\n1 a 1 2\n2 b 3 4\n3 c 5 6\n", 6, "population number inconsistent 3 2\n"},
    {"content pass: header number removed", "1 populations\n1 a 1 2\n",
     "populations\n1 a 1 2\n", 6,
     "invalid format in the first line\npopulation number inconsistent 0 1\n"},
    // Only the file's first bytes may be a byte-order mark.
    {"byte-order mark after a blank line", "\n\xEF\xBB\xBF" "1 populations\n1 a 1 2\n", "", 2,
     "invalid format in the first line\nNumber of populations specified is inconsistent\n"},
    {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "1 populations\n1 a 1 2\n", "", 2,
     "invalid format in the first line\nNumber of populations specified is inconsistent\n"},
};

class PopFileFailure : public testing::TestWithParam<Failure> {};

TEST_P(PopFileFailure, PrintsOnStandardOutputAndExits) {
  const Failure& f = GetParam();
  // The choice is made before any mark is added, so an empty content always means the content pass
  // rereads the counted text.
  const std::string content = f.content.empty() ? f.counted : f.content;
  bool failed = false;
  // Reading must stop the program: failed is expected to be set, and the captured stdout must
  // equal the whole expected output.
  EXPECT_EQ(testing_support::program_output(
                stdout, [&] { read_both(f.counted, content, f.nseq); }, &failed),
            f.output);
  EXPECT_TRUE(failed);
}

TEST_P(PopFileFailure, SameAfterAByteOrderMark) {
  const Failure& f = GetParam();
  const std::string content = f.content.empty() ? f.counted : f.content;
  bool failed = false;
  // For the byte-order-mark cases, the added mark leaves the later mark past the file's first
  // bytes, so the same failure and messages are expected.
  EXPECT_EQ(testing_support::program_output(
                stdout, [&] { read_both(kBom + f.counted, kBom + content, f.nseq); }, &failed),
            f.output);
  EXPECT_TRUE(failed);
}

INSTANTIATE_TEST_SUITE_P(Files, PopFileFailure, testing::ValuesIn(kFailures), case_name<Failure>);

TEST(PopFile, LongerNameInContentPassIsCutToTheRow) {
  PopulationTable p;
  // The counting pass sizes the rows for "ab" (maxpopnm = 2), so the content pass's "abcdef" is
  // cut to two characters and no message is printed.
  const std::string output = captured(stdout, 
      [&] { p = read_both("1 populations\n1 ab 1 2\n", "1 populations\n1 abcdef 1 2\n", 2); });
  EXPECT_EQ(output, "");
  EXPECT_EQ(p.maxpopnm, 2);
  EXPECT_EQ(std::string(p.names[0]), "ab");
}

}  // namespace
}  // namespace gadrin
