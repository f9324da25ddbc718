#!/usr/bin/env bash
# Whole runs of the gadrin binary against the speed and memory targets, each
# a separate process timed by /usr/bin/time (wall seconds, peak resident
# memory, and CPU seconds, user + system, which a machine shared with other
# work disturbs less than the wall time), the median of REPEATS runs:
#   bench/targets.sh [BINARY] [DATA]     defaults build/gadrin, build/bench-data
# The data come from bench/make_data.sh. Every run writes its report to
# /dev/null.
set -euo pipefail
binary=${1:-build/gadrin}
data=${2:-build/bench-data}
repeats=${REPEATS:-3}
measure=$(mktemp)
trap 'rm -f "$measure"' EXIT

# median of the numbers on standard input
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run NAME ARGS...: prints NAME, median seconds, median peak KB, median CPU seconds
run() {
  local name=$1
  shift
  local times=() mems=() cpus=()
  for ((r = 0; r < repeats; r++)); do
    local wall mem user sys
    /usr/bin/time -o "$measure" -f '%e %M %U %S' "$binary" "$@" -o/dev/null >/dev/null 2>&1
    read -r wall mem user sys < <(tail -1 "$measure")
    times+=("$wall")
    mems+=("$mem")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
  done
  printf '%-44s %8.3f s %10d KB %8.3f s CPU\n' "$name" "$(printf '%s\n' "${times[@]}" | median)" \
    "$(printf '%s\n' "${mems[@]}" | median)" "$(printf '%s\n' "${cpus[@]}" | median)"
}

s=$data/small
echo "== 300 x 3,000, -b1000"
for t in 1 2; do run "K2P, threads $t" "$s.seq" -p"$s.pop" -d1 -b1000 -s1 --threads=$t; done
for m in 0 2 3 4 8 9 10 11 12 13 14 15 16; do
  run "method $m, threads 1" "$s.seq" -p"$s.pop" -d$m -b1000 -s1
done
for m in 5 6 7; do
  run "method $m (protein), threads 1" "${s}_aa.seq" -p"${s}_aa.pop" -d$m -b1000 -s1
done
echo "== 300 x 3,000 with 1% missing, pairwise deletion, -b1000"
for m in 0 1 2 3 8 10 11 12 15; do
  run "method $m, threads 1" "${s}_missing.seq" -p"${s}_missing.pop" -d$m -b1000 -s1 --deletion=pairwise
done
l=$data/large
echo "== 1,000 x 10,000, K2P, -b100"
for t in 1 2; do run "threads $t" "$l.seq" -p"$l.pop" -d1 -b100 -s1 --threads=$t; done
h=$data/huge
if [ -f "$h.seq" ]; then
  echo "== 20,000 x 800, K2P, observed and one replicate"
  for t in 1 2; do run "threads $t" "$h.seq" -p"$h.pop" -d1 -b1 -s1 --threads=$t; done
fi
