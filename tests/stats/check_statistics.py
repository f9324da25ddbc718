#!/usr/bin/python3
"""Recomputes every value of the --stats file from the sequences, with code
of its own: the distances, the per-group statistics (Tajima's D, Fu's Fs
from exact Stirling numbers, Fu and Li's D* and F*, R2), the pair statistics
(Fst, Kst*, Snn, PhiST), AMOVA with and without groups, and the PhiST and
Fst matrices. Values must agree to 1e-9 relative, in runs of its own and in
the statistics files of the golden cases. It also checks that the p-values
follow the seed and not the thread count, and compares the coalescent
p-values with a simulation of its own.

    check_statistics.py GADRIN E2E_DIR WORK_DIR
"""
import math
import os
import subprocess
import sys
from fractions import Fraction

import numpy as np

TOLERANCE = 1e-9
PURINES = set("AG")


def read_fasta(path):
    names, seqs = [], []
    for line in open(path):
        line = line.strip()
        if line.startswith(">"):
            names.append(line[1:].split()[0])
            seqs.append("")
        elif line:
            seqs[-1] += line.upper()
    return names, seqs


def read_popmap(path):
    """(sequence, population, group or None) per line."""
    rows = []
    for line in open(path):
        line = line.split("#")[0].split()
        if line:
            rows.append((line[0], line[1], line[2] if len(line) > 2 else None))
    return rows


def read_ranges(path):
    lines = [l.split() for l in open(path) if l.strip()]
    return [(f[1], int(f[2]), int(f[3])) for f in lines[1:]]


class Data:
    """Sequences grouped into populations, in the order gadrin analyses
    them, coded as strings over the data characters."""

    def __init__(self, names, seqs, populations, amino, groups=None):
        self.amino = amino
        self.pop_names = [p for p, _ in populations]
        self.members = []
        self.seqs = []
        for _, idx in populations:
            self.members.append(list(range(len(self.seqs), len(self.seqs) + len(idx))))
            for i in idx:
                self.seqs.append(self.code(seqs[i]))
        self.groups = groups  # group index per population, or None

    def code(self, s):
        if self.amino:
            valid = set("ACDEFGHIKLMNPQRSTVWY")
            return [c if c in valid else None for c in s]
        s = s.replace("U", "T")
        return [c if c in "ACGT" else None for c in s]


def read_classic(path):
    names, seqs = [], []
    for line in open(path):
        f = line.split()
        if f:
            names.append(f[0])
            seqs.append("".join(f[1:]).upper())
    return names, seqs


def read_sequences(path):
    return read_fasta(path) if open(path).read(1) == ">" else read_classic(path)


def from_popmap(fasta, popmap, amino=False):
    names, seqs = read_sequences(fasta)
    index = {n: i for i, n in enumerate(names)}
    order, members, group_of = [], {}, {}
    for seq, pop, group in read_popmap(popmap):
        if pop not in members:
            order.append(pop)
            members[pop] = []
            group_of[pop] = group
        members[pop].append(index[seq])
    pops = [(p, sorted(members[p])) for p in order]
    groups = None
    if group_of[order[0]] is not None:
        names_g = []
        for p in order:
            if group_of[p] not in names_g:
                names_g.append(group_of[p])
        groups = [names_g.index(group_of[p]) for p in order]
    return Data(names, seqs, pops, amino, groups)


def from_ranges(fasta, ranges, amino=False):
    names, seqs = read_sequences(fasta)
    pops = [(name, list(range(first - 1, last))) for name, first, last in read_ranges(ranges)]
    return Data(names, seqs, pops, amino)


def with_group_file(data, path):
    entries = {}
    for line in open(path):
        f = line.split("#")[0].split()
        if f:
            entries[f[0]] = f[1]
    names_g = []
    for p in data.pop_names:
        if entries[p] not in names_g:
            names_g.append(entries[p])
    data.groups = [names_g.index(entries[p]) for p in data.pop_names]
    return data


def distance(method, x, y, sites):
    """The pair's distance and differences over `sites`."""
    L = len(sites)
    diff = sum(1 for s in sites if x[s] != y[s])
    p = diff / L
    if method == "k2p":
        P = sum(1 for s in sites if x[s] != y[s] and (x[s] in PURINES) == (y[s] in PURINES)) / L
        Q = p - P
        return -0.5 * math.log(1 - 2 * P - Q) - 0.25 * math.log(1 - 2 * Q), diff
    if method == "amino-poisson":
        return -0.95 * math.log(1 - 20 / 19 * p), diff
    if method == "p":
        return p, diff
    raise ValueError(method)


