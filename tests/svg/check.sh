#!/usr/bin/env bash
# Checks the layout of the SVG picture of a 200-population tree as
# rsvg-convert renders it: check.sh GADRIN WORK_DIR
#
# Builds a data set in WORK_DIR: 400 DNA sequences of 120 sites, 200
# populations of 2; each population lies a few mutations from a common
# ancestor and each sequence one or two more, so that every distance is
# defined. Names are population_1 ... population_200 with one much longer
# name. Then runs
#   GADRIN seqs.txt -ppops.txt -d1 -b20 -s1 --svg=tree.svg $GADRIN_SVG_ARGS
# (GADRIN_SVG_ARGS: extra arguments split on blanks, e.g. --root=midpoint),
# renders tree.svg to tree.png and checks the geometry, not the pixels:
#   - the PNG is as wide and as high as the SVG declares;
#   - every leaf name (a <text> of the group "leaves") lies inside the
#     picture, its box taken as one font size high and 0.65 em per
#     character wide;
#   - leaf rows are at least the font size apart;
#   - every support value (a <text> of the group "support", right-aligned)
#     lies inside the picture, and its box, from one font size above the
#     baseline to a quarter of one below and 0.65 em per character wide,
#     meets no leaf name's box (taken the same way) and no other support
#     value's box;
#   - every branch and the scale bar lie inside the picture;
#   - the caption, when there is one (its first line when there are more),
#     lies below every leaf name and branch and inside the picture.
# Prints "svg check: passed" or each failure, and exits 0 when all pass, 1
# when one fails, 2 when it cannot run. Needs rsvg-convert (Debian package
# librsvg2-bin), awk, sed, od and sort.
set -u

fail() { echo "svg check: $*" >&2; exit 2; }

[ $# -eq 2 ] || fail "usage: check.sh GADRIN WORK_DIR"
command -v rsvg-convert >/dev/null 2>&1 ||
  fail "rsvg-convert not found; it is in the Debian package librsvg2-bin"
[ -x "$1" ] || fail "$1 is not an executable"
gadrin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2" || fail "cannot create $2"
cd "$2" || fail "cannot enter $2"
rm -f seqs.txt pops.txt tree.svg tree.png report.txt

# The data set. A fixed seed, so that a failure can be repeated.
awk -v npop=200 -v per=2 -v nsite=120 'BEGIN {
  srand(17)
  split("A C G T", base, " ")
  for (s = 1; s <= nsite; ++s) ancestor[s] = base[int(rand() * 4) + 1]
  n = 0
  for (p = 1; p <= npop; ++p) {
    for (s = 1; s <= nsite; ++s) pop[s] = ancestor[s]
    for (m = 0; m < 6; ++m) pop[int(rand() * nsite) + 1] = base[int(rand() * 4) + 1]
    for (i = 1; i <= per; ++i) {
      seq = ""
      for (s = 1; s <= nsite; ++s) site[s] = pop[s]
      for (m = 0; m < 2; ++m) site[int(rand() * nsite) + 1] = base[int(rand() * 4) + 1]
      for (s = 1; s <= nsite; ++s) seq = seq site[s]
      printf "s%d_%d  %s\n", p, i, seq > "seqs.txt"
    }
    name = p == 100 ? "population_100_with_a_much_longer_name_than_the_others" : "population_" p
    pops[p] = sprintf("%d %s %d %d", p, name, n + 1, n + per)
    n += per
  }
  print npop " populations" > "pops.txt"
  for (p = 1; p <= npop; ++p) print pops[p] > "pops.txt"
}' || fail "cannot write the data set"

# shellcheck disable=SC2086  # the extra arguments are split on purpose
"$gadrin" seqs.txt -ppops.txt -d1 -b20 -s1 --svg=tree.svg -oreport.txt ${GADRIN_SVG_ARGS:-} \
  >gadrin.out 2>&1 || fail "gadrin failed (status $?), see $PWD/gadrin.out"
[ -s tree.svg ] || fail "gadrin wrote no tree.svg"
rsvg-convert -o tree.png tree.svg 2>rsvg.err || fail "rsvg-convert failed: $(cat rsvg.err)"

