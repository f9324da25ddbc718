#!/usr/bin/env bash
# Checks the layout of the genome plot (--plot) as rsvg-convert renders it:
#   check_plot.sh GADRIN SIMULATE_VCF WORK_DIR
#
# Simulates an all-sites VCF of 20 samples in 10 populations (one with a
# much longer name) on three chromosomes of 20,000 bases, and draws windows
# of 4 bases: 5,000 windows a chromosome, 110 series (pi and Tajima's D of
# 10 populations, dxy and Fst of 45 pairs). Then checks the geometry, not
# the pixels:
#   - the file is under 4 MB, and one <path> at most per series and
#     chromosome;
#   - the PNG is as wide and as high as the SVG declares;
#   - every text (titles, ticks, legend, chromosome names, axis, caption)
#     lies inside the picture, its box taken as one font size high and 0.65
#     em per character wide, placed by its text-anchor;
#   - the panels are apart: each panel's title lies below the one before's
#     frames, and the frames of one panel do not overlap;
#   - the legend entries are apart: no two legend boxes overlap, and none
#     overlaps a frame;
#   - the tick labels and chromosome names of the x axis lie below the last
#     panel, the caption below them.
# Prints "plot check: passed" or each failure, and exits 0 when all pass, 1
# when one fails, 2 when it cannot run. Needs rsvg-convert (Debian package
# librsvg2-bin), awk and od.
set -u

fail() { echo "plot check: $*" >&2; exit 2; }