class Analysis:
    def __init__(self, data, method, pairwise):
        self.data, self.method, self.pairwise = data, method, pairwise
        seqs = data.seqs
        N = len(seqs)
        L = len(seqs[0])
        self.complete = [s for s in range(L) if all(q[s] is not None for q in seqs)]
        self.all_sites = list(range(L))
        self.d = np.zeros((N, N))
        self.k = np.zeros((N, N))  # differences
        self.kps = np.zeros((N, N))  # differences per compared site (pairwise) or differences
        for i in range(N):
            for j in range(i + 1, N):
                if pairwise:
                    sites = [s for s in range(L) if seqs[i][s] is not None and seqs[j][s] is not None]
                else:
                    sites = self.complete
                dist, diff = distance(method, seqs[i], seqs[j], sites)
                self.d[i, j] = self.d[j, i] = dist
                self.k[i, j] = self.k[j, i] = diff
                self.kps[i, j] = self.kps[j, i] = diff / len(sites) if pairwise else diff

    def group_sites(self, members):
        if not self.pairwise:
            return self.complete
        return [s for s in self.all_sites if all(self.data.seqs[q][s] is not None for q in members)]

    def group(self, members):
        seqs = self.data.seqs
        sites = self.group_sites(members)
        n = len(members)
        L = len(sites)
        S = eta = eta_s = 0
        differing = 0
        U = [0] * n
        for s in sites:
            column = [seqs[q][s] for q in members]
            counts = {}
            for c in column:
                counts[c] = counts.get(c, 0) + 1
            differing += n * (n - 1) // 2 - sum(c * (c - 1) // 2 for c in counts.values())
            if len(counts) > 1:
                S += 1
                eta += len(counts) - 1
                eta_s += sum(1 for c in counts.values() if c == 1)
                for i, c in enumerate(column):
                    if counts[c] == 1:
                        U[i] += 1
        pairs = n * (n - 1) // 2
        k = differing / pairs
        theta_k = Fraction(differing, pairs)
        haplotypes = {}
        for q in members:
            key = tuple(seqs[q][s] for s in sites)
            haplotypes[key] = haplotypes.get(key, 0) + 1
        H = len(haplotypes)
        a1 = sum(1 / i for i in range(1, n))
        a2 = sum(1 / i ** 2 for i in range(1, n))
        out = {
            "n": n, "sites": L, "S": S, "haplotypes": H, "eta": eta, "eta_s": eta_s,
            "theta_W": S / (a1 * L), "pi": k / L,
            "Hd": (n * n - sum(c * c for c in haplotypes.values())) / (n * (n - 1)),
        }
        nan = float("nan")
        if n >= 4 and S > 0:
            b1 = (n + 1) / (3 * (n - 1))
            b2 = 2 * (n * n + n + 3) / (9 * n * (n - 1))
            c1 = b1 - 1 / a1
            c2 = b2 - (n + 2) / (a1 * n) + a2 / a1 ** 2
            e1, e2 = c1 / a1, c2 / (a1 ** 2 + a2)
            out["tajima_D"] = (k - S / a1) / math.sqrt(e1 * S + e2 * S * (S - 1))
        else:
            out["tajima_D"] = nan
        out["fu_Fs"] = fu_fs(n, H, theta_k) if n >= 4 and differing > 0 else nan
        out["fu_li_D_star"] = d_star(n, eta, eta_s) if n >= 4 and eta > 0 else nan
        out["fu_li_F_star"] = f_star(n, eta, eta_s, k) if n >= 4 and eta > 0 else nan
        out["R2"] = (math.sqrt(sum((u - k / 2) ** 2 for u in U) / n) / S
                     if n >= 4 and S > 0 else nan)
        return out

    def pair(self, p, q):
        A, B = self.data.members[p], self.data.members[q]
        d = self.d
        mean = lambda X, Y: np.mean([d[i, j] for i in X for j in Y])
        within = lambda X: np.mean([d[X[a], X[b]] for a in range(len(X)) for b in range(a + 1, len(X))])
        ksum = lambda X: sum(self.k[X[a], X[b]] for a in range(len(X)) for b in range(a + 1, len(X)))
        dxy = mean(A, B)
        fst = 1 - ((within(A) + within(B)) / 2) / dxy if dxy != 0 else float("nan")
        nA, nB = len(A), len(B)
        n = nA + nB
        kA = ksum(A) / (nA * (nA - 1) / 2)
        kB = ksum(B) / (nB * (nB - 1) / 2)
        kT = ksum(A + B) / (n * (n - 1) / 2)
        kst = (1 - (nA / n * math.log(1 + kA) + nB / n * math.log(1 + kB)) / math.log(1 + kT)
               if kT != 0 else float("nan"))
        # Snn: the share of each sequence's nearest neighbours (fewest
        # differences, per compared site under pairwise deletion) in its
        # own population, ties weighted equally.
        everyone = A + B
        label = {i: (0 if i in A else 1) for i in everyone}
        x = []
        for j in everyone:
            others = [i for i in everyone if i != j]
            best = min(self.kps[j, i] for i in others)
            near = [i for i in others if self.kps[j, i] == best]
            x.append(sum(1 for i in near if label[i] == label[j]) / len(near))
        snn = sum(x) / n
        phi = amova2(self.d, [A, B])["PhiST"]
        return {"Fst": fst, "Kst_star": kst, "Snn": snn, "PhiST": phi}


