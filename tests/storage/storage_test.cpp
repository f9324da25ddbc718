/*
 * Tests the storage allocators and fatal(). A zero count gives a container that can still be
 * freed. Matrix rows can be reached through rows(), and a moved node array keeps its records at
 * the same addresses. Each negative size throws an error whose two-line message is meant for
 * standard output. fatal() must throw its formatted text tagged with the stream it was given.
 */
#include "storage/storage.h"

#include <gtest/gtest.h>

#include "support/error.h"
#include <stdexcept>

#include "base/fatal.h"
#include <unistd.h>

namespace gadrin {
namespace {

TEST(Storage, ZeroCountsGiveEmptyContainers) {
  IntVector v = int_vector(0);
  CharMatrix empty_rows = char_matrix(0, 5);
  DoubleMatrix empty_cols = double_matrix(3, 0);
  TnodeArray nodes = tnode_array(0);
  free_int_vector(v, 0);
  free_char_matrix(empty_rows, 0, 5);
  free_double_matrix(empty_cols, 3, 0);
  free_tnode_array(nodes, 0);
}

TEST(Storage, MatrixRowsAreSeparateBlocks) {
  IntMatrix m = int_matrix(3, 4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = 10 * i + j;
  // rows() gives the raw row pointers. Row 1 was filled with 10 to 13, so its index 3 holds 13.
  int* row1 = m.rows()[1];
  EXPECT_EQ(row1[3], 13);
  EXPECT_EQ(m[2][0], 20);
  free_int_matrix(m, 3, 4);
  // Freeing the matrix leaves the handle's row pointer null.
  EXPECT_EQ(m.rows(), nullptr);
}

TEST(Storage, TnodeRecordsStayInPlace) {
  TnodeArray nodes = tnode_array(3);
  Tnode* second = &nodes[1];
  nodes[1].kind[2] = 1;
  nodes[1].num[2] = 3;
  // The move hands over the same block, so the address of record 1 taken before the move still
  // names it afterwards.
  TnodeArray moved = std::move(nodes);
  EXPECT_EQ(&moved[1], second);
  EXPECT_EQ(moved[1].num[2], 3);
}

struct FailureCase {
  const char* name;
  void (*allocate)();
  const char* lines;
};

// The second message line names the allocator and its sizes. The matrix cases tell a failing row
// array (step1) from a failing first row (step2, i=0). Backslashes escape the regex brackets and
// parentheses.
const FailureCase kFailures[] = {
    {"int_vector", [] { (void)int_vector(-1); }, "memory allocation error\ninteger vector\\[-1\\]\n"},
    {"char_vector", [] { (void)char_vector(-2); }, "memory allocation error\nchar vector\\[-2\\]\n"},
    {"double_vector", [] { (void)double_vector(-3); },
     "memory allocation error\ndouble vector\\[-3\\]\n"},
    {"int_matrix_rows", [] { (void)int_matrix(-1, 4); },
     "memory allocation error\nstep1 integer matrix -1 4\n"},
    {"int_matrix_cols", [] { (void)int_matrix(2, -4); },
     "memory allocation error\nstep2\\(i=0\\) integer matrix 2 -4\n"},
    {"char_matrix_rows", [] { (void)char_matrix(-5, 1); },
     "memory allocation error\nstep1 char matrix -5 1\n"},
    {"char_matrix_cols", [] { (void)char_matrix(1, -1); },
     "memory allocation error\nstep2\\(i=0\\) char matrix 1 -1\n"},
    {"double_matrix_rows", [] { (void)double_matrix(-1, -1); },
     "memory allocation error\nstep1 double matrix -1 -1\n"},
    {"double_matrix_cols", [] { (void)double_matrix(3, -2); },
     "memory allocation error\nstep2\\(i=0\\) double matrix 3 -2\n"},
    {"tnode_array", [] { (void)tnode_array(-7); }, "memory allocation error\nNodc step1 -7\n"},
};

class StorageFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StorageFailure, ThrowsTheTwoLinesForStandardOutput) {
  const FailureCase& c = GetParam();
  // With ^ and $ added, the pattern must match the whole message.
  EXPECT_GADRIN_ERROR(c.allocate(), Stream::out, std::string("^") + c.lines + "$");
}

INSTANTIATE_TEST_SUITE_P(AllKinds, StorageFailure, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// fatal() throws its formatted text for the stream it names: standard
// output, standard error, or any other stream as the report's.
TEST(Fatal, ThrowsTheMessageForItsStream) {
  EXPECT_GADRIN_ERROR(fatal(stderr, "gone %d\n", 7), Stream::err, "^gone 7\n$");
  EXPECT_GADRIN_ERROR(fatal(stdout, "%s", "out\n"), Stream::out, "^out\n$");
  // A temporary file is neither standard output nor standard error, so fatal() tags it as the
  // report stream.
  std::FILE* report = std::tmpfile();
  EXPECT_GADRIN_ERROR(fatal(report, "x\n"), Stream::report, "^x\n$");
  std::fclose(report);
  try {
    // %c with a NUL puts a zero byte mid-message. Comparing with a four-byte string checks that
    // the text is not cut there.
    fatal(stderr, "a%cb\n", '\0');
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), std::string("a\0b\n", 4)) << "bytes after a NUL are kept";
  }
}

}  // namespace
}  // namespace gadrin
