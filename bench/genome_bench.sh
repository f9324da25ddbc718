#!/usr/bin/env bash
# The genome windows against decompression on one all-sites VCF of the
# generator (bench/simulate_vcf.cpp): 100 diploid samples in 4 populations,
# 2 chromosomes, 5% missing genotypes, GATK-like GT:AD:DP:GQ:PL fields.
#
#   bench/genome_bench.sh BUILD_DIR [LENGTH] [WORK_DIR]
#
# LENGTH is each chromosome's length (default 500000; 2500000 is the shape
# of the performance targets). Reports, each the best of three runs:
#   bgzip -dc on one thread, for the VCF and for the BCF (the floors:
#   htslib's decompression)
#   vcftools --window-pi for one population, when vcftools is installed
#   gadrin, every statistic for every population and pair in 10 kb
#   windows, on 1 and 2 threads
#   the same with the genome-wide report and -b 1000 block replicates
#   the same calls as BCF
# and the peak resident memory of gadrin (/usr/bin/time -v) for this file
# and for one of a tenth of its length, which must be the same: memory
# does not grow with the chromosome or the number of windows.
set -euo pipefail
build=$(realpath "$1")
length=${2:-500000}
work=${3:-$build/genome-bench}
mkdir -p "$work"
cd "$work"

simulate() {  # length, output
  if [ ! -s "$2" ]; then
    "$build/simulate_vcf" --samples=100 --populations=4 --chromosomes=2 --length="$1" --missing=0.05 \
      --snp-rate=0.05 --multiallelic=0.01 --indels=0.005 --seed=27 --popmap=bench.map |
      bgzip -@ 2 -c >"$2"
    tabix -f -p vcf "$2"
  fi
}
simulate "$length" bench.vcf.gz
simulate $((length / 10)) short.vcf.gz
[ -s bench.bcf ] || "$build/tests/vcf_to_bcf" bench.vcf.gz bench.bcf

# The best wall time of three runs of a command, in seconds.
best() {
  local t best_time=
  for _ in 1 2 3; do
    /usr/bin/time -f %e -o time.txt "$@" >/dev/null 2>&1
    t=$(tail -1 time.txt)
    if [ -z "$best_time" ] || awk -v a="$t" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then best_time=$t; fi
  done
  echo "$best_time"
}
# The windows run on an input with a number of threads, timed.
windows() {  # input, threads
  best "$build/gadrin" "$1" --popmap=bench.map --windows-out=out --window=10000 \
    --window-stats=pi,dxy,da,fst,watterson_theta,tajima_d --threads="$2"
}
# The same with the genome-wide report and its block bootstrap.
report() {  # input, threads
  best "$build/gadrin" "$1" --popmap=bench.map --windows-out=out --window=10000 \
    --window-stats=pi,dxy,da,fst,watterson_theta,tajima_d --threads="$2" -b1000 -s1 -oreport.txt
}
peak() {  # input: peak resident memory in MB of one run
  /usr/bin/time -v "$build/gadrin" "$1" --popmap=bench.map --windows-out=peak --window=10000 \
    --window-stats=pi,dxy,da,fst,watterson_theta,tajima_d 2>&1 >/dev/null |
    awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }'
}

sites=$(gzip -dc bench.vcf.gz | grep -vc '^#')
text=$(gzip -dc bench.vcf.gz | wc -c)
echo "file: 100 samples, 4 populations, 2 x $length bases ($sites records), $(du -m bench.vcf.gz | cut -f1) MB bgzipped, $((text / 1000000)) MB of text, BCF $(du -m bench.bcf | cut -f1) MB"
floor=$(best bgzip -dc bench.vcf.gz)
bcf_floor=$(best bgzip -dc bench.bcf)
one=$(windows bench.vcf.gz 1)
two=$(windows bench.vcf.gz 2)
with_report=$(report bench.vcf.gz 1)
bcf=$(windows bench.bcf 1)
bcf2=$(windows bench.bcf 2)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "bgzip -dc, 1 thread:              ${floor} s"
echo "bgzip -dc of the BCF, 1 thread:   ${bcf_floor} s"
if command -v vcftools >/dev/null; then
  awk -v p="$(cut -f2 bench.map | head -1)" '$2 == p { print $1 }' bench.map >pop1.txt
  vcftools_pi=$(best vcftools --gzvcf bench.vcf.gz --keep pop1.txt --window-pi 10000 --out vcftools)
  echo "vcftools --window-pi, 1 population: ${vcftools_pi} s"
fi
echo "gadrin VCF, 1 thread:             ${one} s ($(ratio "$one" "$floor") x bgzip -dc)"
[ -z "${vcftools_pi:-}" ] || echo "  (every statistic of 4 populations and 6 pairs, $(ratio "$vcftools_pi" "$one") x faster than vcftools for one)"
echo "gadrin VCF, 2 threads:            ${two} s ($(ratio "$two" "$floor") x bgzip -dc)"
echo "gadrin VCF + report -b1000:       ${with_report} s ($(ratio "$with_report" "$one") x the windows alone)"
echo "gadrin BCF, 1 thread:             ${bcf} s ($(ratio "$one" "$bcf") x faster than the VCF; $(ratio "$bcf" "$bcf_floor") x its bgzip -dc)"
echo "gadrin BCF, 2 threads:            ${bcf2} s"
echo "peak memory, this file:           $(peak bench.vcf.gz) MB"
echo "peak memory, a tenth as long:     $(peak short.vcf.gz) MB"
echo "peak memory, BCF:                 $(peak bench.bcf) MB"
echo "peak memory, report -b1000:       $(/usr/bin/time -v "$build/gadrin" bench.vcf.gz --popmap=bench.map \
  --windows-out=peak --window=10000 -b1000 -s1 -oreport.txt 2>&1 >/dev/null |
  awk '/Maximum resident set size/ { printf "%.1f", $NF / 1024 }') MB"
