#!/usr/bin/python3
"""Writes a FASTA alignment as a haploid all-sites VCF, for the check that
the windows of an alignment equal those of its VCF.

    alignment_to_vcf.py ALIGNMENT.fasta POPMAP > OUT.vcf

Samples are the sequences the map lists, in the order of the map's
populations (each in alignment order); CHROM is the alignment's file name,
POS the column. A, C, G, T (U as T) are alleles, numbered in the order they
first appear in the column among those samples; anything else is a missing
call. A column of one allele or none has ALT '.' (REF N when none).
"""
import os
import sys


def read_fasta(path):
    names, seqs = [], []
    for line in open(path):
        line = line.strip()
        if line.startswith(">"):
            names.append(line[1:].split()[0])
            seqs.append([])
        elif line:
            seqs[-1].append(line.upper().replace("U", "T"))
    return names, ["".join(s) for s in seqs]


def main():
    path, popmap = sys.argv[1:3]
    names, seqs = read_fasta(path)
    pops, member = [], {}
    for line in open(popmap):
        line = line.split("#")[0].split()
        if len(line) == 2:
            if line[1] not in pops:
                pops.append(line[1])
            member[line[0]] = line[1]
    order = [i for p in pops for i, n in enumerate(names) if member.get(n) == p]
    length = len(seqs[0])
    chrom = os.path.basename(path)
    out = sys.stdout
    out.write("##fileformat=VCFv4.2\n##contig=<ID=%s,length=%d>\n" % (chrom, length))
    out.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" +
              "\t".join(names[i] for i in order) + "\n")
    for col in range(length):
        column = [seqs[i][col] for i in order]
        alleles = []
        for c in column:
            if c in "ACGT" and c not in alleles:
                alleles.append(c)
        ref = alleles[0] if alleles else "N"
        alt = ",".join(alleles[1:]) or "."
        calls = [str(alleles.index(c)) if c in alleles else "." for c in column]
        out.write("%s\t%d\t.\t%s\t%s\t.\t.\t.\tGT\t%s\n" % (chrom, col + 1, ref, alt, "\t".join(calls)))


main()
