#!/usr/bin/python3
"""An independent computation of the window files, from the formulas.

    check_windows.py GADRIN VCF POPMAP WORKDIR [gadrin options...]

Runs GADRIN on VCF (plain or gzip/bgzip text) with the sample map, the
options given and --windows-out, every statistic and --fst-components; then
reads the VCF text itself, computes every window of every table here, with
exact fractions where the formulas allow, and compares: the header and the
count columns exactly, the values to 1e-12 relative (1e-15 absolute for a
value that cancels to zero), NA against NA. The
options it understands: --window, --step, --windows (BED), --sites,
--multiallelic, --fst, --region (CHR or CHR:START-END, read by a plain scan).

Only the standard library: the pair counts are formed from allele counts
(sums over pairs of distinct alleles), theta and D site by site with
fractions, Weir and Cockerham's components with fractions.
"""
import gzip
import math
import os
import subprocess
import sys
from fractions import Fraction

STATS = ["pi", "dxy", "da", "fst", "watterson_theta", "tajima_d"]


def options_of(args):
    o = {"window": None, "step": None, "bed": None, "sites": None, "multiallelic": False,
         "fst": "wc", "regions": []}
    for a in args:
        name, _, value = a.partition("=")
        if name == "--window":
            o["window"] = int(value)
        elif name == "--step":
            o["step"] = int(value)
        elif name == "--windows":
            o["bed"] = value
        elif name == "--sites":
            o["sites"] = value
        elif name == "--multiallelic":
            o["multiallelic"] = True
        elif name == "--fst":
            o["fst"] = value
        elif name == "--region":
            chrom, sep, rng = value.rpartition(":")
            if sep and rng and rng.replace("-", "").isdigit():
                lo, _, hi = rng.partition("-")
                o["regions"].append((chrom, int(lo), int(hi) if hi else 10**18))
            else:
                o["regions"].append((value, 1, 10**18))
        elif name == "--threads":
            pass
        else:
            sys.exit("check_windows.py: option not understood: " + a)
    return o


def open_text(path):
    with open(path, "rb") as f:
        magic = f.read(2)
    if magic == b"\x1f\x8b":
        return gzip.open(path, "rt")
    return open(path)


def a1(n):
    return sum(Fraction(1, i) for i in range(1, n))


def a2(n):
    return sum(Fraction(1, i * i) for i in range(1, n))


def e1_e2(n):
    """Tajima (1989): e1 = c1/a1, e2 = c2/(a1^2 + a2)."""
    A1, A2 = a1(n), a2(n)
    b1 = Fraction(n + 1, 3 * (n - 1))
    b2 = Fraction(2 * (n * n + n + 3), 9 * n * (n - 1))
    c1 = b1 - 1 / A1
    c2 = b2 - Fraction(n + 2) / (A1 * n) + A2 / (A1 * A1)
    return c1 / A1, c2 / (A1 * A1 + A2)


def pairs_differing(c):
    """Pairs of called alleles that differ: the sum over u < v of c_u c_v."""
    total = 0
    for u in range(len(c)):
        for v in range(u + 1, len(c)):
            total += c[u] * c[v]
    return total


def comb2(n):
    return n * (n - 1) // 2


class Site:
    pass


