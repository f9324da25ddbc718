// The observed neighbour-joining tree as a Newick line, and the helpers that
// the tree writers share.
//
// The tree is rooted as TreeView::root says (output/rooting.h): at its
// central node, which then has three children, or on a branch, which is
// split in two so that the root has two children. Leaves carry the
// population names and every branch its length in the shortest form that
// reads back to the same double (std::to_chars). With bootstrap replicates
// (nboot > 0) every internal branch carries its support, the percentage of
// replicate trees that contain it, as the label of the node below it, e.g.
// "(a:1,b:2)66.66:0.5"; leaf branches carry no label. A length that is not a
// finite number is written as "nan", "inf" or "-inf", which few readers
// accept.
#pragma once

#include <cstddef>
#include <cstdio>

#include "storage/storage.h"
#include "tree/njtree.h"

namespace gadrin {

// Where the tree writers root the tree.
struct TreeRoot {
  enum class Kind { centre, midpoint, leaf };
  Kind kind = Kind::centre;
  int leaf = 0;  // population (from 0) whose leaf branch holds the root, for Kind::leaf
};

// The observed tree of npop >= 3 populations as the tree writers take it.
//   names     npop rows, row p the zero-terminated name of population p;
//   tree      its join table and branch lengths (tree/njtree.h): row k <
//             npop-3 holds the two nodes joined into node npop+k+1, the last
//             row the three nodes at the centre; leaves are 1..npop;
//   branches  (npop-3) x 2: row b holds the internal indices x < y of the
//             two internal nodes that internal branch b joins (the node of
//             join row k has internal index k+1);
//   support   npop-3 counts, one per row of `branches`;
//   nboot     the number of replicate trees the counts are out of;
//   root      where the writers put the root;
//   caption   one line of text under the SVG picture, or nullptr for none;
//             the Newick line has no room for it;
//   width     the SVG picture's width in pixels, or 0 for the natural one
//             (output/svg.h);
//   font_size the SVG's leaf names' font size in points.
struct TreeView {
  int npop;
  const CharMatrix& names;
  const NjTree& tree;
  const IntMatrix& branches;
  const IntVector& support;
  int nboot;
  TreeRoot root{};
  const char* caption = nullptr;
  double width = 0;
  double font_size = 9;
};

// Writes the tree as one Newick line, ending with ";\n", to `out`. Returns 0.
int write_newick(std::FILE* out, const TreeView& view);

// Formats count * 100 / nboot (nboot > 0, count >= 0) into `buffer`, rounded
// down to two decimals with trailing zeros dropped: "100" only when every
// replicate has the branch, "66.66" for 2 of 3, "12.5" for 1 of 8.
// `size` of 24 is always enough. Returns `buffer`.
char* format_support(char* buffer, std::size_t size, int count, int nboot);

}  // namespace gadrin
