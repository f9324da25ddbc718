#!/usr/bin/python3
"""An independent computation of the --stats rows n, sites, S, theta_W, pi
and tajima_D under --deletion=pairwise, from a FASTA alignment and a sample
map, compared with a --stats file (1e-12 relative):

    check_pairwise_stats.py ALIGNMENT.fasta POPMAP STATS.tsv

Each group's sites are those where two of its members or more have a base
(A, C, G, T; U as T); pi = summed differences over summed comparisons,
theta_W = sum over segregating sites of 1/a1(n_s) over the sites, Tajima's
D from the per-site pi and 1/a1 terms over the deviation summed over the
classes of n_s (Tajima's e1, e2, exact fractions).
"""
import math
import sys
from fractions import Fraction


def read_fasta(path):
    names, seqs = [], []
    for line in open(path):
        line = line.strip()
        if line.startswith(">"):
            names.append(line[1:].split()[0])
            seqs.append("")
        elif line:
            seqs[-1] += line.upper().replace("U", "T")
    return names, seqs


def a1(n):
    return sum(Fraction(1, i) for i in range(1, n))


def e1_e2(n):
    A1 = a1(n)
    A2 = sum(Fraction(1, i * i) for i in range(1, n))
    b1 = Fraction(n + 1, 3 * (n - 1))
    b2 = Fraction(2 * (n * n + n + 3), 9 * n * (n - 1))
    c1 = b1 - 1 / A1
    c2 = b2 - Fraction(n + 2) / (A1 * n) + A2 / (A1 * A1)
    return c1 / A1, c2 / (A1 * A1 + A2)


def group(seqs, members):
    sites = seg = diffs = comps = 0
    theta = pis = Fraction(0)
    classes = {}
    for col in range(len(seqs[0])):
        bases = [seqs[m][col] for m in members if seqs[m][col] in "ACGT"]
        n = len(bases)
        if n < 2:
            continue
        sites += 1
        d = sum(1 for i in range(n) for j in range(i + 1, n) if bases[i] != bases[j])
        c = n * (n - 1) // 2
        diffs += d
        comps += c
        pis += Fraction(d, c)
        if len(set(bases)) > 1:
            seg += 1
            theta += 1 / a1(n)
            classes[n] = classes.get(n, 0) + 1
    var = Fraction(0)
    for n, S in classes.items():
        e1, e2 = e1_e2(n)
        var += e1 * S + e2 * S * (S - 1)
    D = float(pis - theta) / math.sqrt(var) if seg and var > 0 else None
    return {"n": len(members), "sites": sites, "S": seg, "theta_W": theta / sites,
            "pi": Fraction(diffs, comps), "tajima_D": D}


def main():
    names, seqs = read_fasta(sys.argv[1])
    pops, member = [], {}
    for line in open(sys.argv[2]):
        f = line.split("#")[0].split()
        if len(f) == 2:
            if f[1] not in pops:
                pops.append(f[1])
            member[f[0]] = f[1]
    expected = {}
    everyone = []
    for p in pops:
        m = [i for i, n in enumerate(names) if member.get(n) == p]
        everyone += m
        expected[("population", p)] = group(seqs, m)
    expected[("whole", "")] = group(seqs, sorted(everyone))
    bad = checked = 0
    for line in open(sys.argv[3]):
        f = line.rstrip("\n").split("\t")
        key = (f[0], f[1])
        if key not in expected or f[3] not in expected[key]:
            continue
        e = expected[key][f[3]]
        g = f[4]
        if e is None:
            ok = g == "NA"
        elif isinstance(e, int):
            ok = g == str(e)
        else:
            ok = g != "NA" and abs(float(e) - float(g)) <= 1e-12 * abs(float(e))
        checked += 1
        if not ok:
            bad += 1
            print("%s %s %s: %s, expected %s" % (f[0], f[1], f[3], g, float(e) if e is not None else "NA"))
    print("check_pairwise_stats: %d values checked, %d differ" % (checked, bad))
    sys.exit(1 if bad or checked == 0 else 0)


main()
