"""analyse() gives the command line's numbers, bit for bit: every value of
its --table, --stats and --newick files for the same run."""

import csv

import numpy as np
import pytest

import gadrin
from conftest import DATA, run_program, same_bits

# Each run: the program's arguments and the same analysis from Python.
RUNS = {
    "woodmouse k2p pairwise 100 replicates, statistics": (
        ["woodmouse.fasta", "--popmap=woodmouse_popmap.tsv", "--method=k2p",
         "--deletion=pairwise", "-b100", "-s7", "--stats=s.tsv"],
        ("woodmouse.fasta", None, "woodmouse_popmap.tsv", "map"),
        dict(method="k2p", deletion="pairwise", bootstrap=100, seed=7, stats=True)),
    "the same on two threads": (
        ["woodmouse.fasta", "--popmap=woodmouse_popmap.tsv", "--method=k2p",
         "--deletion=pairwise", "-b100", "-s7", "--stats=s.tsv", "--threads=2"],
        ("woodmouse.fasta", None, "woodmouse_popmap.tsv", "map"),
        dict(method="K2P", deletion="pairwise", bootstrap=100, seed=7, stats=True, threads=2)),
    "classic files, jc by number, tree from dxy, negatives kept": (
        ["woodmouse.seq", "-pwoodmouse.pop", "-d0", "-b20", "-s3", "-dxy", "-neg"],
        ("woodmouse.seq", "classic", "woodmouse.pop", "file"),
        dict(method=0, bootstrap=20, seed=3, tree_from="dxy", keep_negative=True)),
    "tn93-gamma at a single-precision gamma, codon positions 1 and 2": (
        ["woodmouse.fasta", "--popmap=woodmouse_popmap.tsv", "--method=tn93-gamma",
         "--gamma=0.3", "--codon-positions=1,2", "--deletion=pairwise", "-b10", "-s11",
         "--stats=s.tsv", "--permutations=50"],
        ("woodmouse.fasta", "fasta", "woodmouse_popmap.tsv", "map"),
        dict(method="tn93-gamma", gamma=float(np.float32(0.3)), codon_positions=(1, 2),
             deletion="pairwise", bootstrap=10, seed=11, stats=True, permutations=50)),
    "RNA with gaps, p-gap under pairwise deletion": (
        ["ecoli6s.fasta", "--popmap=ecoli6s_popmap.tsv", "--method=11", "--deletion=pairwise",
         "-b25", "-s5", "--stats=s.tsv", "--permutations=99"],
        ("ecoli6s.fasta", None, "ecoli6s_popmap.tsv", "map"),
        dict(method="p-gap", deletion="pairwise", bootstrap=25, seed=5, stats=True,
             permutations=99)),
}


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


def number(text):
    """A number of the program's files: %.17g, NaN or NA."""
    return float("nan") if text == "NA" else float(text)


@pytest.fixture(scope="module", params=list(RUNS), ids=list(RUNS))
def run(request, tmp_path_factory):
    args, (alignment_file, fmt, populations_file, kind), kwargs = RUNS[request.param]
    work = tmp_path_factory.mktemp("run")
    for name in {alignment_file, populations_file}:
        (work / name).symlink_to(DATA / name)
    status, _, stderr = run_program(
        args + ["--table=t.tsv", "--newick=t.nwk", "--output=report.txt"], work)
    assert status == 0, stderr.decode()
    alignment = gadrin.read_alignment(work / alignment_file, format=fmt)
    read = gadrin.read_popmap if kind == "map" else gadrin.read_population_file
    populations = read(work / populations_file, alignment)
    return work, gadrin.analyse(alignment, populations, **kwargs), "--stats=s.tsv" in args


def test_populations_and_pairs_and_whole_match_the_table(run):
    work, result, _ = run
    rows = read_tsv(work / "t.tsv")
    populations = [r for r in rows if r["kind"] == "population"]
    pairs = [r for r in rows if r["kind"] == "pair"]
    (whole,) = [r for r in rows if r["kind"] == "whole"]
    assert len(populations) == len(result.populations) and len(pairs) == len(result.pairs)
    for row, ours in zip(populations, result.populations.itertuples()):
        assert row["name1"] == ours.population
        for column, value in (("diversity", ours.diversity), ("diversity_se", ours.se),
                              ("sites", ours.sites)):
            expected = number(row[column]) if row[column] else float("nan")
            assert same_bits(value, expected), (ours.population, column, value, row[column])
    for row, ours in zip(pairs, result.pairs.itertuples()):
        assert (row["name1"], row["name2"]) == (ours.population1, ours.population2)
        for column, value in (("dxy", ours.dxy), ("dxy_se", ours.dxy_se), ("da", ours.da),
                              ("da_se", ours.da_se), ("sites", ours.sites)):
            expected = number(row[column]) if row[column] else float("nan")
            assert same_bits(value, expected), (ours.population1, ours.population2, column)
    for column, value in (("diversity", result.whole.diversity),
                          ("diversity_se", result.whole.se), ("sites", result.whole.sites)):
        expected = number(whole[column]) if whole[column] else float("nan")
        assert same_bits(value, expected), ("whole", column)
    assert same_bits(result.sites.mean, number(whole["sites"]))


def test_population_sizes_match_the_report(run):
    work, result, _ = run
    report = (work / "report.txt").read_text().splitlines()
    start = report.index("Within populations") + 2
    sizes = [int(line.split("(")[1].split(")")[0]) for line in report[start:start + len(result.populations)]]
    assert sizes == list(result.populations["size"])


def test_tree_matches_the_newick_file(run):
    work, result, _ = run
    assert result.newick == (work / "t.nwk").read_text().rstrip("\n")


def test_statistics_match_the_stats_file(run):
    work, result, with_stats = run
    if not with_stats:
        assert result.statistics.empty
        assert list(result.statistics.columns) == [
            "scope", "population", "population2", "statistic", "value", "se", "p_value"]
        return
    rows = read_tsv(work / "s.tsv")
    assert len(rows) == len(result.statistics)
    for row, ours in zip(rows, result.statistics.itertuples()):
        where = (row["scope"], row["population"], row["population2"], row["statistic"])
        assert (ours.scope, ours.population or "", ours.population2 or "", ours.statistic) == where
        assert same_bits(ours.value, number(row["value"])), where
        for column, value in (("se", ours.se), ("p_value", ours.p_value)):
            expected = number(row[column]) if row[column] else float("nan")
            assert same_bits(value, expected), (where, column)


def test_replicates_and_redrawn_match_the_report(run):
    work, result, _ = run
    report = (work / "report.txt").read_text()
    assert f"seed={result.seed} ninap={result.redrawn}\n" in report
    assert f"{result.replicates} bootstrapping" in report or result.replicates == 0
