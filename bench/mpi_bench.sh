#!/usr/bin/env bash
# Replicates across MPI processes: times gadrin-mpi with 1, 2 (and more)
# processes on the small set, K2P, with -b1000 and with -b0, and gives the
# replicates' share (the difference) and the speed-up over one process.
#   bench/mpi_bench.sh [GADRIN_MPI] [DATA] [PROCESSES...]
# defaults build-mpi/gadrin-mpi, build/bench-data, 1 2
set -euo pipefail
binary=${1:-build-mpi/gadrin-mpi}
data=${2:-build/bench-data}
shift $(( $# < 2 ? $# : 2 ))
processes=("$@")
[ ${#processes[@]} -gt 0 ] || processes=(1 2)
options=(--oversubscribe)
[ "$(id -u)" -ne 0 ] || options+=(--allow-run-as-root)
measure=$(mktemp)
trap 'rm -f "$measure"' EXIT

seconds() {  # PROCESSES B: median wall seconds of three runs
  local t=()
  for r in 1 2 3; do
    /usr/bin/time -o "$measure" -f '%e' mpirun "${options[@]}" -n "$1" "$binary" \
      "$data/small.seq" -p"$data/small.pop" -d1 -b"$2" -s1 -o/dev/null >/dev/null 2>&1
    t+=("$(tail -1 "$measure")")
  done
  printf '%s\n' "${t[@]}" | sort -g | sed -n 2p
}

printf '%-10s %10s %10s %12s %10s\n' processes "-b1000" "-b0" replicates speed-up
base=""
for n in "${processes[@]}"; do
  full=$(seconds "$n" 1000)
  none=$(seconds "$n" 0)
  reps=$(awk -v a="$full" -v b="$none" 'BEGIN { printf "%.3f", a - b }')
  [ -n "$base" ] || base=$reps
  printf '%-10s %10s %10s %12s %10s\n' "$n" "$full" "$none" "$reps" \
    "$(awk -v a="$base" -v b="$reps" 'BEGIN { printf "%.2f", a / b }')"
done
