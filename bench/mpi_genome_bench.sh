#!/usr/bin/env bash
# A VCF input across MPI processes: times gadrin-mpi with 1, 2 (and more)
# processes on the genome benchmark's file (bench/simulate_vcf.cpp: 100
# diploid samples in 4 populations, 2 chromosomes of LENGTH bases, 5%
# missing genotypes, bgzipped and indexed), each rank reading whole
# chromosomes, and checks that every output is gadrin's, byte for byte.
#
#   bench/mpi_genome_bench.sh [BUILD_DIR] [GADRIN_MPI] [LENGTH] [PROCESSES...]
#
# Defaults: build, build-mpi/gadrin-mpi, 2500000 (the performance targets'
# shape: 5 million records), processes 1 2. Two runs per process count:
#   windows  every statistic in 10 kb windows (--windows-out)
#   report   the same with the genome-wide report and -b1000 (1,000 block
#            bootstrap replicates, on rank 0, of the 10 kb blocks)
# each the best of RUNS (default 3) wall times, the process counts taking
# turns: the machine may be shared.
# Also the cost of one process per record and sample, for estimates.
set -euo pipefail
build=$(realpath "${1:-build}")
binary=$(realpath "${2:-build-mpi/gadrin-mpi}")
length=${3:-2500000}
shift $(( $# < 3 ? $# : 3 ))
processes=("$@")
[ ${#processes[@]} -gt 0 ] || processes=(1 2)
runs=${RUNS:-3}
work=$build/mpi-genome-bench-$length
mkdir -p "$work"
cd "$work"
options=(-q --oversubscribe)
[ "$(id -u)" -ne 0 ] || options+=(--allow-run-as-root)

if [ ! -s bench.vcf.gz.tbi ]; then
  "$build/simulate_vcf" --samples=100 --populations=4 --chromosomes=2 --length="$length" --missing=0.05 \
    --snp-rate=0.05 --multiallelic=0.01 --indels=0.005 --seed=27 --popmap=bench.map | bgzip -@ 2 -c >bench.vcf.gz
  tabix -f -p vcf bench.vcf.gz
fi
# The arguments of a run writing into folder $1: the windows, or with $2 =
# report the genome-wide report beside them.
arguments() {
  args=(bench.vcf.gz --popmap=bench.map --window=10000 --window-stats=pi,dxy,da,fst,watterson_theta,tajima_d
        --windows-out="$1/out")
  [ "${2:-}" != report ] || args+=(-b1000 -s7 -o"$1/report.txt" --stats="$1/stats.tsv" --newick="$1/tree.nwk")
}

seconds() {  # command...: wall seconds of one run
  /usr/bin/time -f %e -o time.txt "$@" >/dev/null 2>&1
  tail -1 time.txt
}
same() {  # folder: whether its files are those of gadrin
  for f in one/*; do cmp -s "$f" "$1/$(basename "$f")" || return 1; done
}

mkdir -p one
arguments one report
"$build/gadrin" "${args[@]}" >/dev/null 2>&1
records=$(gzip -dc bench.vcf.gz | grep -vc '^#')
echo "file: 100 samples, 4 populations, 2 x $length bases ($records records), $(du -m bench.vcf.gz | cut -f1) MB bgzipped"
# The runs of the process counts take turns, so that a load from elsewhere
# falls on all of them alike; each keeps its best time.
declare -A best_w best_r
for _ in $(seq "$runs"); do
  for n in "${processes[@]}"; do
    mkdir -p "p$n"
    arguments "p$n"
    w=$(seconds mpirun "${options[@]}" -n "$n" "$binary" "${args[@]}")
    arguments "p$n" report
    r=$(seconds mpirun "${options[@]}" -n "$n" "$binary" "${args[@]}")
    if [ -z "${best_w[$n]:-}" ] || awk -v a="$w" -v b="${best_w[$n]}" 'BEGIN { exit !(a < b) }'; then best_w[$n]=$w; fi
    if [ -z "${best_r[$n]:-}" ] || awk -v a="$r" -v b="${best_r[$n]}" 'BEGIN { exit !(a < b) }'; then best_r[$n]=$r; fi
  done
done
printf '%-10s %10s %10s %10s %10s %s\n' processes windows speed-up report speed-up "same bytes as gadrin"
base_w=${best_w[${processes[0]}]}
base_r=${best_r[${processes[0]}]}
for n in "${processes[@]}"; do
  w=${best_w[$n]}
  r=${best_r[$n]}
  printf '%-10s %9ss %10s %9ss %10s %s\n' "$n" "$w" "$(awk -v a="$base_w" -v b="$w" 'BEGIN { printf "%.2f", a / b }')" \
    "$r" "$(awk -v a="$base_r" -v b="$r" 'BEGIN { printf "%.2f", a / b }')" "$(same "p$n" && echo yes || echo NO)"
done
awk -v t="$base_w" -v r="$records" 'BEGIN { printf "one process: %.1f ns per record and sample (windows run)\n", t / (r * 100) * 1e9 }'
