#!/usr/bin/env bash
# Reads back the matrices of every golden case named matrix_* and checks
# them against the case's report: the mean of the sequence matrix over each
# population's pairs is its diversity, over two populations' pairs their
# dxy; the population matrices hold the report's dxy and da; every matrix is
# symmetric with a zero diagonal. The report prints 8 decimals, so values
# agree within 6e-9.   matrix_readback.sh E2E_DIR
set -u
e2e=$1
status=0
checked=0
for case_dir in "$e2e"/cases/matrix_*/; do
  expected="$case_dir/expected"
  [ -f "$expected/dist.phy" ] || continue
  report="$expected/stdout"
  for f in "$expected"/pop.phy "$expected"/pop_da.phy; do
    [ -f "$f" ] || f=/dev/null
    files+=("$f")
  done
  if ! awk -v name="$(basename "$case_dir")" '
    function fail(msg) { print name ": " msg; bad = 1 }
    function near(a, b) { d = a - b; if (d < 0) d = -d; return d <= 6e-9 }
    FILENAME == ARGV[1] {
      if ($0 ~ /^Within populations/) { part = "within"; next }
      if ($0 ~ /^Between populations/) { part = "between"; next }
      if ($0 ~ /^Diversity in whole/) { part = ""; next }
      if (part == "within" && $0 ~ /\(/) {
        line = $0; sub(/\(.*\)/, "", line); split(line, f, " ")
        np++; from[f[1]] = f[3]; to[f[1]] = f[4]; div[f[1]] = $NF
      }
      if (part == "between" && NF == 4 && $1 ~ /^[0-9]+$/) { dxy[$1, $2] = $3; da[$1, $2] = $4 }
      next
    }
    FILENAME == ARGV[2] {
      if (FNR == 1) { n = $1; next }
      for (j = 2; j <= NF; j++) m[FNR - 1, j - 1] = $j
      next
    }
    FILENAME == ARGV[3] || FILENAME == ARGV[4] {
      if (FNR == 1) next
      for (j = 2; j <= NF; j++) {
        p = FNR - 1; q = j - 1
        if (p == q) { if ($j != 0) fail(FILENAME ": diagonal " $j); continue }
        lo = p < q ? p : q; hi = p < q ? q : p
        want = FILENAME == ARGV[3] ? dxy[lo, hi] : da[lo, hi]
        if (!near($j, want)) fail(FILENAME ": " p "," q " holds " $j ", report " want)
      }
    }
    END {
      for (i = 1; i <= n; i++) {
        if (m[i, i] != 0) fail("diagonal " i)
        for (j = 1; j <= n; j++) if (m[i, j] != m[j, i]) fail("not symmetric at " i "," j)
      }
      for (p = 1; p <= np; p++) {
        s = 0; c = 0
        for (i = from[p]; i <= to[p]; i++) for (j = i + 1; j <= to[p]; j++) { s += m[i, j]; c++ }
        if (c > 0 && !near(s / c, div[p])) fail("population " p ": mean " s / c ", report " div[p])
        for (q = p + 1; q <= np; q++) {
          s = 0; c = 0
          for (i = from[p]; i <= to[p]; i++) for (j = from[q]; j <= to[q]; j++) { s += m[i, j]; c++ }
          if (!near(s / c, dxy[p, q])) fail("dxy " p "," q ": mean " s / c ", report " dxy[p, q])
        }
      }
      if (np == 0 || n == 0) fail("nothing read")
      exit bad
    }' "$report" "$expected/dist.phy" "${files[@]}"; then
    status=1
  fi
  files=()
  checked=$((checked + 1))
done
echo "matrix read-back: $checked cases checked"
[ "$checked" -gt 0 ] || status=1
exit $status
