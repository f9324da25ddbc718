#!/usr/bin/env bash
# The window files against the independent computation (check_windows.py)
# on pixy's example data and on simulated files: 50% missing genotypes,
# multiallelic sites, haploid and mixed-ploidy chromosomes, fixed and
# sliding windows, BED windows, site lists, regions, both Fst estimators;
# then the same calls as bgzipped VCF, BCF and on two threads give the same
# bytes.
#   check_simulated.sh GADRIN SIMULATE_VCF VCF_TO_BCF WORK
set -euo pipefail
gadrin=$(realpath "$1") simulate=$(realpath "$2") to_bcf=$(realpath "$3") work=$4
here=$(cd "$(dirname "$0")" && pwd)
check="/usr/bin/python3 $here/check_windows.py $gadrin"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

dmel=$here/../e2e/data/dmel_2pop.vcf.gz
map=$here/../e2e/data/dmel_populations.txt
$check "$dmel" "$map" dmel1 --window=10000
$check "$dmel" "$map" dmel2 --window=7000 --step=2500 --fst=hudson
$check "$dmel" "$map" dmel3 --window=5000 --region=chr2L:12001-31000

# 24 samples in 3 populations, chromosomes diploid, haploid and mixed.
"$simulate" --samples=24 --populations=3 --chromosomes=3 --length=3000 --missing=0.5 \
  --snp-rate=0.2 --multiallelic=0.2 --ploidy=2,1,m --seed=11 --popmap=sim.map >sim.vcf
$check sim.vcf sim.map a --window=1000
$check sim.vcf sim.map b --window=1000 --multiallelic
$check sim.vcf sim.map c --window=700 --step=300 --fst=hudson --multiallelic
printf 'chr1\t0\t1500\nchr1\t999\t2999\nchr3\t100\t101\nchr9\t0\t10\nchr2\t2000\t2600\n' >w.bed
$check sim.vcf sim.map d --windows=w.bed --multiallelic
awk -F'\t' '!/^#/ && $2 % 3 == 0 { print $1 "\t" $2 }' sim.vcf >sites.txt
$check sim.vcf sim.map e --window=500 --sites=sites.txt
# Without contig lengths the windows run to the last record; a tenth of
# the sites are indels.
"$simulate" --samples=9 --populations=2 --chromosomes=2 --length=2345 --missing=0.3 \
  --snp-rate=0.3 --multiallelic=0.1 --indels=0.1 --ploidy=2 --seed=5 --no-contig-lengths \
  --popmap=short.map >short.vcf
$check short.vcf short.map f --window=1000 --multiallelic
bgzip -c sim.vcf >sim.vcf.gz
tabix -p vcf sim.vcf.gz
$check sim.vcf.gz sim.map g --window=400 --region=chr2:901-2100 --region=chr1

# One set of files from VCF text, bgzip, BCF and two threads.
"$to_bcf" sim.vcf.gz sim.bcf
run() {  # input, prefix, extra options
  local input=$1 prefix=$2
  shift 2
  "$gadrin" "$input" --popmap=sim.map --windows-out="$prefix" --window=800 \
    --window-stats=pi,dxy,da,fst,watterson_theta,tajima_d --fst-components --multiallelic "$@" 2>/dev/null
}
run sim.vcf same_text
run sim.vcf.gz same_bgzip
run sim.bcf same_bcf
run sim.vcf.gz same_threads --threads=2
run sim.bcf same_bcf_region --region=chr2 --region=chr1:1-1600
run sim.vcf.gz same_text_region --region=chr2 --region=chr1:1-1600
for stat in pi dxy da fst watterson_theta tajima_d; do
  for other in same_bgzip same_bcf same_threads; do
    cmp "same_text_$stat.txt" "${other}_$stat.txt"
  done
  cmp "same_text_region_$stat.txt" "same_bcf_region_$stat.txt"
done

# An alignment's windows are those of the alignment written as a haploid
# all-sites VCF, which the independent computation checks too.
e2e=$here/../e2e/data
cp "$e2e/woodmouse.fasta" "$e2e/woodmouse_popmap.tsv" .
/usr/bin/python3 "$here/alignment_to_vcf.py" woodmouse.fasta woodmouse_popmap.tsv >woodmouse.vcf
for options in "--window=300" "--window=250 --step=100 --fst=hudson --multiallelic"; do
  # shellcheck disable=SC2086
  "$gadrin" woodmouse.fasta --popmap=woodmouse_popmap.tsv --windows-out=aln \
    --window-stats=pi,dxy,da,fst,watterson_theta,tajima_d --fst-components $options >/dev/null 2>&1
  # shellcheck disable=SC2086
  "$gadrin" woodmouse.vcf --popmap=woodmouse_popmap.tsv --windows-out=vcf \
    --window-stats=pi,dxy,da,fst,watterson_theta,tajima_d --fst-components $options 2>/dev/null
  for stat in pi dxy da fst watterson_theta tajima_d; do cmp "aln_$stat.txt" "vcf_$stat.txt"; done
  # shellcheck disable=SC2086
  $check woodmouse.vcf woodmouse_popmap.tsv woodmouse $options
done
echo "check_simulated: 1 passed, 0 failed"
