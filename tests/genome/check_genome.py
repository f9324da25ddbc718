#!/usr/bin/python3
"""An independent check of a VCF run's genome-wide report.

    check_genome.py GADRIN VCF POPMAP WORKDIR BLOCK [gadrin options...]

Runs GADRIN on VCF with the map and the options given, four times:
  1. --windows-out with windows of BLOCK bases and every statistic;
  2. --block=BLOCK --jackknife with --table, --stats, --population-matrix-da
     and --newick;
  3. and 4. --block=BLOCK -b200 -s7 with --threads=1 and --threads=2.
Then checks:
  - the genome-wide values of run 2 equal the window counts of run 1
    summed (pi and dxy: summed diffs over summed comparisons, da, Fst from
    the summed components, theta_W from the summed raw terms) to 1e-12;
  - every value and jackknife standard error of run 2 against this
    script's own computation: the blocks' components summed here from the
    VCF text with exact fractions (check_windows.py's reading), the pooled
    sample as one population, and the weighted delete-one-block jackknife
    of Busing, Meijering and van der Leeden (1999) written out from its
    formula, to 1e-9 relative;
  - the tree of run 2 is neighbour-joining on the da matrix it printed
    (negative values set to 0): the same splits and branch lengths;
  - runs 3 and 4 wrote the same bytes, and their bootstrap standard errors
    of pi and dxy are of the jackknife's size (within a factor of 3).
Only the standard library.
"""
import math
import os
import subprocess
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_windows as cw  # noqa: E402