# The PNG's size: the IHDR chunk holds the width and height as 32-bit
# big-endian numbers at bytes 16 to 23.
read -r png_width png_height < <(od -An -tu1 -j16 -N8 tree.png |
  awk '{ for (i = 1; i <= NF; ++i) b[n++] = $i }
       END { print ((b[0] * 256 + b[1]) * 256 + b[2]) * 256 + b[3],
                   ((b[4] * 256 + b[5]) * 256 + b[6]) * 256 + b[7] }')

# The layout, one element per line as gadrin writes it.
awk -v png_width="$png_width" -v png_height="$png_height" '
  function attr(name,    m) {
    if (match($0, " " name "=\"[^\"]*\"") == 0) return ""
    m = substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
    return m
  }
  function problem(text) { print "svg check: " text; ++problems }
  # The numbers of a path of one line, "Mx yHx2" or "Mx yVy2".
  function path_box(d,    parts) {
    sub(/^M/, "", d)
    split(d, parts, /[ HV]/)
    x1 = parts[1] + 0; y1 = parts[2] + 0
    if (index(d, "H")) { x2 = parts[3] + 0; y2 = y1 } else { x2 = x1; y2 = parts[3] + 0 }
  }
  /^<svg / {
    width = attr("width") + 0; height = attr("height") + 0; font = attr("font-size") + 0
    seen_svg = 1
  }
  # Boxes meet when they overlap by more than the rounding of the
  # coordinates, written to two decimals.
  function meet(i, j) {
    return left[i] < right[j] - 0.02 && left[j] < right[i] - 0.02 &&
           top[i] < low[j] - 0.02 && top[j] < low[i] - 0.02
  }
  function add_box(kind, l, t, r, b, text) {
    ++nbox; what[nbox] = kind; left[nbox] = l; top[nbox] = t; right[nbox] = r; low[nbox] = b
    label[nbox] = text
  }
  /^<g / {
    group = attr("class")
    group_font = attr("font-size") == "" ? font : attr("font-size") + 0
  }
  /^<\/g>/ { group = "" }
  /^<path / {
    path_box(attr("d"))
    if (x1 < 0 || x2 > width || y1 < 0 || y2 > height || x2 < 0 || y2 < 0)
      problem("a path outside the picture: " $0)
    if (group == "branches" || attr("class") == "scale-bar") {
      bottom = y1 > bottom ? y1 : bottom; bottom = y2 > bottom ? y2 : bottom
    }
  }
  /^<text / && group == "leaves" {
    name = $0; sub(/^<text[^>]*>/, "", name); sub(/<\/text>.*/, "", name)
    x = attr("x") + 0; y = attr("y") + 0
    if (x < 0 || y - font < 0 || y > height || x + 0.65 * font * length(name) > width)
      problem("a leaf name outside the picture: " $0)
    rows[++nrow] = y
    if (y > bottom) bottom = y
    add_box("leaf", x, y - font, x + 0.65 * font * length(name), y + font / 4, name)
  }
  /^<text / && group == "support" {
    value = $0; sub(/^<text[^>]*>/, "", value); sub(/<\/text>.*/, "", value)
    x = attr("x") + 0; y = attr("y") + 0
    w = 0.65 * group_font * length(value)
    if (x - w < 0 || y - group_font < 0 || x > width || y > height)
      problem("a support value outside the picture: " $0)
    add_box("support", x - w, y - group_font, x, y + group_font / 4, value " at " x "," y)
    ++nsupport
  }
  /^<text class="caption"/ { if (!has_caption) caption_y = attr("y") + 0; has_caption = 1 }
  END {
    if (!seen_svg) { problem("no <svg> element"); exit 1 }
    if (png_width != width || png_height != height)
      problem("the PNG is " png_width " x " png_height ", the SVG declares " width " x " height)
    if (nrow != 200) problem(nrow " leaf names instead of 200")
    # Insertion sort: 200 rows.
    for (i = 2; i <= nrow; ++i) {
      v = rows[i]
      for (j = i - 1; j >= 1 && rows[j] > v; --j) rows[j + 1] = rows[j]
      rows[j + 1] = v
    }
    for (i = 2; i <= nrow; ++i)
      if (rows[i] - rows[i - 1] < font)
        problem("leaf rows " rows[i - 1] " and " rows[i] " closer than the font size " font)
    # Every support value against every box listed before it.
    for (i = 1; i <= nbox; ++i) {
      if (what[i] != "support") continue
      for (j = 1; j <= nbox; ++j) {
        if (j == i || (what[j] == "support" && j > i) || !meet(i, j)) continue
        problem("the support value " label[i] " meets the " \
                (what[j] == "leaf" ? "leaf name " : "support value ") label[j])
      }
    }
    if (has_caption && (caption_y - font <= bottom || caption_y > height))
      problem("the caption at " caption_y " is not below the tree (bottom " bottom \
              ") or not inside the height " height)
    if (problems) exit 1
    print "svg check: passed (" width " x " height ", " nrow " leaves, " nsupport " support values" \
          (has_caption ? ", caption" : ", no caption") ")"
  }' tree.svg
