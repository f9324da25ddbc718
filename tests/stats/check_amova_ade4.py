#!/usr/bin/python3
"""AMOVA of gadrin against ade4's amova() in R, on the same distances: the
pair distances recomputed by check_statistics.py, whose square roots ade4
takes as its Euclidean distances. Exits 77 (skipped) without R or ade4.

    check_amova_ade4.py GADRIN E2E_DIR WORK_DIR
"""
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_statistics as cs  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def ade4(work, name, analysis, data):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    n = len(data.seqs)
    with open(os.path.join(folder, "distances.txt"), "w") as out:
        for i in range(n):
            out.write(" ".join(repr(math.sqrt(analysis.d[i, j])) for j in range(n)) + "\n")
    with open(os.path.join(folder, "populations.txt"), "w") as out:
        for p, members in enumerate(data.members):
            for i in members:
                out.write(f"s{i} {data.pop_names[p]}\n")
    args = ["Rscript", os.path.join(HERE, "amova_ade4.R"), "distances.txt", "populations.txt"]
    if data.groups is not None:
        with open(os.path.join(folder, "groups.txt"), "w") as out:
            for p, name_ in enumerate(data.pop_names):
                out.write(f"{name_} g{data.groups[p]}\n")
        args.append("groups.txt")
    text = subprocess.run(args, cwd=folder, check=True, capture_output=True, text=True).stdout
    return {f[0]: float(f[1]) for f in (line.split() for line in text.splitlines()) if len(f) == 2}


def main():
    if shutil.which("Rscript") is None or subprocess.run(
            ["Rscript", "-e", "library(ade4)"], capture_output=True).returncode != 0:
        print("R or ade4 is not installed: skipped")
        return 77
    gadrin, e2e, work = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    os.makedirs(work, exist_ok=True)
    dd = lambda f: os.path.join(os.path.abspath(e2e), "data", f)
    groups = dd("woodmouse_groups.tsv")
    chl_groups = dd("chloroplast_groups.tsv")
    eco_groups = dd("ecoli6s_groups.tsv")
    woodmouse = lambda: cs.from_popmap(dd("woodmouse.fasta"), dd("woodmouse_popmap.tsv"))
    chloroplast = lambda: cs.from_ranges(dd("chloroplast_lower.fasta"), dd("chloroplast.pop"), True)
    ecoli = lambda: cs.from_popmap(dd("ecoli6s.fasta"), dd("ecoli6s_popmap.tsv"))
    wm = [dd("woodmouse.fasta"), "--popmap=" + dd("woodmouse_popmap.tsv")]
    chl = [dd("chloroplast_lower.fasta"), "-p" + dd("chloroplast.pop"), "-d5"]
    eco = [dd("ecoli6s.fasta"), "--popmap=" + dd("ecoli6s_popmap.tsv"), "-d1", "--deletion=pairwise"]
    cases = [
        ("woodmouse_k2p", woodmouse(), "k2p", False, wm + ["-d1"]),
        ("woodmouse_k2p_groups", cs.with_group_file(woodmouse(), groups), "k2p", False,
         wm + ["-d1", "--groups=" + groups]),
        ("chloroplast_poisson", chloroplast(), "amino-poisson", False, chl),
        ("chloroplast_poisson_groups", cs.with_group_file(chloroplast(), chl_groups), "amino-poisson",
         False, chl + ["--groups=" + chl_groups]),
        ("ecoli6s_k2p_pairwise", ecoli(), "k2p", True, eco),
        ("ecoli6s_k2p_pairwise_groups", cs.with_group_file(ecoli(), eco_groups), "k2p", True,
         eco + ["--groups=" + eco_groups]),
    ]
    for name, data, method, pairwise, args in cases:
        folder = cs.run(gadrin, work, name, args + ["--permutations=0", "--coalescent=0", "--stats=stats.tsv"])
        rows = {k[3]: v[0] for k, v in cs.read_stats(os.path.join(folder, "stats.tsv")).items()
                if k[0] == "amova"}
        r = ade4(work, name, cs.Analysis(data, method, pairwise), data)
        if data.groups is None:
            pairs = [("SSD_among", "ssd1"), ("SSD_within", "ssd2"), ("df_among", "df1"),
                     ("df_within", "df2"), ("MSD_among", "msd1"), ("MSD_within", "msd2"),
                     ("sigma2_among", "sigma1"), ("sigma2_within", "sigma2"),
                     ("percent_among", "percent1"), ("percent_within", "percent2"), ("PhiST", "phi1")]
        else:
            levels = ["among_groups", "among_populations_within_groups", "within_populations"]
            pairs = []
            for i, level in enumerate(levels, 1):
                pairs += [("SSD_" + level, f"ssd{i}"), ("df_" + level, f"df{i}"),
                          ("MSD_" + level, f"msd{i}"), ("sigma2_" + level, f"sigma{i}"),
                          ("percent_" + level, f"percent{i}")]
            # ade4's phi rows: samples-total (PhiST), samples-group (PhiSC),
            # group-total (PhiCT).
            pairs += [("PhiST", "phi1"), ("PhiSC", "phi2"), ("PhiCT", "phi3")]
        for ours, theirs in pairs:
            cs.agree(f"{name} {ours} against ade4 {theirs}", rows[ours], r[theirs])
        print(f"{name}: " + ", ".join(f"{ours} {rows[ours]!r} / {r[theirs]!r}" for ours, theirs in pairs
                                      if ours.startswith("Phi")))
    for f in cs.failures:
        print("FAIL", f)
    print(f"ade4: {cs.checked[0] - len(cs.failures)} passed, {len(cs.failures)} failed")
    return 1 if cs.failures else 0


if __name__ == "__main__":
    sys.exit(main())
