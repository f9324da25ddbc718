#include "output/rooting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "support/tree.h"

namespace gadrin {
namespace {

// Populations are named a, b, c, ...
using Tree = testing_support::WriterTree;
using testing_support::centre;
using testing_support::midpoint;
using testing_support::outgroup;
using testing_support::letters;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Tree three(double a, double b, double c) { return Tree(letters(3), {{1, 2, 3}}, {{a, b, c}}, {}); }

// Node 5 joins leaves 1 and 2; the centre holds 5, 3 and 4. One internal
// branch, row 0: (1, 2).
Tree four(std::vector<double> pair, std::vector<double> centre) {
  return Tree(letters(4), {{1, 2}, {5, 3, 4}}, {pair, centre}, {{1, 2}});
}

// Node 6 joins leaves 4 and 5, node 7 leaves 1 and 2, the centre holds 7, 3
// and 6. Branch rows: 0 is (2, 3), node 7 to the centre; 1 is (1, 3), node 6
// to the centre.
Tree five(std::vector<double> n7 = {1, 2}, std::vector<double> centre = {3, 4, 7}) {
  return Tree(letters(5), {{4, 5}, {1, 2}, {7, 3, 6}}, {{5, 6}, n7, centre}, {{2, 3}, {1, 3}});
}

// The rooted tree in Newick form without the semicolon: leaves by name,
// lengths with %g, and "#b" after an internal node whose branch up belongs
// to row b of the branch table.
std::string text(const RootedTree& t, const Tree& tree, int index = 0) {
  const RootedNode& node = t.nodes[index];
  std::string s;
  if (node.leaf >= 0) {
    s = tree.names[node.leaf];
  } else {
    s = "(";
    for (int m = 0; m < node.nchild; ++m) {
      if (m > 0) s += ',';
      s += text(t, tree, node.child[m]);
    }
    s += ')';
  }
  if (node.branch >= 0) {
    s += '#';
    s += std::to_string(node.branch);
  }
  if (node.parent >= 0) {
    char length[32];
    std::snprintf(length, sizeof length, ":%g", node.length);
    s += length;
  }
  return s;
}

// The layout the header promises: preorder with every subtree in one piece,
// parents and children that agree, every leaf once, 2n-2 nodes for a root
// at the centre and 2n-1 otherwise. Returns the size of the subtree.
int check_subtree(const RootedTree& t, int index, std::vector<int>& seen) {
  const RootedNode& node = t.nodes[index];
  if (node.leaf >= 0) {
    EXPECT_EQ(node.nchild, 0);
    ++seen.at(node.leaf);
    return 1;
  }
  EXPECT_TRUE(node.nchild == 2 || (node.nchild == 3 && index == 0)) << index;
  int size = 1;
  for (int m = 0; m < node.nchild; ++m) {
    EXPECT_EQ(node.child[m], index + size);
    if (node.child[m] != index + size) return size;
    EXPECT_EQ(t.nodes[node.child[m]].parent, index);
    size += check_subtree(t, node.child[m], seen);
  }
  return size;
}

void check_shape(const RootedTree& t, int npop) {
  ASSERT_FALSE(t.nodes.empty());
  EXPECT_EQ(t.nodes[0].parent, -1);
  const int expected = t.nodes[0].nchild == 3 ? 2 * npop - 2 : 2 * npop - 1;
  EXPECT_EQ(static_cast<int>(t.nodes.size()), expected);
  std::vector<int> seen(npop, 0);
  EXPECT_EQ(check_subtree(t, 0, seen), expected);
  EXPECT_EQ(seen, std::vector<int>(npop, 1));
}


TEST(Rooting, EveryKindOnSmallTrees) {
  struct Case {
    const char* name;
    Tree tree;
    TreeRoot root;
    std::string expected;
  };
  const Case cases[] = {
      // Three leaves: the longest path is b-c, 6; its middle lies 1 from
      // the centre on c's branch.
      {"three_centre", three(1, 2, 4), centre(), "(a:1,b:2,c:4)"},
      {"three_midpoint", three(1, 2, 4), midpoint(), "(c:3,(a:1,b:2):1)"},
      {"three_leaf_a", three(1, 2, 4), outgroup(0), "(a:0.5,(b:2,c:4):0.5)"},
      {"three_leaf_b", three(1, 2, 4), outgroup(1), "(b:1,(a:1,c:4):1)"},
      {"three_leaf_c", three(1, 2, 4), outgroup(2), "(c:2,(a:1,b:2):2)"},
      // Four leaves: c-d is the longest path, 8; its middle is 1 from the
      // centre on d's branch.
      {"four_centre", four({1, 2}, {0.5, 3, 5}), centre(), "((a:1,b:2)#0:0.5,c:3,d:5)"},
      {"four_midpoint", four({1, 2}, {0.5, 3, 5}), midpoint(), "(d:4,((a:1,b:2)#0:0.5,c:3):1)"},
      {"four_leaf_a", four({1, 2}, {0.5, 3, 5}), outgroup(0), "(a:0.5,(b:2,(c:3,d:5)#0:0.5):0.5)"},
      {"four_leaf_b", four({1, 2}, {0.5, 3, 5}), outgroup(1), "(b:1,(a:1,(c:3,d:5)#0:0.5):1)"},
      {"four_leaf_c", four({1, 2}, {0.5, 3, 5}), outgroup(2), "(c:1.5,((a:1,b:2)#0:0.5,d:5):1.5)"},
      {"four_leaf_d", four({1, 2}, {0.5, 3, 5}), outgroup(3), "(d:2.5,((a:1,b:2)#0:0.5,c:3):2.5)"},
      // Five leaves: b-e is the longest path, 2 + 3 + 7 + 6 = 18; its middle
      // lies on the internal branch of row 1 (length 7), 9 - 5 = 4 from the
      // centre, so both halves carry row 1.
      {"five_centre", five(), centre(), "((a:1,b:2)#0:3,c:4,(d:5,e:6)#1:7)"},
      {"five_midpoint", five(), midpoint(), "((d:5,e:6)#1:3,((a:1,b:2)#0:3,c:4)#1:4)"},
      {"five_leaf_a", five(), outgroup(0), "(a:0.5,(b:2,(c:4,(d:5,e:6)#1:7)#0:3):0.5)"},
      {"five_leaf_b", five(), outgroup(1), "(b:1,(a:1,(c:4,(d:5,e:6)#1:7)#0:3):1)"},
      {"five_leaf_c", five(), outgroup(2), "(c:2,((a:1,b:2)#0:3,(d:5,e:6)#1:7):2)"},
      {"five_leaf_d", five(), outgroup(3), "(d:2.5,(e:6,((a:1,b:2)#0:3,c:4)#1:7):2.5)"},
      {"five_leaf_e", five(), outgroup(4), "(e:3,(d:5,((a:1,b:2)#0:3,c:4)#1:7):3)"},
      // Walking up from a: a-e is 10 + 4 + 7 + 6 = 27; the middle, 13.5,
      // lies 3.5 above node 7 on the branch of row 0.
      {"five_midpoint_upwards", five({10, 2}, {4, 4, 7}), midpoint(),
       "((a:10,b:2)#0:3.5,(c:4,(d:5,e:6)#1:7)#0:0.5)"},
      // Every pair ties at 4: the first pair, a-b, wins; its middle is the
      // centre, the far end of a's branch, which keeps all of it.
      {"tie_first_pair", three(2, 2, 2), midpoint(), "(a:2,(b:2,c:2):0)"},
      // The internal branch of -1 counts as it is: a-b (4) beats a-c (3.5),
      // which would win at 4.5 with the branch read as 0.
      {"negative_counts", four({2, 2}, {-1, 2.5, 0.5}), midpoint(),
       "(a:2,(b:2,(c:2.5,d:0.5)#0:-1):0)"},
      // Paths through an infinite branch are skipped: b-c is the longest.
      {"infinite_skipped", three(kInf, 1, 2), midpoint(), "(c:1.5,(a:inf,b:1):0.5)"},
      // No path has a finite length: the root stays at the centre.
      {"no_finite_path", three(kNan, kNan, 1), midpoint(), "(a:nan,b:nan,c:1)"},
      {"leaf_out_of_range", five(), outgroup(5), "((a:1,b:2)#0:3,c:4,(d:5,e:6)#1:7)"},
      {"leaf_negative", five(), outgroup(-1), "((a:1,b:2)#0:3,c:4,(d:5,e:6)#1:7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RootedTree t = root_tree(c.tree.view(0, c.root));
    check_shape(t, c.tree.npop);
    EXPECT_EQ(text(t, c.tree), c.expected);
  }
}

TEST(Rooting, LongestPath) {
  struct Case {
    const char* name;
    Tree tree;
    int i, j;
    double length;
  };
  const Case cases[] = {
      {"three", three(1, 2, 4), 1, 2, 6},
      {"four", four({1, 2}, {0.5, 3, 5}), 2, 3, 8},
      {"five", five(), 1, 4, 18},
      {"tie", three(2, 2, 2), 0, 1, 4},
      {"tie_later_pairs", four({1, 1}, {1, 1, 1}), 0, 2, 3},
      {"negative", four({2, 2}, {-1, 2.5, 0.5}), 0, 1, 4},
      {"all_negative", three(-1, -2, -3), 0, 1, -3},
      {"infinite", three(kInf, 1, 2), 1, 2, 3},
      {"none_finite", three(kNan, kInf, 1), -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LeafPair pair = longest_path(c.tree.view(0, midpoint()));
    EXPECT_EQ(pair.i, c.i);
    EXPECT_EQ(pair.j, c.j);
    EXPECT_EQ(pair.length, c.length);
  }
}

// A tree of n leaves with lengths in (0, 1]: at each step two nodes drawn
// from those not yet joined; the last three make the centre.
Tree random_tree(int n, std::uint64_t seed) {
  auto draw = [&seed](int below) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(below));
  };
  std::vector<int> open;
  for (int p = 1; p <= n; ++p) open.push_back(p);
  std::vector<std::vector<int>> join;
  std::vector<std::vector<double>> lengths;
  std::vector<std::vector<int>> branch_rows;
  for (int k = 0; k < n - 3; ++k) {
    std::vector<int> row;
    for (int m = 0; m < 2; ++m) {
      const int at = draw(static_cast<int>(open.size()));
      row.push_back(open[at]);
      open.erase(open.begin() + at);
    }
    open.push_back(n + k + 1);
    join.push_back(row);
    lengths.push_back({(draw(1000) + 1) / 1000.0, (draw(1000) + 1) / 1000.0});
  }
  join.push_back(open);
  lengths.push_back({(draw(1000) + 1) / 1000.0, (draw(1000) + 1) / 1000.0,
                     (draw(1000) + 1) / 1000.0});
  for (int k = 0; k < n - 2; ++k)
    for (int node : join[k])
      if (node > n) branch_rows.push_back({node - n, k + 1});
  return Tree(letters(n), join, lengths, branch_rows);
}

// The farthest leaf below `index`, by the lengths of the rooted tree.
double deepest(const RootedTree& t, int index) {
  const RootedNode& node = t.nodes[index];
  double best = node.nchild == 0 ? 0 : -1e300;
  for (int m = 0; m < node.nchild; ++m) {
    const int c = node.child[m];
    best = std::max(best, t.nodes[c].length + deepest(t, c));
  }
  return best;
}

double total_length(const RootedTree& t) {
  double sum = 0;
  for (const RootedNode& node : t.nodes) sum += node.length;
  return sum;
}

TEST(Rooting, RandomTreesKeepTheirBranchesAndHalveTheLongestPath) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    const int n = 3 + static_cast<int>(seed * 7 % 60);
    SCOPED_TRACE(n);
    const Tree tree = random_tree(n, seed);
    const RootedTree at_centre = root_tree(tree.view(0, centre()));
    check_shape(at_centre, n);
    const double total = total_length(at_centre);
    // Every internal branch keeps its row: each row once at the centre,
    // and on a branch root only the split branch's row twice.
    std::vector<int> rows(n - 3, 0);
    for (const RootedNode& node : at_centre.nodes)
      if (node.branch >= 0) ++rows[node.branch];
    EXPECT_EQ(rows, std::vector<int>(n - 3, 1));