def read_sites(path, pops, sample_pop, o):
    """Yields ('chrom', name, length) at each chromosome, ('site', pos, Site or None)."""
    contigs = {}
    samples = []
    sites_filter = None
    if o["sites"]:
        sites_filter = set()
        for line in open(o["sites"]):
            f = line.rstrip("\n").split("\t")
            if len(f) >= 2 and not line.startswith("#"):
                sites_filter.add((f[0], int(f[1])))
    current = None
    with open_text(path) as f:
        for line in f:
            line = line.rstrip("\n").rstrip("\r")
            if line.startswith("##contig=<"):
                body = line[len("##contig=<"):-1]
                kv = dict(x.split("=", 1) for x in body.split(",") if "=" in x)
                if "length" in kv:
                    contigs[kv["ID"]] = int(kv["length"])
                continue
            if line.startswith("##"):
                continue
            if line.startswith("#CHROM"):
                samples = line.split("\t")[9:]
                continue
            if not line:
                continue
            fields = line.split("\t")
            chrom, pos = fields[0], int(fields[1])
            if o["regions"]:
                inside = [r for r in o["regions"] if r[0] == chrom and r[1] <= pos <= r[2]]
                if not inside:
                    continue
            if chrom != current:
                current = chrom
                yield ("chrom", chrom, contigs.get(chrom))
            ref, alt = fields[3], fields[4]
            if alt == ".":
                alleles = [ref]
                kind = "invariant"
            else:
                alts = alt.split(",")
                if len(ref) != 1 or any(len(a) != 1 or a in "*.<>[]" for a in alts):
                    yield ("site", pos, None)
                    continue
                if len(alts) > 1 and not o["multiallelic"]:
                    yield ("site", pos, None)
                    continue
                alleles = [ref] + alts
                kind = "snp"
            if sites_filter is not None and (chrom, pos) not in sites_filter:
                yield ("site", pos, None)
                continue
            gi = fields[8].split(":").index("GT")
            npop = len(pops)
            k = len(alleles)
            s = Site()
            s.kind = kind
            s.k = k
            s.counts = [[0] * k for _ in range(npop)]
            s.slots = [0] * npop
            s.dip_n = [0] * npop
            s.dip_copies = [[0] * k for _ in range(npop)]
            s.dip_het = [[0] * k for _ in range(npop)]
            lone = [0] * npop
            widest = 0
            for j, name in enumerate(samples):
                p = sample_pop.get(name)
                if p is None:
                    continue
                parts = fields[9 + j].split(":")
                gt = parts[gi] if gi < len(parts) else "."
                if gt == ".":
                    lone[p] += 1
                    continue
                calls = [None if x == "." else int(x) for x in gt.replace("|", "/").split("/")]
                widest = max(widest, len(calls))
                s.slots[p] += len(calls)
                for a in calls:
                    if a is not None:
                        s.counts[p][a] += 1
                if len(calls) == 2 and None not in calls:
                    s.dip_n[p] += 1
                    for a in calls:
                        s.dip_copies[p][a] += 1
                    if calls[0] != calls[1]:
                        s.dip_het[p][calls[0]] += 1
                        s.dip_het[p][calls[1]] += 1
            for p in range(npop):
                s.slots[p] += lone[p] * max(widest, 1)
            yield ("site", pos, s)


def wc_terms(s, p, q):
    """Weir and Cockerham (1984) a, b, c at a site, each summed over the
    alleles, a term that cannot be formed (a division by zero) left out."""
    r = 2
    n = [s.dip_n[p], s.dip_n[q]]
    sums = [None, None, None]
    for u in range(s.k):
        def term(which):
            nbar = Fraction(n[0] + n[1], r)
            nc = (r * nbar - Fraction(n[0] ** 2 + n[1] ** 2) / (r * nbar)) / (r - 1)
            pf = [Fraction(s.dip_copies[x][u], 2 * n[i]) for i, x in enumerate((p, q))]
            hf = [Fraction(s.dip_het[x][u], n[i]) for i, x in enumerate((p, q))]
            pbar = (n[0] * pf[0] + n[1] * pf[1]) / (r * nbar)
            s2 = (n[0] * (pf[0] - pbar) ** 2 + n[1] * (pf[1] - pbar) ** 2) / ((r - 1) * nbar)
            hbar = (n[0] * hf[0] + n[1] * hf[1]) / (r * nbar)
            if which == 0:
                return nbar / nc * (s2 - (pbar * (1 - pbar) - Fraction(r - 1, r) * s2 - hbar / 4) / (nbar - 1))
            if which == 1:
                return nbar / (nbar - 1) * (pbar * (1 - pbar) - Fraction(r - 1, r) * s2 - (2 * nbar - 1) * hbar / (4 * nbar))
            return hbar / 2
        for which in range(3):
            try:
                t = term(which)
            except ZeroDivisionError:
                continue
            sums[which] = t if sums[which] is None else sums[which] + t
    return sums