def amova2(d, members):
    N = sum(len(m) for m in members)
    P = len(members)
    everyone = [i for m in members for i in m]
    tot = sum(d[everyone[a], everyone[b]] for a in range(N) for b in range(a + 1, N)) / N
    wp = sum(sum(d[m[a], m[b]] for a in range(len(m)) for b in range(a + 1, len(m))) / len(m)
             for m in members)
    among = tot - wp
    dfa, dfw = P - 1, N - P
    n0 = (N - sum(len(m) ** 2 for m in members) / N) / (P - 1)
    s2w = wp / dfw
    s2a = (among / dfa - s2w) / n0
    T = s2a + s2w
    return {"SSD_among": among, "SSD_within": wp, "df_among": dfa, "df_within": dfw,
            "MSD_among": among / dfa, "MSD_within": s2w, "n0": n0, "sigma2_among": s2a,
            "sigma2_within": s2w, "percent_among": 100 * s2a / T, "percent_within": 100 * s2w / T,
            "PhiST": s2a / T}


def amova3(d, members, groups):
    """Excoffier, Smouse and Quattro (1992), written out again: sums of
    squares over the pairs of each level."""
    def ssd(seqs):
        n = len(seqs)
        return sum(d[seqs[a], seqs[b]] for a in range(n) for b in range(a + 1, n)) / n
    G = max(groups) + 1
    P = len(members)
    everyone = [i for m in members for i in m]
    N = len(everyone)
    in_group = [[i for p, m in enumerate(members) if groups[p] == g for i in m] for g in range(G)]
    tot = ssd(everyone)
    wg = sum(ssd(x) for x in in_group)
    wp = sum(ssd(m) for m in members)
    ssds = [tot - wg, wg - wp, wp]
    dfs = [G - 1, P - G, N - P]
    msd = [s / f for s, f in zip(ssds, dfs)]
    Ng = [len(x) for x in in_group]
    inner = sum(len(m) ** 2 / Ng[groups[p]] for p, m in enumerate(members))
    n = (N - inner) / (P - G)
    n1 = (inner - sum(len(m) ** 2 for m in members) / N) / (G - 1)
    n2 = (N - sum(x * x for x in Ng) / N) / (G - 1)
    c = msd[2]
    b = (msd[1] - c) / n
    a = (msd[0] - c - n1 * b) / n2
    T = a + b + c
    names = ["among_groups", "among_populations_within_groups", "within_populations"]
    out = {}
    for prefix, values in (("SSD_", ssds), ("df_", dfs), ("MSD_", msd), ("sigma2_", [a, b, c]),
                           ("percent_", [100 * a / T, 100 * b / T, 100 * c / T])):
        for name, v in zip(names, values):
            out[prefix + name] = v
    out.update({"n": n, "n_prime": n1, "n_double_prime": n2, "PhiCT": a / T,
                "PhiSC": b / (b + c), "PhiST": (a + b) / T})
    return out


