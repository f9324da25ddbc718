#!/usr/bin/env bash
# The genome-wide report of VCF runs against the independent computation
# (check_genome.py): pixy's example data and simulated files with missing
# genotypes, multiallelic sites, haploid and mixed-ploidy chromosomes, three
# to five populations, both Fst estimators and a region.
#   check_genome.sh GADRIN SIMULATE_VCF WORK
set -euo pipefail
gadrin=$(realpath "$1") simulate=$(realpath "$2") work=$3
here=$(cd "$(dirname "$0")" && pwd)
check="/usr/bin/python3 $here/check_genome.py $gadrin"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

$check "$here/../e2e/data/dmel_2pop.vcf.gz" "$here/../e2e/data/dmel_populations.txt" dmel 10000
$check "$here/../e2e/data/dmel_2pop.vcf.gz" "$here/../e2e/data/dmel_populations.txt" dmel_hudson 7000 --fst=hudson
"$simulate" --samples=24 --populations=4 --chromosomes=3 --length=3000 --missing=0.5 \
  --snp-rate=0.2 --multiallelic=0.2 --ploidy=2,1,m --seed=11 --popmap=sim.map >sim.vcf
$check sim.vcf sim.map sim 500 --multiallelic
bgzip -c sim.vcf >sim.vcf.gz
tabix -p vcf sim.vcf.gz
$check sim.vcf.gz sim.map sim_region 400 --region=chr2:101-2900 --region=chr1
"$simulate" --samples=30 --populations=5 --chromosomes=2 --length=4000 --missing=0.3 \
  --snp-rate=0.2 --multiallelic=0.1 --ploidy=2 --seed=3 --popmap=sim5.map >sim5.vcf
$check sim5.vcf sim5.map sim5 700 --fst=hudson
echo "check_genome: 1 passed, 0 failed"