class Window:
    def __init__(self, chrom, start, end, npop):
        self.chrom, self.start, self.end = chrom, start, end
        self.pop = [dict(no_sites=0, diffs=0, comps=0, possible=0, called=0, most=0, theta=Fraction(0),
                         pi_sites=Fraction(0), seg=0, classes={}) for _ in range(npop)]
        self.pair = {}
        for p in range(npop):
            for q in range(p + 1, npop):
                self.pair[(p, q)] = dict(no_sites=0, diffs=0, comps=0, possible=0, a=Fraction(0),
                                         b=Fraction(0), c=Fraction(0), hn=Fraction(0), hd=Fraction(0))
        self.snps = 0

    def add(self, s, npop):
        distinct = sum(1 for u in range(s.k) if sum(s.counts[p][u] for p in range(npop)) > 0)
        snp = distinct == 2
        self.snps += snp
        has = []
        for p in range(npop):
            c = s.counts[p]
            n = sum(c)
            w = self.pop[p]
            d = pairs_differing(c)
            w["diffs"] += d
            w["comps"] += comb2(n)
            w["possible"] += comb2(s.slots[p])
            h = c[0] > 0 or (s.k > 1 and c[1] > 0)
            has.append(h)
            if h:
                w["no_sites"] += 1
                w["called"] += n
                w["most"] = max(w["most"], n)
                if n >= 2:
                    w["pi_sites"] += Fraction(d, comb2(n))
                if sum(1 for x in c if x > 0) >= 2:
                    w["seg"] += 1
                    w["theta"] += 1 / a1(n)
                    w["classes"][n] = w["classes"].get(n, 0) + 1
        for (p, q), w in self.pair.items():
            c1, c2 = s.counts[p], s.counts[q]
            n1, n2 = sum(c1), sum(c2)
            d = sum(c1[u] * c2[v] for u in range(s.k) for v in range(s.k) if u != v)
            w["diffs"] += d
            w["comps"] += n1 * n2
            w["possible"] += s.slots[p] * s.slots[q]
            w["no_sites"] += has[p] and has[q]
            if not snp:
                continue
            a, b, cc = wc_terms(s, p, q)
            if a is not None:
                w["a"] += a
            if b is not None:
                w["b"] += b
            if cc is not None:
                w["c"] += cc
            if comb2(n1) > 0 and comb2(n2) > 0 and n1 * n2 > 0:
                pi1 = Fraction(pairs_differing(c1), comb2(n1))
                pi2 = Fraction(pairs_differing(c2), comb2(n2))
                dxy = Fraction(d, n1 * n2)
                w["hn"] += dxy - (pi1 + pi2) / 2
                w["hd"] += dxy


def fixed_windows(start_from, extent, size, step):
    """Windows [1 + k step, k step + size] from the one that reaches
    start_from to the first that holds extent."""
    out = []
    k = 0
    while True:
        s = 1 + k * step
        e = s + size - 1
        if s > extent:
            break
        if e >= start_from:
            out.append((s, e))
        if e >= extent:
            break
        k += 1
    return out


def compute(path, popmap, o):
    pops, sample_pop = [], {}
    for line in open(popmap):
        f = line.split()
        if len(f) != 2:
            continue
        if f[1] not in pops:
            pops.append(f[1])
        sample_pop[f[0]] = pops.index(f[1])
    npop = len(pops)
    bed = None
    if o["bed"]:
        bed = {}
        order = []
        for line in open(o["bed"]):
            f = line.rstrip("\n").split("\t")
            if len(f) < 3 or line.startswith("#"):
                continue
            if f[0] not in bed:
                bed[f[0]] = []
                order.append(f[0])
            bed[f[0]].append((int(f[1]) + 1, int(f[2])))
        for c in bed:
            bed[c].sort()
    windows = []
    chrom_sites = {}  # chrom -> list of (pos, site); the whole file is small
    lengths = {}
    last = {}
    order_seen = []
    for event in read_sites(path, pops, sample_pop, o):
        if event[0] == "chrom":
            _, name, length = event
            order_seen.append(name)
            chrom_sites[name] = []
            lengths[name] = length
            last[name] = 0
        else:
            _, pos, s = event
            name = order_seen[-1]
            last[name] = pos
            if s is not None:
                chrom_sites[name].append((pos, s))
    stretches = []
    if o["regions"]:
        for chrom, lo, hi in o["regions"]:
            stretches.append((chrom, lo, hi))
    else:
        for chrom in order_seen:
            stretches.append((chrom, 1, 10**18))
    for chrom, lo, hi in stretches:
        sites = [(p, s) for p, s in chrom_sites.get(chrom, []) if lo <= p <= hi]
        if bed is not None:
            spans = [w for w in bed.get(chrom, []) if w[1] >= lo and w[0] <= hi]
        else:
            if o["regions"]:
                # The last record of the region (any kind): rescan.
                end_pos = region_last(path, chrom, lo, hi)
            else:
                end_pos = last.get(chrom, 0)
            extent = min(max(lengths.get(chrom) or 0, end_pos), hi)
            size = o["window"]
            step = o["step"] or size
            spans = fixed_windows(lo, extent, size, step) if extent >= lo and extent > 0 else []
        for (s0, e0) in spans:
            w = Window(chrom, s0, e0, npop)
            for p, s in sites:
                if s0 <= p <= e0:
                    w.add(s, npop)
            windows.append(w)
    if bed is not None and not o["regions"]:
        for chrom in order:
            if chrom not in chrom_sites:
                for (s0, e0) in bed[chrom]:
                    windows.append(Window(chrom, s0, e0, npop))
    return pops, windows


