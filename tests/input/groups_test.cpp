/*
 * Checks that a group file becomes one entry per population line, and that applying those entries
 * to a population table numbers the groups or rejects bad input. Each test builds the table with
 * the populations helper and parses text with read_groups under the file name "g". It then hands
 * the entries to apply_groups. Failures are caught as messages on the error stream and matched
 * whole against anchored regular expressions.
 */
#include "input/groups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/error.h"

namespace gadrin {
namespace {

// Populations named as given, two sequences each.
PopulationTable populations(const std::vector<std::string>& names) {
  PopulationTable pops;
  // npop and maxpopnm must be set before allocate_populations runs, since the name rows and pops
  // rows are allocated from them.
  pops.npop = static_cast<int>(names.size());
  for (const std::string& n : names) pops.maxpopnm = std::max(pops.maxpopnm, static_cast<int>(n.size()));
  allocate_populations(pops);
  for (int p = 0; p < pops.npop; ++p) {
    std::memcpy(pops.names[p], names[static_cast<std::size_t>(p)].data(), names[static_cast<std::size_t>(p)].size());
    // Population p holds sequences 2p+1 and 2p+2, a count of 2: B, at p = 1, gets the columns 3,
    // 4, 2.
    pops.pops[p][0] = 2 * p + 1;
    pops.pops[p][1] = 2 * p + 2;
    pops.pops[p][2] = 2;
  }
  return pops;
}

TEST(Groups, ReadsOneLinePerPopulationInAnyOrder) {
  const std::vector<GroupEntry> entries =
      read_groups("\xEF\xBB\xBF# population group\nC\tsouth\r\n\n  A north # first\nB south", "g");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].population, "C");
  EXPECT_EQ(entries[0].group, "south");
  EXPECT_EQ(entries[0].line, 2);
  EXPECT_EQ(entries[1].line, 4);
  PopulationTable pops = populations({"A", "B", "C"});
  apply_groups(entries, "g", pops);
  // Groups numbered in the order of the populations that first name them.
  EXPECT_EQ(pops.group, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(pops.group_names, (std::vector<std::string>{"north", "south"}));
}

TEST(Groups, Rejections) {
  struct Case {
    const char* what;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"one field", "A\n", "^g:1: expected a population name and a group name, found 1 field\n$"},
      {"three fields", "A x\nB y z\n",
       "^g:2: expected a population name and a group name, found 3 fields\n$"},
      {"listed twice", "A x\nB y\nA y\n", "^g:3: population 'A' is listed twice \\(first on line 1\\)\n$"},
      {"unknown", "A x\nD y\n", "^g:2: population 'D' is not among the populations\n$"},
      {"missing", "A x\nC y\n", "^g: population 'B' has no group\n$"},
      {"one group", "A x\nB x\nC x\n", "^g: the groups name 1 group; at least two are needed\n$"},
      {"no nesting", "A x\nB y\nC z\n",
       "^g: every group holds one population; a group of two populations or more is needed\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a fresh A, B, C table, and reading and applying sit inside one check, so a
    // message may come from either step.
    PopulationTable pops = populations({"A", "B", "C"});
    EXPECT_GADRIN_ERROR(apply_groups(read_groups(c.text, "g"), "g", pops), Stream::err, c.message);
  }
}

}  // namespace
}  // namespace gadrin
