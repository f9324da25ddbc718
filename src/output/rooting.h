// Rooting the observed tree for the tree writers.
//
// The neighbour-joining tree is unrooted; TreeView::root says where the
// writers put its root:
//   centre    at the central node (the last row of the join table), which
//             keeps its three children: the tree as the join table reads.
//   midpoint  halfway along the longest path between two leaves. A path's
//             length is the sum of its branch lengths as they are, negative
//             ones included (neighbour-joining gives them and they count
//             against the path, as they do in the distances the tree
//             fits), added from leaf i towards leaf j for i < j; a path
//             whose length is not a finite number is never the longest.
//             Ties go to the first pair in (i, j) order, i outer and j
//             inner. Walking from leaf i, the root goes on the first branch
//             whose far end lies at least half the length from i, at half
//             the length minus the distance to the branch's near end; on a
//             branch of positive length that part is kept within the
//             branch. A midpoint that falls on a node thus splits the branch
//             before it, leaving length 0 on its far side. When no path has
//             a finite length, the root stays at the centre.
//   leaf      halfway along the branch to one population's leaf (length / 2
//             on each side), so that this outgroup is a child of the root.
//             A population outside 0..npop-1 leaves the root at the centre.
//
// The branch that holds the root becomes two branches of the rooted tree:
// the side that hangs below it when the tree is rooted at the centre is the
// root's first child (the outgroup, for a leaf), the rest of the tree its
// second. Any other node's children are its neighbours but the one towards
// the root: its children in the join table, in their order, then its
// former parent when the root now lies below it. An internal branch
// keeps its row of TreeView::branches, hence its support; both halves of a
// split internal branch carry it, and the halves of a leaf branch carry
// none, as leaf branches never do.
#pragma once

#include <vector>

#include "output/newick.h"

namespace gadrin {

// One node of a rooted tree.
struct RootedNode {
  int parent = -1;    // index in RootedTree::nodes, -1 for the root
  int leaf = -1;      // population (from 0) of a leaf, -1 for an internal node
  double length = 0;  // of the branch to the parent; 0 for the root
  int branch = -1;    // row of TreeView::branches that the branch to the parent
                      // belongs to; -1 for a leaf branch and for the root
  int nchild = 0;     // 0 for a leaf, 2, or 3 for the root at the centre
  int child[3] = {-1, -1, -1};  // indices in RootedTree::nodes, in writing order
};

// A rooted tree of npop leaves: 2*npop-2 nodes when rooted at the centre,
// 2*npop-1 when rooted on a branch. The nodes are in preorder: every node
// before its children and its whole subtree right after it, so nodes[0] is
// the root and the leaves come in the order the writers write them.
struct RootedTree {
  std::vector<RootedNode> nodes;
};

// The two leaves (populations from 0, i < j) at the ends of the longest path
// of the tree by the midpoint rule above, and the path's length; i = j = -1
// when no path has a finite length. Takes O(npop^2) time.
struct LeafPair {
  int i = -1;
  int j = -1;
  double length = 0;
};
[[nodiscard]] LeafPair longest_path(const TreeView& view);

// The tree of `view` rooted as view.root says. Reads view.npop, view.tree
// and view.branches (for the branch rows); not the names, the support
// counts or view.caption. Takes O(npop) time, O(npop^2) for the midpoint.
[[nodiscard]] RootedTree root_tree(const TreeView& view);

}  // namespace gadrin
