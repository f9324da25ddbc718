#!/usr/bin/env bash
# Regenerates the format fixtures of the golden cases from the real
# alignments in DATA (default ../shared/data, relative to the repository):
#   woodmouse_original.fasta     the FASTA as distributed (lower case, n)
#   woodmouse_sequential.phy     relaxed PHYLIP, sequential, 60 sites a line
#   woodmouse_interleaved.phy    PHYLIP with 10-character names, interleaved,
#                                "." for a site equal to the first sequence
#   woodmouse.nex                NEXUS, interleaved, MATCHCHAR=., comments
#   woodmouse.aln                Clustal ALN with conservation lines
#   woodmouse_popmap.tsv         the shuffled sample-to-population map
#   woodmouse_mapped.seq/.pop    the classic files the map stands for: the
#                                alignment reordered by the map's populations
#   ecoli6s.fasta, ecoli6s_popmap.tsv   the gappy RNA set as distributed
#   chloroplast_lower.fasta      the protein set as FASTA in lower case
# The classic files come from the same folder (woodmouse/seq.txt, pop.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=${1:-$here/../../../../shared/data}
cd "$here"

seq=$data/woodmouse/seq.txt
cp "$data/woodmouse/woodmouse.fasta" woodmouse_original.fasta
cp "$data/woodmouse/popmap.tsv" woodmouse_popmap.tsv
cp "$data/ecoli6s/ecoli6s.fasta" ecoli6s.fasta
cp "$data/ecoli6s/popmap.tsv" ecoli6s_popmap.tsv

# Reads the classic file into name[k], s[k], k = 1..n, then runs BODY.
classic() {
  awk -v width=60 "
    NF >= 2 { n++; name[n] = \$1; s[n] = \$2 }
    END { len = length(s[1]); $1 }" "$2"
}

classic '
  printf "%d %d\n", n, len
  for (k = 1; k <= n; k++) {
    printf "%s", name[k]
    for (i = 1; i <= len; i += width) printf "%s%s\n", (i == 1 ? " " : ""), substr(s[k], i, width)
  }' "$seq" >woodmouse_sequential.phy

# A site equal to the first sequence is written "." after the first block.
classic '
  printf "  %d  %d\n", n, len
  for (i = 1; i <= len; i += width) {
    if (i > 1) printf "\n"
    for (k = 1; k <= n; k++) {
      chunk = substr(s[k], i, width)
      if (k > 1 && i > 1) {
        out = ""
        for (c = 1; c <= length(chunk); c++) {
          x = substr(chunk, c, 1)
          out = out (x == substr(s[1], i + c - 1, 1) ? "." : x)
        }
        chunk = out
      }
      printf "%s%s\n", (i == 1 ? sprintf("%-10s", name[k]) : ""), chunk
    }
  }' "$seq" >woodmouse_interleaved.phy

classic '
  printf "#NEXUS\n[ wood mouse cytochrome b, %d sequences ]\n\n", n
  printf "BEGIN TAXA;\n  DIMENSIONS NTAX=%d;\nEND;\n\n", n
  printf "begin data;\n  dimensions ntax=%d nchar=%d;\n", n, len
  printf "  format datatype=dna missing=? gap=- matchchar=. interleave;\n  matrix\n"
  for (i = 1; i <= len; i += width) {
    printf "  [sites %d to %d]\n", i, (i + width - 1 > len ? len : i + width - 1)
    for (k = 1; k <= n; k++) {
      chunk = substr(s[k], i, width)
      if (k > 1) {
        out = ""
        for (c = 1; c <= length(chunk); c++) {
          x = substr(chunk, c, 1)
          out = out (x == substr(s[1], i + c - 1, 1) ? "." : tolower(x))
        }
        chunk = out
      }
      printf "  %-10s %s\n", (k == 2 ? "'\''" name[k] "'\''" : name[k]), chunk
    }
    printf "\n"
  }
  printf "  ;\nend;\n\nBEGIN ASSUMPTIONS;\n  OPTIONS DEFTYPE=unord;\nEND;\n"' "$seq" >woodmouse.nex

classic '
  printf "CLUSTAL W (1.83) multiple sequence alignment\n\n\n"
  for (i = 1; i <= len; i += width) {
    end = i + width - 1 > len ? len : i + width - 1
    for (k = 1; k <= n; k++) printf "%-16s%s %d\n", name[k], substr(s[k], i, width), end
    cons = ""
    for (c = i; c <= end; c++) {
      same = 1
      for (k = 2; k <= n; k++) if (substr(s[k], c, 1) != substr(s[1], c, 1)) same = 0
      cons = cons (same ? "*" : " ")
    }
    printf "%-16s%s\n\n", "", cons
  }' "$seq" >woodmouse.aln

# The classic files the map stands for: populations in order of first
# appearance in the map, sequences in alignment order inside each.
awk 'FNR == NR { if ($0 !~ /^#/ && NF == 2) { pop[$1] = $2; if (!($2 in num)) { num[$2] = ++npop; names[npop] = $2 } }; next }
     NF >= 2 { line[$1] = $0; order[++n] = $1 }
     END {
       for (p = 1; p <= npop; p++)
         for (k = 1; k <= n; k++) if (pop[order[k]] == names[p]) print line[order[k]] > "woodmouse_mapped.seq"
       printf "%d populations\n", npop > "woodmouse_mapped.pop"
       first = 1
       for (p = 1; p <= npop; p++) {
         c = 0
         for (k = 1; k <= n; k++) if (pop[order[k]] == names[p]) c++
         printf "%d %s %d %d\n", p, names[p], first, first + c - 1 > "woodmouse_mapped.pop"
         first += c
       }
     }' woodmouse_popmap.tsv "$seq"

awk 'NF >= 2 { printf ">%s\n", $1; s = tolower($2); for (i = 1; i <= length(s); i += 70) print substr(s, i, 70) }' \
  "$data/chloroplast/seq.txt" >chloroplast_lower.fasta
echo "format fixtures written to $here"