[ $# -eq 3 ] || fail "usage: check_plot.sh GADRIN SIMULATE_VCF WORK_DIR"
command -v rsvg-convert >/dev/null 2>&1 ||
  fail "rsvg-convert not found; it is in the Debian package librsvg2-bin"
gadrin=$(realpath "$1") simulate=$(realpath "$2")
mkdir -p "$3" || fail "cannot create $3"
cd "$3" || fail "cannot enter $3"
rm -f plot.vcf plot.map plot.svg plot.png

"$simulate" --samples=20 --populations=10 --chromosomes=3 --length=20000 --missing=0.2 \
  --snp-rate=0.1 --ploidy=2 --seed=5 --popmap=sim.map >plot.vcf || fail "cannot simulate"
awk '{ if ($2 == "p10") $2 = "population_10_with_a_much_longer_name"; print $1 "\t" $2 }' sim.map >plot.map
"$gadrin" plot.vcf --popmap=plot.map --window=4 --plot=plot.svg -oreport.txt >gadrin.out 2>&1 ||
  fail "gadrin failed (status $?), see $PWD/gadrin.out"
[ -s plot.svg ] || fail "gadrin wrote no plot.svg"
rsvg-convert -o plot.png plot.svg 2>rsvg.err || fail "rsvg-convert failed: $(cat rsvg.err)"
size=$(wc -c <plot.svg)

read -r png_width png_height < <(od -An -tu1 -j16 -N8 plot.png |
  awk '{ for (i = 1; i <= NF; ++i) b[n++] = $i }
       END { print ((b[0] * 256 + b[1]) * 256 + b[2]) * 256 + b[3],
                   ((b[4] * 256 + b[5]) * 256 + b[6]) * 256 + b[7] }')

awk -v png_width="$png_width" -v png_height="$png_height" -v size="$size" '
  function attr(name,    m) {
    if (match($0, " " name "=\"[^\"]*\"") == 0) return ""
    return substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
  }
  function problem(text) { if (++problems <= 20) print "plot check: " text }
  function overlap(a, b) {
    return left[a] < right[b] && left[b] < right[a] && top[a] < bottom[b] && top[b] < bottom[a]
  }
  /^<svg / { width = attr("width") + 0; height = attr("height") + 0; seen_svg = 1 }
  /^<g class="panel">/ { ++panel }
  /^<rect class="frame"/ {
    x = attr("x") + 0; y = attr("y") + 0; w = attr("width") + 0; h = attr("height") + 0
    if (x < 0 || y < 0 || x + w > width || y + h > height) problem("a frame outside the picture: " $0)
    ++nframe; frame_panel[nframe] = panel
    fl[nframe] = x; fr[nframe] = x + w; ft[nframe] = y; fb[nframe] = y + h
    if (!(panel in panel_top) || y < panel_top[panel]) panel_top[panel] = y
    if (y + h > panel_bottom[panel]) panel_bottom[panel] = y + h
    if (y + h > frames_bottom) frames_bottom = y + h
  }
  /^<path class="series"/ { ++paths }
  /^<text / {
    class = attr("class"); font = attr("font-size") + 0; anchor = attr("text-anchor")
    text = $0; sub(/^<text[^>]*>/, "", text); sub(/<\/text>.*/, "", text)
    gsub(/&amp;|&lt;|&gt;|&quot;/, "x", text)
    x = attr("x") + 0; y = attr("y") + 0; w = 0.65 * font * length(text)
    l = anchor == "end" ? x - w : anchor == "middle" ? x - w / 2 : x
    ++ntext; left[ntext] = l; right[ntext] = l + w; top[ntext] = y - font; bottom[ntext] = y
    kind[ntext] = class; what[ntext] = text; text_panel[ntext] = panel
    if (l < 0 || y - font < 0 || l + w > width || y > height)
      problem("a " class " text outside the picture: " $0)
    if (class == "title") title_top[panel] = y - font
  }
  END {
    if (!seen_svg) { problem("no <svg> element"); exit 1 }
    if (png_width != width || png_height != height)
      problem("the PNG is " png_width " x " png_height ", the SVG declares " width " x " height)
    if (size > 4000000) problem("the file has " size " bytes")
    if (panel != 4) problem(panel " panels instead of 4")
    if (paths > 110 * 3) problem(paths " series paths for 110 series on 3 chromosomes")
    for (p = 2; p <= panel; ++p)
      if (title_top[p] <= panel_bottom[p - 1])
        problem("the title of panel " p " at " title_top[p] " is not below panel " p - 1 " (" panel_bottom[p - 1] ")")
    for (a = 1; a <= nframe; ++a)
      for (b = a + 1; b <= nframe; ++b)
        if (fl[a] < fr[b] && fl[b] < fr[a] && ft[a] < fb[b] && ft[b] < fb[a])
          problem("frames " a " and " b " overlap")
    nlegend = 0
    for (a = 1; a <= ntext; ++a) {
      if (kind[a] == "legend") {
        ++nlegend
        for (b = a + 1; b <= ntext; ++b)
          if (kind[b] == "legend" && overlap(a, b))
            problem("legend entries \"" what[a] "\" and \"" what[b] "\" overlap")
        for (f = 1; f <= nframe; ++f)
          if (left[a] < fr[f] && fl[f] < right[a] && top[a] < fb[f] && ft[f] < bottom[a])
            problem("legend entry \"" what[a] "\" overlaps a frame")
      }
      if ((kind[a] == "chromosome" || kind[a] == "axis" || kind[a] == "caption" ||
           (kind[a] == "tick" && text_panel[a] == panel && top[a] >= frames_bottom - 1)) && top[a] < frames_bottom)
        problem("the " kind[a] " text \"" what[a] "\" is not below the panels")
      if (kind[a] == "caption") {
        for (b = 1; b <= ntext; ++b)
          if (b != a && kind[b] != "caption" && top[a] < bottom[b]) problem("the caption is not below \"" what[b] "\"")
      }
      if (kind[a] == "tick" || kind[a] == "chromosome")
        for (b = a + 1; b <= ntext; ++b)
          if ((kind[b] == "tick" || kind[b] == "chromosome") && overlap(a, b))
            problem("labels \"" what[a] "\" and \"" what[b] "\" overlap")
    }
    if (nlegend != 110) problem(nlegend " legend entries instead of 110")
    if (problems) exit 1
    print "plot check: passed (" width " x " height ", " size " bytes, " panel " panels, " paths " paths, " \
          nlegend " legend entries, " ntext " texts)"
  }' plot.svg
