// The observed neighbour-joining tree as a standalone SVG phylogram.
//
// The tree is drawn rooted as TreeView::root says (output/rooting.h), left
// to right, the root at the left margin, with the leaves one per row in the
// order of the Newick line and each horizontal branch to scale. Rows are 20
// px apart for names of 12 px, so no two names overlap, and the picture
// grows with the number of leaves and with the longest name. A scale bar
// with its length written sits under the tree. With bootstrap replicates
// every internal branch shows its support above its right end, in whole
// percent rounded down (100 only when every replicate has the branch); both
// halves of a branch split by the root show it. Every branch carries its
// exact length as a tooltip (<title>). The caption, when there is one, is
// the last line, under everything else.
//
// Branches of length 0 or negative (neighbour-joining can give them), and
// those whose length is not finite, are drawn 3 px long so that they show
// and a leaf's branch never lies on its parent's line; a note under the
// scale bar counts them. Names and the caption are written as UTF-8 text
// with the XML special characters escaped; bytes that are not valid UTF-8,
// and control characters, are shown as U+FFFD. The width kept for a name is
// estimated generously from its characters, as the font is the viewer's.
//
// Element classes for readers of the picture: "branches", "leaves" and
// "support" on the groups of the branch paths, the names and the support
// values; "scale-bar", "note" and "caption" on those elements.
#pragma once

#include <cstdio>

#include "output/newick.h"

namespace gadrin {

// Writes the SVG document of the tree to `out`. Returns 0.
int write_svg(std::FILE* out, const TreeView& view);

}  // namespace gadrin
