/*
 * Tests the population map, which assigns each alignment sequence to a population and optionally a
 * group. read_popmap turns text into entries carrying 1-based file lines. apply_popmap checks
 * those entries against an alignment and reorders it so each population's sequences are
 * consecutive. Unmapped sequences are dropped with a warning on the given stream, and a
 * PopulationTable is filled with runs, names and any groups. Errors are matched as messages on the
 * error stream, and each rejection is checked both with and without a leading byte-order mark.
 */
#include "input/popmap.h"

#include <gtest/gtest.h>

#include "support/error.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/io.h"

namespace gadrin {
namespace {

using namespace testing_support;

// An alignment of named sequences, one string each, as the reader leaves it.
SequenceData alignment(const std::vector<std::pair<std::string, std::string>>& rows) {
  SequenceData a;
  a.nseq = static_cast<int>(rows.size());
  // nsite comes from the first row, so rows must be nonempty and no string may be shorter than the
  // first. Sites are stored by column, as seqs[site][sequence].
  a.nsite = static_cast<int>(rows[0].second.size());
  for (const auto& r : rows) a.maxnm = std::max(a.maxnm, static_cast<int>(r.first.size()));
  allocate_alignment(a);
  for (int q = 0; q < a.nseq; ++q) {
    std::memcpy(a.names[q], rows[q].first.data(), rows[q].first.size());
    for (int s = 0; s < a.nsite; ++s) a.seqs[s][q] = rows[q].second[s];
  }
  return a;
}

// Renders sequence q as its name, a space, and its sites read down column q of the site matrix.
std::string sequence(const SequenceData& a, int q) {
  std::string s;
  for (int site = 0; site < a.nsite; ++site) s.push_back(a.seqs[site][q]);
  return std::string(a.names[q]) + " " + s;
}

TEST(PopMap, ReadsTwoFieldsPerLineWithComments) {
  const PopMap map = read_popmap("# sample population\n\na\tP1\r\n  b   P2  # after\nc P1", "m");
  ASSERT_EQ(map.entries.size(), 3u);
  EXPECT_EQ(map.entries[0].sequence, "a");
  EXPECT_EQ(map.entries[0].population, "P1");
  EXPECT_EQ(map.entries[0].line, 3);
  EXPECT_EQ(map.entries[1].population, "P2");
  EXPECT_EQ(map.entries[2].line, 5);
}

const std::string kBom = "\xEF\xBB\xBF";

// A byte-order mark at the start of the map is skipped, line numbers kept;
// anywhere else it is part of the name it touches.
TEST(PopMap, SkipsAByteOrderMarkAtTheStartOnly) {
  const char* const maps[] = {
      "a P1\nb P2\n",
      "# sample population\na P1\nb P2\n",
      "\r\n\na\tP1\r\n  b   P2  # after\nc P1",
      "\n",
      "",
  };
  // The last two maps have no entries, so for them only the entry counts are compared.
  for (const char* text : maps) {
    const PopMap plain = read_popmap(text, "m");
    const PopMap marked = read_popmap(kBom + text, "m");
    ASSERT_EQ(marked.entries.size(), plain.entries.size()) << text;
    for (std::size_t k = 0; k < plain.entries.size(); ++k) {
      EXPECT_EQ(marked.entries[k].sequence, plain.entries[k].sequence) << text;
      EXPECT_EQ(marked.entries[k].population, plain.entries[k].population) << text;
      EXPECT_EQ(marked.entries[k].line, plain.entries[k].line) << text;
    }
  }
  // Past the file's first bytes the mark is plain text, so it stays at the front of the name "b".
  const PopMap later = read_popmap("a P1\n" + kBom + "b P2\n", "m");
  ASSERT_EQ(later.entries.size(), 2u);
  EXPECT_EQ(later.entries[1].sequence, kBom + "b");
  // Only the first of two leading marks is skipped; the second becomes part of the name "a".
  const PopMap twice = read_popmap(kBom + kBom + "a P1\n", "m");
  ASSERT_EQ(twice.entries.size(), 1u);
  EXPECT_EQ(twice.entries[0].sequence, kBom + "a");
}

// Populations in order of first appearance; sequences in alignment order
// within each; "." resolved against the first sequence before it moves.
TEST(PopMap, ReordersIntoRunsOfConsecutiveSequences) {
  // s1 is the reference for ".": s2 "A.GA" becomes ACGA and s4 "..G." becomes ACGT. B is named
  // first (by s4), so its run holds s2 then s4 as sequences 1-2, and A holds s1 and s3 as 3-4. s5
  // is in no population.
  SequenceData a = alignment({{"s1", "ACGT"}, {"s2", "A.GA"}, {"s3", "TTTT"}, {"s4", "..G."}, {"s5", "CCCC"}});
  PopulationTable pops;
  const std::string warnings = captured(stderr, [&] {
    apply_popmap(read_popmap("s4 B\ns1 A\ns2 B\ns3 A\n", "m"), "m", a, pops, stderr);
  });
  EXPECT_EQ(warnings,
            "warning: 1 sequence of the alignment is not in the population map m and left out: "
            "'s5'\n");
  ASSERT_EQ(a.nseq, 4);
  EXPECT_EQ(sequence(a, 0), "s2 ACGA");
  EXPECT_EQ(sequence(a, 1), "s4 ACGT");
  EXPECT_EQ(sequence(a, 2), "s1 ACGT");
  EXPECT_EQ(sequence(a, 3), "s3 TTTT");
  ASSERT_EQ(pops.npop, 2);
  EXPECT_STREQ(pops.names[0], "B");
  EXPECT_STREQ(pops.names[1], "A");
  EXPECT_EQ(pops.maxpopnm, 1);
  const int expected[2][3] = {{1, 2, 2}, {3, 4, 2}};
  for (int p = 0; p < 2; ++p)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pops.pops[p][c], expected[p][c]) << p << " " << c;
}

// A third column names each population's group; groups are numbered in the
// order they first appear, populations keep theirs.
TEST(PopMap, ThirdColumnGroupsThePopulations) {
  SequenceData a = alignment({{"s1", "A"}, {"s2", "C"}, {"s3", "G"}, {"s4", "T"}, {"s5", "A"},
                              {"s6", "C"}});
  PopulationTable pops;
  // A, B and C map to north, south and north. Groups are numbered in population order, so A takes
  // 0 (north), B takes 1 (south) and C reuses 0.
  const PopMap map = read_popmap("s1 A north\ns2 B south\ns3 A north\ns4 C north\ns5 B south\ns6 C north\n", "m");
  EXPECT_TRUE(map.grouped);
  EXPECT_EQ(map.entries[1].group, "south");
  apply_popmap(map, "m", a, pops, stderr);
  ASSERT_EQ(pops.npop, 3);
  EXPECT_EQ(pops.group, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(pops.group_names, (std::vector<std::string>{"north", "south"}));

  PopulationTable plain;
  SequenceData b = alignment({{"s1", "A"}, {"s2", "C"}, {"s3", "G"}, {"s4", "T"}});
  // With only two columns, grouped stays false and apply_popmap leaves both group vectors empty.
  const PopMap two = read_popmap("s1 A\ns2 A\ns3 B\ns4 B\n", "m");
  EXPECT_FALSE(two.grouped);
  apply_popmap(two, "m", b, plain, stderr);
  EXPECT_TRUE(plain.group.empty());
  EXPECT_TRUE(plain.group_names.empty());
}

TEST(PopMap, Rejections) {
  struct Case {
    const char* what;
    const char* map;
    const char* message;
  };
  const Case cases[] = {
      {"one field", "s1\n",
       "^m:1: expected a sequence name, a population name and optionally a group name, found 1 "
       "field\n$"},
      {"four fields", "s1 A G x\n",
       "^m:1: expected a sequence name, a population name and optionally a group name, found 4 "
       "fields\n$"},
      {"groups on some lines", "s1 A G\ns2 A\n",
       "^m:2: found 2 fields where line 1 has 3: give every sample its population's group, or "
       "none\n$"},
      {"groups on later lines", "# c\ns1 A\ns2 A G\n",
       "^m:3: found 3 fields where line 2 has 2: give every sample its population's group, or "
       "none\n$"},
      {"two groups for one population", "s1 A G\ns2 B H\ns3 A H\n",
       "^m:3: population 'A' is in group 'H' here but in group 'G' on line 1\n$"},
      {"one group", "s1 A G\ns2 A G\ns3 B G\ns4 B G\n",
       "^m: the groups name 1 group; at least two are needed\n$"},
      {"no nested populations", "s1 A G\ns2 A G\ns3 B H\ns4 B H\n",
       "^m: every group holds one population; a group of two populations or more is needed\n$"},
      {"listed twice", "s1 A\ns2 A\ns1 B\n", "^m:3: sequence 's1' is listed twice \\(first on line 1\\)\n$"},
      {"unknown", "s1 A\nzz A\n", "^m:2: sequence 'zz' is not in the alignment\n$"},
      {"one population", "s1 A\ns2 A\n", "^m: the map names 1 population; at least two are needed\n$"},
      {"small population", "s1 A\ns2 A\ns3 B\n",
       "^m: population 'B' has 1 sequence; at least two are needed\n$"},
  };
  // The same messages, lines included, after a byte-order mark.
  for (const std::string& start : {std::string(), kBom}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (start.empty() ? "" : " after a byte-order mark"));
      // Every case runs against the same four sequences, s1 to s4, with a fresh table.
      SequenceData a = alignment({{"s1", "A"}, {"s2", "C"}, {"s3", "G"}, {"s4", "T"}});
      PopulationTable pops;
      EXPECT_GADRIN_ERROR(apply_popmap(read_popmap(start + c.map, "m"), "m", a, pops, stderr),
                          Stream::err, c.message);
    }
  }
  // Duplicate names inside the alignment itself are reported by 1-based position, here sequences 1
  // and 3.
  SequenceData a = alignment({{"s1", "A"}, {"s2", "C"}, {"s1", "G"}});
  PopulationTable pops;
  EXPECT_GADRIN_ERROR(apply_popmap(read_popmap("s1 A\ns2 B\n", "m"), "m", a, pops, stderr),
                      Stream::err, "^m: the alignment holds sequence 's1' twice \\(sequences 1 and 3\\)");
}

}  // namespace
}  // namespace gadrin
