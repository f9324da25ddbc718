#!/usr/bin/env bash
# --stats under --deletion=pairwise against the independent computation of
# check_pairwise_stats.py, on the gappy RNA alignment and on woodmouse.
#   check_pairwise_stats.sh GADRIN WORK
set -euo pipefail
gadrin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../e2e/data
mkdir -p "$2"
cd "$2"
for set in "ecoli6s.fasta ecoli6s_popmap.tsv" "woodmouse.fasta woodmouse_popmap.tsv"; do
  read -r alignment map <<<"$set"
  "$gadrin" "$data/$alignment" --popmap="$data/$map" -d1 --deletion=pairwise -s7 --permutations=0 \
    --stats=stats.tsv >/dev/null
  /usr/bin/python3 "$here/check_pairwise_stats.py" "$data/$alignment" "$data/$map" stats.tsv
done
