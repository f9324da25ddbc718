// The observed neighbour-joining tree as a standalone SVG phylogram.
//
// The tree is drawn rooted as TreeView::root says (output/rooting.h), left
// to right, the root at the left margin, with the leaves one per row in the
// order of the Newick line and each horizontal branch to scale. Sizes follow
// the font of the leaf names, TreeView::font_size points of 4/3 px (CSS: 96
// px and 72 pt to the inch); at the default 9 pt, names of 12 px sit in rows
// 20 px apart, so no two names overlap, with margins of 20 px and support
// values and the note in 10 px; every one of these scales with the font.
// With TreeView::width 0 the deepest leaf lies 480 px right of the root and
// the picture grows with the longest name; with a width, the picture is that
// wide and the horizontal scale is the largest that keeps every name, its
// margin included, inside it; the note and the caption are then broken into
// lines at spaces to fit. A width below svg_least_width is taken as that
// least width. A scale bar with its length written sits under the tree.
//
// With bootstrap replicates every internal branch shows its support, in
// whole percent rounded to the nearest, halves up (57.5 shows as 58), except
// that 100 is kept for a branch that every replicate has: 99.5 and above
// shows as 99 otherwise. Both halves of a branch split by the root show it.
// A support value goes above its branch, right-aligned just left of the node
// below the branch. Where its box would meet a leaf name or a support value
// placed before it (nodes in preorder), or cross the picture's edge, it goes
// below the branch; then in steps of half its font size to the left along
// the branch, above then below; then just right of the node, between the
// branches to its children; last past the branch's start, above then below,
// while it stays in the picture; where none of these is free, at the first
// place. Boxes are estimated generously: from one font size above the
// baseline to a quarter of one below it, and as wide as the estimate for
// names below.
//
// Every branch carries its exact length as a tooltip (<title>). The caption,
// when there is one, is the last line (or lines), under everything else.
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
// values; "scale-bar", "note" and "caption" on those elements (one per
// line).
#pragma once

#include <cstdio>

#include "output/newick.h"

namespace gadrin {

// Writes the SVG document of the tree to `out`. Returns 0.
int write_svg(std::FILE* out, const TreeView& view);

// The least picture width in px for TreeView::width: every leaf name, its
// margin included, beside a tree whose deepest leaf lies at least 10 ems of
// the names' font right of the root, and the longest word of the caption.
// Reads what write_svg reads but the width.
[[nodiscard]] double svg_least_width(const TreeView& view);

// A bound from below of svg_least_width for any tree of these npop >= 1
// names (the rows of `names`) at `font_size` points, for a check before the
// tree is built: the longest name beside the root, and the shortest one
// beside a tree 10 ems wide.
[[nodiscard]] double svg_least_width_for_names(const CharMatrix& names, int npop,
                                               double font_size);

}  // namespace gadrin
