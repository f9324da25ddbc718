#include "output/newick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/tree.h"

namespace gadrin {
namespace {

using Tree = testing_support::WriterTree;
using testing_support::midpoint;
using testing_support::outgroup;

std::string newick(const Tree& t, int nboot, TreeRoot root = {}) {
  return t.written(write_newick, nboot, root);
}

// The five-leaf tree: node 6 joins leaves 4 and 5, node 7 leaves 1 and 2, and
// the centre holds 7, 3 and 6. Branch table rows: (2,3) is node 7 to the
// centre, (1,3) node 6 to the centre.
Tree five_leaves(std::vector<std::string> names = {"n1", "n2", "n3", "n4", "n5"}) {
  return Tree(names, {{4, 5, 0}, {1, 2, 0}, {7, 3, 6}}, {{5, 6, -99}, {1, 2, -99}, {3, 4, 7}},
              {{2, 3}, {1, 3}}, {2, 3});
}

// Six leaves, no leaf at the first level twice: node 7 = (2, 5), node 8 =
// (7, 1), node 9 = (3, 6), centre (8, 4, 9). Internal indices 1, 2, 3 and 4
// for the centre; the branches in the order the partition step lists them
// are (1,2), (2,4), (3,4). Names that need quoting, lengths that need all
// their digits.
Tree six_leaves() {
  return Tree({"alpha", "it's", "x(y)", "under_score", "a,b;c", "\xe6\x97\xa5[1]"},
              {{2, 5, 0}, {7, 1, 0}, {3, 6, 0}, {8, 4, 9}},
              {{0.1, -0.25, 0}, {2.5e-8, 0.1 + 0.2, 0}, {1.0 / 3, 7, 0}, {0.5, -0.0, 1e22}},
              {{1, 2}, {2, 4}, {3, 4}}, {5, 1, 7});
}

TEST(Newick, FiveLeafTreeText) {
  // Centre's children in row order: node 7 (leaves 1, 2; length 3, support
  // row 0: 2 of 3 = 66.66%), leaf 3 (4), node 6 (leaves 4, 5; length 7,
  // support row 1: 3 of 3 = 100%).
  EXPECT_EQ(newick(five_leaves(), 3), "((n1:1,n2:2)66.66:3,n3:4,(n4:5,n5:6)100:7);\n");
  EXPECT_EQ(newick(five_leaves(), 0), "((n1:1,n2:2):3,n3:4,(n4:5,n5:6):7);\n");
}

TEST(Newick, ThreeLeavesAreAStar) {
  Tree t({"a", "b", "c"}, {{1, 2, 3}}, {{1, 2, 4}}, {}, {});
  EXPECT_EQ(newick(t, 10), "(a:1,b:2,c:4);\n");
}

TEST(Newick, NamesAreQuotedWhenTheyMustBe) {
  Tree t = five_leaves({"o'k", "a b", "", "_", "plain-1.x"});
  EXPECT_EQ(newick(t, 0), "(('o''k':1,'a b':2):3,'':4,('_':5,plain-1.x:6):7);\n");
}


TEST(Newick, EveryRootKind) {
  // Five leaves, 2 and 3 of 3 replicates: the midpoint of the longest path
  // (n2 to n5, 18) lies 4 from the centre on the branch to node 6, whose
  // halves both carry its 100. An outgroup's branch is halved; the halves
  // of a leaf branch carry no label.
  struct Case {
    const char* name;
    Tree tree;
    int nboot;
    TreeRoot root;
    const char* text;
  };
  const Case cases[] = {
      {"centre", five_leaves(), 3, TreeRoot{},
       "((n1:1,n2:2)66.66:3,n3:4,(n4:5,n5:6)100:7);\n"},
      {"midpoint", five_leaves(), 3, midpoint(),
       "((n4:5,n5:6)100:3,((n1:1,n2:2)66.66:3,n3:4)100:4);\n"},
      {"midpoint_no_bootstrap", five_leaves(), 0, midpoint(),
       "((n4:5,n5:6):3,((n1:1,n2:2):3,n3:4):4);\n"},
      {"leaf_n1", five_leaves(), 3, outgroup(0),
       "(n1:0.5,(n2:2,(n3:4,(n4:5,n5:6)100:7)66.66:3):0.5);\n"},
      {"leaf_n3", five_leaves(), 3, outgroup(2),
       "(n3:2,((n1:1,n2:2)66.66:3,(n4:5,n5:6)100:7):2);\n"},
      {"leaf_n5", five_leaves(), 3, outgroup(4),
       "(n5:3,(n4:5,((n1:1,n2:2)66.66:3,n3:4)100:7):3);\n"},
      {"three_midpoint", Tree({"a", "b", "c"}, {{1, 2, 3}}, {{1, 2, 4}}, {}, {}), 10, midpoint(),
       "(c:3,(a:1,b:2):1);\n"},
      {"three_leaf_b", Tree({"a", "b", "c"}, {{1, 2, 3}}, {{1, 2, 4}}, {}, {}), 10, outgroup(1),
       "(b:1,(a:1,c:4):1);\n"},
      {"quoted_outgroup", five_leaves({"o'k", "a b", "", "_", "plain-1.x"}), 0, outgroup(0),
       "('o''k':0.5,('a b':2,('':4,('_':5,plain-1.x:6):7):3):0.5);\n"},
      // Half of 1/3 in its shortest exact form; node 9's branch to the
      // centre (1e22) now leads down to the rest of the tree.
      {"six_leaf_third", six_leaves(), 0, outgroup(2),
       "('x(y)':0.16666666666666666,('\xe6\x97\xa5[1]':7,((('it''s':0.1,'a,b;c':-0.25):2.5e-08,"
       "alpha:0.30000000000000004):0.5,'under_score':-0):1e+22):0.16666666666666666);\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newick(c.tree, c.nboot, c.root), c.text);
  }
}

TEST(Newick, SupportIsRoundedDownToTwoDecimals) {
  struct Case {
    int count, nboot;
    const char* text;
  };
  const Case cases[] = {
      {3, 3, "100"},         {2, 3, "66.66"},         {1, 3, "33.33"},
      {1, 8, "12.5"},        {7, 10, "70"},           {0, 5, "0"},
      {99999, 100000, "99.99"}, {1, 1000000, "0"},
      {2147483647, 2147483647, "100"},  // no overflow in count * 10000
  };
  for (const Case& c : cases) {
    char buffer[24];
    EXPECT_STREQ(format_support(buffer, sizeof buffer, c.count, c.nboot), c.text)
        << c.count << "/" << c.nboot;
  }
}

// A small Newick reader: quoted and unquoted labels (an underscore in an
// unquoted label stands for a blank), internal labels and lengths.
struct Parsed {
  struct Node {
    std::string label;
    std::optional<double> length;
    std::vector<int> children;
  };
  std::vector<Node> nodes;
  const char* p;
  bool ok = true;

  explicit Parsed(const std::string& text) : p(text.c_str()) {
    subtree();
    ok = ok && *p == ';' && std::strcmp(p, ";\n") == 0;
  }
  int subtree() {
    const int id = static_cast<int>(nodes.size());
    nodes.emplace_back();
    if (*p == '(') {
      do {
        ++p;
        const int child = subtree();
        nodes[id].children.push_back(child);
      } while (*p == ',');
      if (*p++ != ')') ok = false;
    }
    nodes[id].label = label();
    if (*p == ':') {
      char* end;
      nodes[id].length = std::strtod(p + 1, &end);
      if (end == p + 1) ok = false;
      p = end;
    }
    return id;
  }
  std::string label() {
    std::string s;
    if (*p == '\'') {
      for (++p;; ++p) {
        if (*p == '\0') return ok = false, s;
        if (*p == '\'' && *++p != '\'') return s;
        s += *p;
      }
    }
    for (; *p && !std::strchr("()[]':;,", *p) && *p > ' '; ++p) s += *p == '_' ? ' ' : *p;
    return s;
  }
};

using LeafSet = std::set<std::string>;
struct Branch {
  double length;
  std::string label;
};

// A branch of the unrooted tree is a split of the leaves; it is named by
// the side without the first name, so that the two halves of the branch
// that holds a root name the same split. Their lengths add up.
void add_split(const LeafSet& below, const LeafSet& all, Branch branch,
               std::map<LeafSet, Branch>& out) {
  LeafSet side = below;
  if (below.count(*all.begin())) {
    side.clear();
    for (const std::string& name : all)
      if (!below.count(name)) side.insert(name);
  }
  auto [at, added] = out.emplace(side, branch);
  if (!added) {
    EXPECT_EQ(at->second.label, branch.label) << "the halves of a split branch";
    at->second.length += branch.length;
  }
}

// Every branch of the parsed tree, with the names below it.
LeafSet parsed_branches(const Parsed& t, int id, const LeafSet& all,
                        std::map<LeafSet, Branch>& out) {
  const Parsed::Node& node = t.nodes[id];
  LeafSet below;
  if (node.children.empty()) below.insert(node.label);
  for (int c : node.children) {
    const LeafSet child = parsed_branches(t, c, all, out);
    EXPECT_TRUE(t.nodes[c].length.has_value());
    add_split(child, all,
              {t.nodes[c].length.value_or(-1), t.nodes[c].children.empty() ? "" : t.nodes[c].label},
              out);
    below.insert(child.begin(), child.end());
  }
  return below;
}

// The same, straight from the join table: the leaves below the node of row
// k, and the branch to each of its children with the support label `labels`
// gives for the branch-table row that holds (child, k+1).
LeafSet table_branches(const Tree& t, int k, const std::vector<std::string>& labels,
                       const LeafSet& all, std::map<LeafSet, Branch>& out) {
  LeafSet below;
  for (int m = 0; m < (k == t.npop - 3 ? 3 : 2); ++m) {
    const int node = t.tree.join[k][m];
    LeafSet child;
    std::string label;
    if (node <= t.npop) {
      child.insert(t.names[node - 1]);
    } else {
      child = table_branches(t, node - t.npop - 1, labels, all, out);
      for (int b = 0; b < t.npop - 3; ++b)
        if (t.branches[b][0] == node - t.npop && t.branches[b][1] == k + 1) label = labels[b];
    }
    add_split(child, all, {t.tree.brlen[k][m], label}, out);
    below.insert(child.begin(), child.end());
  }
  return below;
}

TEST(Newick, ReadsBackToTheSameTreeWhereverTheRoot) {
  struct Case {
    const char* name;
    Tree tree;
    int nboot;
    std::vector<std::string> labels;  // support percentage per branch-table row
  };
  // Five leaves: 2 and 3 of 4 replicates. Six leaves: 5, 1 and 7 of 8.
  Case cases[] = {
      {"five", five_leaves(), 4, {"50", "75"}},
      {"five_no_bootstrap", five_leaves(), 0, {"", ""}},
      {"six", six_leaves(), 8, {"62.5", "12.5", "87.5"}},
  };
  for (Case& c : cases) {
    std::vector<std::pair<std::string, TreeRoot>> roots = {{"centre", TreeRoot{}},
                                                           {"midpoint", midpoint()}};
    for (int p = 0; p < c.tree.npop; ++p)
      roots.emplace_back("leaf " + std::to_string(p), outgroup(p));
    for (const auto& [root_name, root] : roots) {
      SCOPED_TRACE(std::string(c.name) + ", " + root_name);
      const std::string text = newick(c.tree, c.nboot, root);
      Parsed parsed(text);
      ASSERT_TRUE(parsed.ok) << text;
      EXPECT_EQ(parsed.nodes[0].children.size(), root.kind == TreeRoot::Kind::centre ? 3u : 2u);
      LeafSet all;
      for (int p = 0; p < c.tree.npop; ++p) all.insert(c.tree.names[p]);
      std::map<LeafSet, Branch> read, expected;
      EXPECT_EQ(parsed_branches(parsed, 0, all, read), all);
      EXPECT_EQ(table_branches(c.tree, c.tree.npop - 3, c.labels, all, expected), all);
      ASSERT_EQ(read.size(), static_cast<std::size_t>(2 * c.tree.npop - 3)) << text;
      for (const auto& [split, branch] : expected) {
        ASSERT_TRUE(read.count(split)) << text;
        EXPECT_EQ(read[split].label, branch.label) << text;
        // Exact but for the midpoint's split branch, whose two parts are
        // rounded.
        EXPECT_NEAR(read[split].length, branch.length, 1e-15 * std::fabs(branch.length)) << text;
      }
    }
  }
}

}  // namespace
}  // namespace gadrin
