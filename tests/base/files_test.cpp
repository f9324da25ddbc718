/*
 * Tests line reading and buffer clearing. read_line stores each line with its break reduced to a
 * single line feed and counts the characters other than spaces, tabs and the break. It returns -1
 * for a final line with no break and again once input is exhausted. clear_buffer zeroes only a
 * positive number of bytes.
 */
#include "base/files.h"

#include "support/io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace gadrin {
namespace {

using namespace testing_support;

TEST(ReadLine, StoresTheLineAndCountsNonBlanks) {
  const std::string long_line(3000, 'x');
  // The 3000-character line checks that a long line comes back whole rather than cut to a fixed
  // length.
  File f = file_with("ab c\n\t \n x\r\n\r\na\rb\n" + long_line + "\ntail");
  // Both outputs start with junk values to show that every call overwrites them, including the
  // empty read at the end.
  std::string line = "old";
  std::int64_t count = -1;
  struct Expected {
    int status;
    std::string line;
    std::int64_t count;
  };
  // A carriage return before a line feed is part of the line break; any
  // other one is a character.
  const Expected lines[] = {{0, "ab c\n", 3},        {0, "\t \n", 0},   {0, " x\n", 1},
                            {0, "\n", 0},            {0, "a\rb\n", 3},  {0, long_line + "\n", 3000},
                            {-1, "tail", 4},         {-1, "", 0}};
  for (const Expected& e : lines) {
    EXPECT_EQ(read_line(f.get(), line, count), e.status);
    EXPECT_EQ(line, e.line);
    EXPECT_EQ(count, e.count);
  }
}

TEST(ClearBuffer, ZeroesExactlyNBytes) {
  char buffer[5] = {'a', 'b', 'c', 'd', 'e'};
  clear_buffer(buffer, 0);
  // A zero or negative count leaves the buffer untouched.
  clear_buffer(buffer, -3);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  clear_buffer(buffer, 3);
  EXPECT_EQ(std::string(buffer, 5), std::string("\0\0\0de", 5));
}

}  // namespace
}  // namespace gadrin