def stirling_row(n):
    row = [0, 1]
    for m in range(1, n):
        row = [0] + [(m * row[k] if k <= m else 0) + row[k - 1] for k in range(1, m + 2)]
    return row


def log_ratio(a, b):
    """ln(a/b) of two positive integers: through the ratio, correctly
    rounded, while it fits in a double."""
    q = Fraction(a, b)
    if Fraction(1, 10 ** 300) < q < 10 ** 300:
        return math.log(float(q))
    return math.log(a) - math.log(b)


def fu_fs(n, K, theta):
    """Fu (1997): ln(S'/(1 - S')), S' = P(K >= K0), from the exact
    Stirling numbers with theta rational."""
    row = stirling_row(n)
    num, den = theta.numerator, theta.denominator
    w = [row[k] * num ** k * den ** (n - k) for k in range(n + 1)]
    upper, lower = sum(w[K:]), sum(w[1:K])
    if lower == 0:
        return math.inf
    return log_ratio(upper, lower)


def d_star(n, eta, eta_s):
    a = sum(1 / i for i in range(1, n))
    b = sum(1 / i ** 2 for i in range(1, n))
    a1 = a + 1 / n
    c = 2 * (n * a - 2 * (n - 1)) / ((n - 1) * (n - 2))
    dn = c + (n - 2) / (n - 1) ** 2 + 2 / (n - 1) * (1.5 - (2 * a1 - 3) / (n - 2) - 1 / n)
    v = ((n / (n - 1)) ** 2 * b + a * a * dn - 2 * n * a * (a + 1) / (n - 1) ** 2) / (a * a + b)
    u = n / (n - 1) * (a - n / (n - 1)) - v
    return (n / (n - 1) * eta - a * eta_s) / math.sqrt(u * eta + v * eta * eta)


def f_star(n, eta, eta_s, k):
    a = sum(1 / i for i in range(1, n))
    b = sum(1 / i ** 2 for i in range(1, n))
    a1 = a + 1 / n
    v = ((2 * n ** 3 + 110 * n ** 2 - 255 * n + 153) / (9 * n * n * (n - 1))
         + 2 * (n - 1) * a / n ** 2 - 8 * b / n) / (a * a + b)
    u = (4 * n * n + 19 * n + 3 - 12 * (n + 1) * a1) / (3 * n * (n - 1)) / a - v
    return (k - (n - 1) / n * eta_s) / math.sqrt(u * eta + v * eta * eta)


def read_stats(path):
    rows = {}
    for line in open(path).read().splitlines()[1:]:
        scope, p1, p2, stat, value, se, p = line.split("\t")
        rows[(scope, p1, p2, stat)] = (float("nan") if value == "NA" else float(value),
                                       float(p) if p else None)
    return rows


def read_matrix(path):
    lines = open(path).read().splitlines()
    count = int(lines[0])
    names, values = [], []
    for line in lines[1:1 + count]:
        f = line.split()
        names.append(f[0])
        values.append([float("nan") if v == "NA" else float(v) for v in f[1:]])
    return names, values


failures = []
checked = [0]


def agree(what, got, want):
    checked[0] += 1
    if isinstance(want, float) and math.isnan(want):
        if not math.isnan(got):
            failures.append(f"{what}: {got!r}, expected NA")
        return
    if math.isinf(want) or math.isinf(got):
        if got != want:
            failures.append(f"{what}: {got!r}, expected {want!r}")
        return
    if abs(got - want) > TOLERANCE * max(abs(want), 1e-300) and abs(got - want) > 1e-15:
        failures.append(f"{what}: {got!r}, expected {want!r}")


def run(gadrin, work, name, args):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    subprocess.run([gadrin] + args, cwd=folder, check=True, stdout=subprocess.DEVNULL)
    return folder


def check_case(gadrin, work, name, data, method, pairwise, args):
    folder = run(gadrin, work, name, args + ["--stats=stats.tsv", "--population-matrix-phist=phist.phy",
                                             "--population-matrix-fst=fst.phy"])
    an = Analysis(data, method, pairwise)
    check_files(name, folder, an, "phist.phy", "fst.phy")
    return folder, an