def run(command):
    r = subprocess.run(command, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("gadrin failed (%d): %s\n%s" % (r.returncode, " ".join(command), r.stderr))
    return r


def read_table(path):
    lines = open(path).read().split("\n")
    head = lines[0].split("\t")
    return [dict(zip(head, line.split("\t"))) for line in lines[1:] if line]


def close(expected, got, tolerance):
    if expected is None or (isinstance(expected, float) and math.isnan(expected)):
        return got is None or math.isnan(got)
    if got is None or math.isnan(got):
        return False
    e, g = float(expected), float(got)
    return e == g or abs(e - g) <= tolerance * max(abs(e), abs(g))


def number(cell):
    if cell in ("", "NA", "NaN"):
        return None
    return float(cell)


# ---- Block components, from check_windows.py's windows ----

def count_sites(windows_class):
    """Wraps Window.add so that each window counts the sites used in it."""
    add = windows_class.add

    def counted(self, s, npop):
        self.used = getattr(self, "used", 0) + 1
        add(self, s, npop)
    windows_class.add = counted


def group_sums(groups):
    """Sums the population dicts of check_windows.Window over blocks."""
    t = dict(no_sites=0, diffs=0, comps=0, theta=Fraction(0), pi_sites=Fraction(0), classes={})
    for x in groups:
        t["no_sites"] += x["no_sites"]
        t["diffs"] += x["diffs"]
        t["comps"] += x["comps"]
        t["theta"] += x["theta"]
        t["pi_sites"] += x["pi_sites"]
        for n, s in x["classes"].items():
            t["classes"][n] = t["classes"].get(n, 0) + s
    return t


def group_values(t):
    pi = Fraction(t["diffs"], t["comps"]) if t["comps"] else None
    theta = t["theta"] / t["no_sites"] if t["no_sites"] else None
    var = Fraction(0)
    seg = 0
    for n, s in t["classes"].items():
        e1, e2 = cw.e1_e2(n)
        var += e1 * s + e2 * s * (s - 1)
        seg += s
    d = None
    if seg > 0 and var > 0:
        d = float(t["pi_sites"] - t["theta"]) / math.sqrt(var)
    return [None if pi is None else float(pi), None if theta is None else float(theta), d]


def pair_values(t, pi1, pi2, fst):
    dxy = Fraction(t["diffs"], t["comps"]) if t["comps"] else None
    da = None if None in (dxy, pi1, pi2) else dxy - (pi1 + pi2) / 2
    if fst == "wc":
        den = t["a"] + t["b"] + t["c"]
        f = t["a"] / den if den != 0 else None
    else:
        f = t["hn"] / t["hd"] if t["hd"] > 0 else None
    return [None if x is None else float(x) for x in (dxy, da, f)]


def statistics(blocks, whole, npop, fst):
    """Every statistic in the order: per population pi, theta, D; per pair
    dxy, da, Fst; whole pi, theta, D."""
    out = []
    pis = []
    for p in range(npop):
        t = group_sums([b.pop[p] for b in blocks])
        out += group_values(t)
        pis.append(Fraction(t["diffs"], t["comps"]) if t["comps"] else None)
    for p in range(npop):
        for q in range(p + 1, npop):
            t = {}
            for key in ("diffs", "comps", "a", "b", "c", "hn", "hd"):
                t[key] = sum((b.pair[(p, q)][key] for b in blocks), 0)
            out += pair_values(t, pis[p], pis[q], fst)
    out += group_values(group_sums([w.pop[0] for w in whole]))
    return out


def jackknife(blocks, whole, npop, fst):
    """The weighted delete-one-block jackknife: g blocks, m_j sites used in
    block j, n = sum m_j, h_j = n/m_j, theta_(j) without block j;
    theta_J = g theta - sum (1 - m_j/n) theta_(j);
    var = (1/g) sum (h_j theta - (h_j - 1) theta_(j) - theta_J)^2 / (h_j - 1)."""
    g = len(blocks)
    theta = statistics(blocks, whole, npop, fst)
    m = [b.used for b in blocks]
    n = sum(m)
    without = [statistics(blocks[:j] + blocks[j + 1:], whole[:j] + whole[j + 1:], npop, fst) for j in range(g)]
    errors = []
    for s in range(len(theta)):
        if theta[s] is None or any(w[s] is None for w in without):
            errors.append(None)
            continue
        theta_j = g * theta[s] - sum((1 - m[j] / n) * without[j][s] for j in range(g))
        var = 0.0
        for j in range(g):
            h = n / m[j]
            pseudo = h * theta[s] - (h - 1) * without[j][s]
            var += (pseudo - theta_j) ** 2 / (h - 1)
        errors.append(math.sqrt(var / g))
    return theta, errors


# ---- Neighbour-joining, from its definition ----

def neighbour_joining(names, d):
    """Saitou and Nei (1987) as Studier and Keppler (1988) write it:
    returns the splits (frozensets of leaf names on the side without the
    first leaf) with their branch lengths, leaves included."""
    nodes = [frozenset([x]) for x in names]
    d = [row[:] for row in d]
    lengths = {}
    while len(nodes) > 3:
        r = len(nodes)
        R = [sum(row) for row in d]
        best = None
        for i in range(r):
            for j in range(i + 1, r):
                q = (r - 2) * d[i][j] - R[i] - R[j]
                if best is None or q < best[0] - 1e-12:
                    best = (q, i, j)
        _, i, j = best
        li = d[i][j] / 2 + (R[i] - R[j]) / (2 * (r - 2))
        lj = d[i][j] - li
        lengths[nodes[i]] = li
        lengths[nodes[j]] = lj
        new = [(d[i][k] + d[j][k] - d[i][j]) / 2 for k in range(r)]
        u = nodes[i] | nodes[j]
        keep = [k for k in range(r) if k not in (i, j)]
        d = [[d[a][b] for b in keep] + [new[a]] for a in keep] + [[new[b] for b in keep] + [0.0]]
        nodes = [nodes[k] for k in keep] + [u]
    a, b, c = 0, 1, 2
    lengths[nodes[a]] = (d[a][b] + d[a][c] - d[b][c]) / 2
    lengths[nodes[b]] = (d[a][b] + d[b][c] - d[a][c]) / 2
    lengths[nodes[c]] = (d[a][c] + d[b][c] - d[a][b]) / 2
    return canonical(lengths, names)


def canonical(lengths, names):
    everything = frozenset(names)
    out = {}
    for side, length in lengths.items():
        key = side if names[0] not in side else everything - side
        out[key] = out.get(key, 0.0) + length
    return out


def parse_newick(text):
    """Returns {split: length} from a Newick line (unquoted names)."""
    text = text.strip().rstrip(";")
    pos = 0
    lengths = {}

    def node():
        nonlocal pos
        if text[pos] == "(":
            pos += 1
            leaves = set()
            while True:
                leaves |= node()
                if text[pos] == ",":
                    pos += 1
                    continue
                assert text[pos] == ")"
                pos += 1
                break
            while pos < len(text) and text[pos] not in ":,)":
                pos += 1  # the support label
            group = frozenset(leaves)
        else:
            start = pos
            while text[pos] not in ":,)":
                pos += 1
            group = frozenset([text[start:pos]])
        if pos < len(text) and text[pos] == ":":
            pos += 1
            start = pos
            while pos < len(text) and text[pos] not in ",)":
                pos += 1
            lengths[group] = float(text[start:pos])
        return group

    node()
    return lengths


def main():
    gadrin, vcf, popmap, work, block = sys.argv[1:6]
    args = sys.argv[6:]
    os.makedirs(work, exist_ok=True)
    o = cw.options_of(args)
    fst = o["fst"]
    base = [gadrin, vcf, "--popmap=" + popmap] + args
    problems = []

    # 1. The window files of windows as large as the blocks.
    prefix = os.path.join(work, "w")
    run(base + ["--windows-out=" + prefix, "--window=" + block, "--window-stats=" + ",".join(cw.STATS),
                "--fst-components"])
    # 2. The genome-wide report with the jackknife.
    f = {k: os.path.join(work, k) for k in ("report", "table", "stats", "da", "newick")}
    run(base + ["--block=" + block, "--jackknife", "-o" + f["report"], "--table=" + f["table"],
                "--stats=" + f["stats"], "--population-matrix-da=" + f["da"], "--newick=" + f["newick"]])
    table = read_table(f["table"])
    stats = read_table(f["stats"])
    pops = [r["name1"] for r in table if r["kind"] == "population"]
    npop = len(pops)
    got = {}
    got_se = {}
    for r in stats:
        key = (r["scope"], r["population"], r["population2"], r["statistic"])
        got[key] = number(r["value"])
        got_se[key] = number(r["se"])

    # The window counts summed.
    def summed(stat, keys):
        rows = read_table("%s_%s.txt" % (prefix, stat))
        sums = {}
        for row in rows:
            k = tuple(row[x] for x in keys)
            s = sums.setdefault(k, {})
            for name, cell in row.items():
                if name in keys or name in ("chromosome", "window_pos_1", "window_pos_2"):
                    continue
                if cell != "NA" and not name.startswith("avg") and name != "tajima_d":
                    s[name] = s.get(name, 0) + (int(cell) if cell.lstrip("-").isdigit() else float(cell))
        return sums
    pi_sums = summed("pi", ["pop"])
    dxy_sums = summed("dxy", ["pop1", "pop2"])
    fst_sums = summed("fst", ["pop1", "pop2"])
    theta_sums = summed("watterson_theta", ["pop"])
    window_pi = {}
    for p in pops:
        s = pi_sums[(p,)]
        window_pi[p] = s["count_diffs"] / s["count_comparisons"]
        row = [r for r in table if r["kind"] == "population" and r["name1"] == p][0]
        if not close(window_pi[p], number(row["diversity"]), 1e-12):
            problems.append("pi of %s: table %s, windows summed %r" % (p, row["diversity"], window_pi[p]))
        t = theta_sums[(p,)]
        theta = t["raw_watterson_theta"] / t["no_sites"]
        if not close(theta, got[("population", p, "", "theta_W")], 1e-12):
            problems.append("theta_W of %s: stats %r, windows summed %r" % (p, got[("population", p, "", "theta_W")], theta))
    for i in range(npop):
        for j in range(i + 1, npop):
            s = dxy_sums[(pops[i], pops[j])]
            dxy = s["count_diffs"] / s["count_comparisons"]
            da = dxy - (window_pi[pops[i]] + window_pi[pops[j]]) / 2
            row = [r for r in table if r["kind"] == "pair" and r["pop1"] == str(i + 1) and r["pop2"] == str(j + 1)][0]
            for name, value in (("dxy", dxy), ("da", da)):
                if not close(value, number(row[name]), 1e-12):
                    problems.append("%s of %s-%s: table %s, windows summed %r" % (name, pops[i], pops[j], row[name], value))
            c = fst_sums[(pops[i], pops[j])]
            if fst == "wc":
                value = c["wc_fst_a"] / (c["wc_fst_a"] + c["wc_fst_b"] + c["wc_fst_c"])
            else:
                value = c["hudson_fst_num"] / c["hudson_fst_den"]
            if not close(value, got[("pair", pops[i], pops[j], "Fst")], 1e-12):
                problems.append("Fst of %s-%s: stats %r, windows summed %r" % (pops[i], pops[j], got[("pair", pops[i], pops[j], "Fst")], value))

    # The blocks computed here, and the jackknife.
    count_sites(cw.Window)
    o_blocks = dict(o)
    o_blocks["window"] = int(block)
    o_blocks["step"] = None
    o_blocks["bed"] = None
    _, blocks = cw.compute(vcf, popmap, o_blocks)
    whole_map = os.path.join(work, "whole.map")
    with open(whole_map, "w") as out:
        for line in open(popmap):
            fields = line.split()
            if len(fields) == 2:
                out.write("%s\twhole\n" % fields[0])
    _, whole = cw.compute(vcf, whole_map, o_blocks)
    kept = [k for k, b in enumerate(blocks) if getattr(b, "used", 0) > 0]
    blocks = [blocks[k] for k in kept]
    whole = [whole[k] for k in kept]
    values, errors = jackknife(blocks, whole, npop, fst)
    keys = []
    for p in pops:
        keys += [("population", p, "", s) for s in ("pi", "theta_W", "tajima_D")]
    for i in range(npop):
        for j in range(i + 1, npop):
            keys += [("pair", pops[i], pops[j], s) for s in ("dxy", "da", "Fst")]
    keys += [("whole", "", "", s) for s in ("pi", "theta_W", "tajima_D")]
    table_of = {}
    for r in table:
        if r["kind"] == "population":
            table_of[("population", r["name1"], "", "pi")] = (number(r["diversity"]), number(r["diversity_se"]))
        elif r["kind"] == "pair":
            for s in ("dxy", "da"):
                table_of[("pair", r["name1"], r["name2"], s)] = (number(r[s]), number(r[s + "_se"]))
        else:
            table_of[("whole", "", "", "pi")] = (number(r["diversity"]), number(r["diversity_se"]))
    checked = 0
    for key, value, error in zip(keys, values, errors):
        if key in got:
            g_value, g_se = got[key], got_se[key]
        else:
            g_value, g_se = table_of[key]
        if not close(value, g_value, 1e-9):
            problems.append("%s: gadrin %r, here %r" % (" ".join(key), g_value, value))
        if not close(error, g_se, 1e-9):
            problems.append("%s se: gadrin %r, here %r" % (" ".join(key), g_se, error))
        checked += 1
    report = open(f["report"]).read()
    if "%d blocks, delete-one jackknife" % len(blocks) not in report:
        problems.append("the report does not name the jackknife over %d blocks" % len(blocks))

    # The tree: neighbour-joining on the printed da matrix.
    if npop >= 3:
        lines = open(f["da"]).read().split("\n")
        names, d = [], []
        for line in lines[1:1 + npop]:
            cells = line.split()
            names.append(cells[0])
            d.append([max(0.0, float(x)) for x in cells[1:]])
        expected = neighbour_joining(names, d)
        tree = canonical(parse_newick(open(f["newick"]).read()), names)
        if set(expected) != set(tree):
            problems.append("tree splits differ: newick %s, NJ here %s" % (sorted(map(sorted, tree)), sorted(map(sorted, expected))))
        else:
            for split, length in expected.items():
                if abs(length - tree[split]) > 1e-7 * max(1.0, abs(length)):
                    problems.append("branch %s: newick %r, NJ here %r" % (sorted(split), tree[split], length))

    # The bootstrap on one and two threads.
    outs = []
    for threads in (1, 2):
        t = os.path.join(work, "boot%d" % threads)
        run(base + ["--block=" + block, "-b200", "-s7", "--threads=%d" % threads, "-o" + t + ".report",
                    "--table=" + t + ".table", "--stats=" + t + ".stats"] +
            (["--newick=" + t + ".newick"] if npop >= 3 else []))
        outs.append(t)
    for ext in ("report", "table", "stats") + (("newick",) if npop >= 3 else ()):
        if open(outs[0] + "." + ext, "rb").read() != open(outs[1] + "." + ext, "rb").read():
            problems.append("the bootstrap's %s differs between one and two threads" % ext)
    boot = {}
    for r in read_table(outs[0] + ".table"):
        if r["kind"] == "population":
            boot[("population", r["name1"], "", "pi")] = number(r["diversity_se"])
        elif r["kind"] == "pair":
            boot[("pair", r["name1"], r["name2"], "dxy")] = number(r["dxy_se"])
    for key, value in boot.items():
        jack = errors[keys.index(key)]
        if value is None or jack is None or not (jack / 3 <= value <= jack * 3):
            problems.append("%s: bootstrap se %r, jackknife se %r" % (" ".join(key), value, jack))

    for p in problems:
        print(p)
    print("check_genome: %s %s: %d blocks, %d values and standard errors checked, %d problems" % (
        os.path.basename(vcf), " ".join(args), len(blocks), checked, len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