    const RootedTree mid = root_tree(tree.view(0, midpoint()));
    check_shape(mid, n);
    ASSERT_EQ(mid.nodes[0].nchild, 2);
    EXPECT_NEAR(total_length(mid), total, 1e-9);
    // No leaf is farther from the midpoint than half the longest path, and
    // each side reaches it.
    const double half = longest_path(tree.view(0, midpoint())).length / 2;
    for (int m = 0; m < 2; ++m) {
      const int c = mid.nodes[0].child[m];
      EXPECT_NEAR(mid.nodes[c].length + deepest(mid, c), half, 1e-9);
    }
    std::vector<int> split_rows(n - 3, 0);
    for (const RootedNode& node : mid.nodes)
      if (node.branch >= 0) ++split_rows[node.branch];
    const int b = mid.nodes[mid.nodes[0].child[0]].branch;
    EXPECT_EQ(mid.nodes[mid.nodes[0].child[1]].branch, b);
    if (b >= 0) {
      EXPECT_EQ(split_rows[b], 2);
      split_rows[b] = 1;
    }
    EXPECT_EQ(split_rows, std::vector<int>(n - 3, 1));

    for (int p = 0; p < n; p += 5) {
      const RootedTree out = root_tree(tree.view(0, outgroup(p)));
      check_shape(out, n);
      const RootedNode& first = out.nodes[out.nodes[0].child[0]];
      EXPECT_EQ(first.leaf, p);
      EXPECT_EQ(first.length, out.nodes[out.nodes[0].child[1]].length);
      EXPECT_NEAR(total_length(out), total, 1e-9);
    }
  }
}

}  // namespace
}  // namespace gadrin