def check_files(name, folder, an, phist, fst):
    """The values of FOLDER/stats.tsv, and of the matrices named, against
    the analysis `an`."""
    data = an.data
    rows = read_stats(os.path.join(folder, "stats.tsv"))
    pops = data.pop_names
    groups_stats = [(("population", p, ""), an.group(m)) for p, m in zip(pops, data.members)]
    groups_stats.append((("whole", "", ""), an.group([i for m in data.members for i in m])))
    for key, values in groups_stats:
        for stat, want in values.items():
            # Under pairwise deletion these come from each site's allele
            # counts among the sequences with data there, which the test
            # stats_pairwise_independent recomputes.
            if an.pairwise and stat in ("sites", "S", "theta_W", "pi", "tajima_D"):
                continue
            agree(f"{name} {key} {stat}", rows[key + (stat,)][0], float(want))
    pair_values = {}
    for p in range(len(pops)):
        for q in range(p + 1, len(pops)):
            values = an.pair(p, q)
            pair_values[(p, q)] = values
            for stat, want in values.items():
                agree(f"{name} pair {pops[p]} {pops[q]} {stat}", rows[("pair", pops[p], pops[q], stat)][0],
                      float(want))
    if len(pops) < 2:
        expected = {}
    elif data.groups is None:
        expected = amova2(an.d, data.members)
    else:
        expected = amova3(an.d, data.members, data.groups)
    amova_rows = {k[3]: v for k, v in rows.items() if k[0] == "amova"}
    if set(amova_rows) != set(expected):
        failures.append(f"{name}: amova rows {sorted(amova_rows)}, expected {sorted(expected)}")
    for stat, want in expected.items():
        agree(f"{name} amova {stat}", amova_rows[stat][0], float(want))
    # The matrices: the pair's value below the diagonal, its p-value above.
    for matrix, stat in ((phist, "PhiST"), (fst, "Fst")):
        if matrix is None:
            continue
        names, values = read_matrix(os.path.join(folder, matrix))
        if names != [p[:len(p)] for p in pops]:
            failures.append(f"{name} {matrix}: names {names}")
        for p in range(len(pops)):
            agree(f"{name} {matrix} diagonal", values[p][p], 0.0)
            for q in range(p + 1, len(pops)):
                value, pv = rows[("pair", pops[p], pops[q], stat)]
                agree(f"{name} {matrix} [{q}][{p}]", values[q][p], value)
                agree(f"{name} {matrix} [{p}][{q}]", values[p][q], pv if pv is not None else float("nan"))