def region_last(path, chrom, lo, hi):
    last = 0
    with open_text(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.split("\t", 2)
            if fields[0] == chrom and lo <= int(fields[1]) <= hi:
                last = int(fields[1])
    return last


def num(x):
    return "NA" if x is None else x


def rows_of(stat, pops, windows, fst):
    npop = len(pops)
    rows = []
    for w in windows:
        if stat in ("pi", "watterson_theta", "tajima_d"):
            for p in range(npop):
                x = w.pop[p]
                head = [pops[p], w.chrom, w.start, w.end]
                data = x["no_sites"] > 0
                if stat == "pi":
                    avg = Fraction(x["diffs"], x["comps"]) if x["comps"] else None
                    rows.append(head + [avg, x["no_sites"], x["diffs"], x["comps"], x["possible"] - x["comps"]])
                elif stat == "watterson_theta":
                    raw = x["theta"] if data else None
                    avg = raw / x["no_sites"] if data else None
                    weighted = Fraction(x["called"], x["most"]) if x["most"] else None
                    rows.append(head + [avg, x["no_sites"], raw, x["seg"], weighted])
                else:
                    var = Fraction(0)
                    for n, S in x["classes"].items():
                        e1, e2 = e1_e2(n)
                        var += e1 * S + e2 * S * (S - 1)
                    sd = math.sqrt(var) if data else None
                    d = None
                    if x["seg"] > 0 and var > 0:
                        d = float(x["pi_sites"] - x["theta"]) / math.sqrt(var)
                    rows.append(head + [d, x["no_sites"], x["pi_sites"] if data else None,
                                        x["theta"] if data else None, sd])
            continue
        for p in range(npop):
            for q in range(p + 1, npop):
                x = w.pair[(p, q)]
                head = [pops[p], pops[q], w.chrom, w.start, w.end]
                dxy = Fraction(x["diffs"], x["comps"]) if x["comps"] else None
                if stat == "dxy":
                    rows.append(head + [dxy, x["no_sites"], x["diffs"], x["comps"], x["possible"] - x["comps"]])
                elif stat == "da":
                    pp, pq = w.pop[p], w.pop[q]
                    pi1 = Fraction(pp["diffs"], pp["comps"]) if pp["comps"] else None
                    pi2 = Fraction(pq["diffs"], pq["comps"]) if pq["comps"] else None
                    da = None if None in (dxy, pi1, pi2) else dxy - (pi1 + pi2) / 2
                    rows.append(head + [da, x["no_sites"]])
                elif fst == "wc":
                    den = x["a"] + x["b"] + x["c"]
                    rows.append(head + [x["a"] / den if den != 0 else None, w.snps, x["a"], x["b"], x["c"]])
                else:
                    rows.append(head + [x["hn"] / x["hd"] if x["hd"] > 0 else None, w.snps, x["hn"], x["hd"]])
    return rows


def same(expected, got):
    if expected is None:
        return got == "NA"
    if isinstance(expected, int) and not isinstance(expected, bool):
        return got == str(expected)
    if isinstance(expected, str):
        return got == expected
    if got == "NA":
        return False
    e, g = float(expected), float(got)
    # Relative, with an absolute floor for a value that cancels to zero
    # (da, an Fst numerator), where no relative bound can hold.
    return abs(e - g) <= 1e-12 * max(abs(e), abs(g)) or abs(e - g) <= 1e-15


def main():
    gadrin, vcf, popmap, work = sys.argv[1:5]
    args = sys.argv[5:]
    o = options_of(args)
    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(work, "windows")
    command = [gadrin, vcf, "--popmap=" + popmap, "--windows-out=" + prefix,
               "--window-stats=" + ",".join(STATS), "--fst-components"] + args
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("gadrin failed (%d): %s\n%s" % (run.returncode, " ".join(command), run.stderr))
    pops, windows = compute(vcf, popmap, o)
    problems = 0
    checked = 0
    for stat in STATS:
        expected = rows_of(stat, pops, windows, o["fst"])
        lines = open("%s_%s.txt" % (prefix, stat)).read().split("\n")
        assert lines[-1] == ""
        lines = lines[1:-1]
        if len(lines) != len(expected):
            print("%s: %d rows, expected %d" % (stat, len(lines), len(expected)))
            problems += 1
            continue
        for line, row in zip(lines, expected):
            cells = line.split("\t")
            if len(cells) != len(row) or not all(same(e, g) for e, g in zip(row, cells)):
                problems += 1
                if problems < 10:
                    print("%s differs:\n  gadrin   %s\n  expected %s" % (stat, line, "\t".join(
                        str(num(x if not isinstance(x, Fraction) else float(x))) for x in row)))
            checked += len(row)
    print("check_windows: %s %s: %d windows, %d values checked, %d rows differ" % (
        os.path.basename(vcf), " ".join(args), len(windows), checked, problems))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