def simulate_p_values(n, S, observed, replicates, rng):
    """p-values of the four tests from a coalescent simulator of its own:
    lineages as sets, S mutations dropped on the lineages alive in each
    interval in proportion to its total length."""
    fs_row = stirling_row(n)
    low = {"fu_Fs": 0, "R2": 0, "D": 0, "F": 0}
    high = {"D": 0, "F": 0}
    a = sum(1 / i for i in range(1, n))
    for _ in range(replicates):
        lineages = [frozenset([q]) for q in range(n)]
        intervals, lengths = [], []
        for k in range(n, 1, -1):
            intervals.append(list(lineages))
            lengths.append(rng.exponential(1 / (k * (k - 1) / 2)) * k)
            i, j = rng.choice(k, 2, replace=False)
            joined = lineages[i] | lineages[j]
            lineages = [x for t, x in enumerate(lineages) if t not in (i, j)] + [joined]
        lengths = np.array(lengths)
        cumulative = np.cumsum(lengths)
        U = [0] * n
        differing = 0
        eta_s = 0
        carriers = []
        for x in rng.random(S) * cumulative[-1]:
            t = int(np.searchsorted(cumulative, x, side="right"))
            t = min(t, len(intervals) - 1)
            alive = intervals[t]
            c = alive[rng.integers(len(alive))]
            carriers.append(c)
            size = len(c)
            differing += size * (n - size)
            if size == 1:
                eta_s += 1
                U[next(iter(c))] += 1
            elif size == n - 1:
                eta_s += 1
                U[next(iter(set(range(n)) - c))] += 1
        haplotypes = len({tuple(q in c for c in carriers) for q in range(n)})
        k = differing / (n * (n - 1) / 2)
        w = [fs_row[m] * Fraction(differing, n * (n - 1) // 2) ** m for m in range(n + 1)]
        fs = math.log(sum(w[haplotypes:]) / sum(w[1:haplotypes]))
        r2 = math.sqrt(sum((u - k / 2) ** 2 for u in U) / n) / S
        dv, fv = d_star(n, S, eta_s), f_star(n, S, eta_s, k)
        slack = lambda o: 1e-9 * max(1, abs(o))
        low["fu_Fs"] += fs <= observed["fu_Fs"] + slack(observed["fu_Fs"])
        low["R2"] += r2 <= observed["R2"] + slack(observed["R2"])
        low["D"] += dv <= observed["fu_li_D_star"] + slack(observed["fu_li_D_star"])
        high["D"] += dv >= observed["fu_li_D_star"] - slack(observed["fu_li_D_star"])
        low["F"] += fv <= observed["fu_li_F_star"] + slack(observed["fu_li_F_star"])
        high["F"] += fv >= observed["fu_li_F_star"] - slack(observed["fu_li_F_star"])
    return {"fu_Fs": low["fu_Fs"] / replicates, "R2": low["R2"] / replicates,
            "fu_li_D_star": min(1, 2 * min(low["D"], high["D"]) / replicates),
            "fu_li_F_star": min(1, 2 * min(low["F"], high["F"]) / replicates)}


def main():
    gadrin, e2e, work = sys.argv[1:4]
    gadrin = os.path.abspath(gadrin)
    work = os.path.abspath(work)
    e2e = os.path.abspath(e2e)
    os.makedirs(work, exist_ok=True)
    dd = lambda f: os.path.join(e2e, "data", f)
    grouped_map = dd("woodmouse_popmap_groups.tsv")
    chl_groups = dd("chloroplast_groups.tsv")
    eco_groups = dd("ecoli6s_groups.tsv")

    # The statistics files of the golden cases, recomputed.
    woodmouse_ranges = lambda pops: from_ranges(dd("woodmouse.seq"), dd(pops))
    chloroplast = lambda: from_ranges(dd("chloroplast.seq"), dd("chloroplast.pop"), True)
    ecoli = lambda: from_popmap(dd("ecoli6s.fasta"), dd("ecoli6s_popmap.tsv"))
    golden = [
        ("stats_woodmouse_k2p_bootstrap", woodmouse_ranges("woodmouse.pop"), "k2p", False),
        ("stats_six_populations_without_permutations", woodmouse_ranges("woodmouse_6pop.pop"), "p", False),
        ("stats_one_population", woodmouse_ranges("woodmouse_1pop.pop"), "k2p", False),
        ("stats_protein_poisson", chloroplast(), "amino-poisson", False),
        ("stats_gappy_rna_pairwise_popmap", ecoli(), "k2p", True),
        ("stats_groups_woodmouse_map_third_column", from_popmap(dd("woodmouse.fasta"), grouped_map), "k2p",
         False),
        ("stats_groups_chloroplast_group_file", with_group_file(chloroplast(), chl_groups), "amino-poisson",
         False),
        ("stats_groups_ecoli6s_pairwise", with_group_file(ecoli(), eco_groups), "k2p", True),
        ("stats_population_matrices_woodmouse", woodmouse_ranges("woodmouse.pop"), "k2p", False),
    ]
    for name, data, method, pairwise in golden:
        folder = os.path.join(e2e, "cases", name, "expected")
        has = lambda f: os.path.exists(os.path.join(folder, f))
        check_files("golden " + name, folder, Analysis(data, method, pairwise),
                    "phist.phy" if has("phist.phy") else None, "fst.phy" if has("fst.phy") else None)

    common = ["-s11", "--permutations=99", "--coalescent=50"]
    cases = [
        ("woodmouse_k2p", from_popmap(dd("woodmouse.fasta"), dd("woodmouse_popmap.tsv")), "k2p", False,
         [dd("woodmouse.fasta"), "--popmap=" + dd("woodmouse_popmap.tsv"), "-d1"]),
        ("woodmouse_k2p_groups", from_popmap(dd("woodmouse.fasta"), grouped_map), "k2p", False,
         [dd("woodmouse.fasta"), "--popmap=" + grouped_map, "-d1"]),
        ("woodmouse_p_pairwise_groups", from_popmap(dd("woodmouse.fasta"), grouped_map), "p", True,
         [dd("woodmouse.fasta"), "--popmap=" + grouped_map, "--method=p", "--deletion=pairwise"]),
        ("chloroplast_poisson", from_ranges(dd("chloroplast_lower.fasta"), dd("chloroplast.pop"), True),
         "amino-poisson", False, [dd("chloroplast_lower.fasta"), "-p" + dd("chloroplast.pop"), "-d5"]),
        ("chloroplast_poisson_groups",
         with_group_file(from_ranges(dd("chloroplast_lower.fasta"), dd("chloroplast.pop"), True), chl_groups),
         "amino-poisson", False,
         [dd("chloroplast_lower.fasta"), "-p" + dd("chloroplast.pop"), "-d5", "--groups=" + chl_groups]),
        ("ecoli6s_k2p_pairwise", from_popmap(dd("ecoli6s.fasta"), dd("ecoli6s_popmap.tsv")), "k2p", True,
         [dd("ecoli6s.fasta"), "--popmap=" + dd("ecoli6s_popmap.tsv"), "-d1", "--deletion=pairwise"]),
        ("ecoli6s_k2p_pairwise_groups",
         with_group_file(from_popmap(dd("ecoli6s.fasta"), dd("ecoli6s_popmap.tsv")), eco_groups), "k2p", True,
         [dd("ecoli6s.fasta"), "--popmap=" + dd("ecoli6s_popmap.tsv"), "-d1", "--deletion=pairwise",
          "--groups=" + eco_groups]),
        ("ecoli6s_p_complete", from_popmap(dd("ecoli6s.fasta"), dd("ecoli6s_popmap.tsv")), "p", False,
         [dd("ecoli6s.fasta"), "--popmap=" + dd("ecoli6s_popmap.tsv"), "--method=p"]),
    ]
    analyses = {}
    for name, data, method, pairwise, args in cases:
        folder, an = check_case(gadrin, work, name, data, method, pairwise, args + common)
        analyses[name] = (folder, an, data, args)

    # p-values follow the seed: the same with two threads and a bootstrap,
    # other with another seed.
    for name in ("woodmouse_k2p_groups", "ecoli6s_k2p_pairwise_groups"):
        folder, _, _, args = analyses[name]
        again = run(gadrin, work, name + "_threads", args + common + ["--threads=2", "-b3",
                                                                      "--stats=stats.tsv"])
        a = read_stats(os.path.join(folder, "stats.tsv"))
        b = read_stats(os.path.join(again, "stats.tsv"))
        for key in a:
            checked[0] += 1
            if a[key][1] != b[key][1] or repr(a[key][0]) != repr(b[key][0]):
                failures.append(f"{name}: {key} differs with two threads and a bootstrap")
        other = run(gadrin, work, name + "_seed", args + ["-s12", "--permutations=99", "--coalescent=50",
                                                          "--stats=stats.tsv"])
        a = read_stats(os.path.join(folder, "stats.tsv"))
        b = read_stats(os.path.join(other, "stats.tsv"))
        if all(a[k][1] == b[k][1] for k in a):
            failures.append(f"{name}: another seed gives the same p-values")

    # The coalescent p-values of the woodmouse sample against a simulation
    # of this script's own: within five standard errors of the two estimates.
    folder = run(gadrin, work, "woodmouse_coalescent",
                 [dd("woodmouse.fasta"), "--popmap=" + dd("woodmouse_popmap.tsv"), "-d1", "-s3",
                  "--permutations=0", "--coalescent=4000", "--stats=stats.tsv"])
    rows = read_stats(os.path.join(folder, "stats.tsv"))
    data = analyses["woodmouse_k2p"][2]
    an = analyses["woodmouse_k2p"][1]
    for key, members in ((("whole", "", ""), [i for m in data.members for i in m]),
                         (("population", "No09xxS", ""), data.members[1])):
        observed = an.group(members)
        mine = simulate_p_values(observed["n"], observed["S"], observed, 2000, np.random.default_rng(5))
        for stat, p in mine.items():
            got = rows[key + (stat,)][1]
            se = math.sqrt(max(p * (1 - p), 1 / 2000) / 2000 + max(got * (1 - got), 1 / 4000) / 4000)
            checked[0] += 1
            if abs(got - p) > 5 * se:
                failures.append(f"coalescent {key} {stat}: gadrin {got}, own simulation {p}")

    for f in failures:
        print("FAIL", f)
    print(f"statistics: {checked[0] - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
