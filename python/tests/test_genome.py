"""windows() and genome() give the command line's numbers, bit for bit:
every row of its --windows-out files and every value of its --table and
--stats files for the same run."""

import math

import numpy as np
import pytest

import gadrin
from conftest import DATA, run_program, same_bits
from test_command_line import number, read_tsv

VCF = "dmel_2pop.vcf.gz"
POPMAP = "dmel_populations.txt"
ALL = ("pi", "dxy", "da", "fst", "watterson_theta", "tajima_d")

# Each run: the program's window options and the same windows from Python.
RUNS = {
    "windows of 10000 bases, every table, 20 block replicates": (
        ["--window=10000", "--window-stats=" + ",".join(ALL), "-b20", "-s5"],
        dict(window=10000, stats=ALL),
        dict(block=10000, bootstrap=20, seed=5)),
    "sliding windows, Hudson's Fst, a region, the jackknife": (
        ["--window=8000", "--step=3000", "--window-stats=pi,fst,tajima_d", "--fst=hudson",
         "--region=chr2L:5001-40000", "--jackknife", "--threads=2"],
        dict(window=8000, step=3000, stats=["tajima_d", "fst", "pi"], fst="hudson",
             regions="chr2L:5001-40000", threads=2),
        dict(block=8000, jackknife=True, fst="hudson", regions=["chr2L:5001-40000"],
             threads=2)),
}


@pytest.fixture(scope="module", params=list(RUNS), ids=list(RUNS))
def run(request, tmp_path_factory):
    args, window_kwargs, genome_kwargs = RUNS[request.param]
    work = tmp_path_factory.mktemp("genome")
    for name in (VCF, VCF + ".tbi", POPMAP):
        (work / name).symlink_to(DATA / name)
    status, _, stderr = run_program(
        [VCF, f"--popmap={POPMAP}", "--windows-out=w", "--table=t.tsv", "--stats=s.tsv",
         "--output=report.txt", *args], work)
    assert status == 0, stderr.decode()
    return (work, gadrin.windows(work / VCF, str(work / POPMAP), **window_kwargs),
            gadrin.genome(str(work / VCF), work / POPMAP, **genome_kwargs))


def test_windows_match_the_window_files(run):
    work, tables, _ = run
    files = sorted(p.name for p in work.glob("w_*.txt"))
    assert sorted(f"w_{name}.txt" for name in tables) == files
    assert list(tables) == [s for s in ALL if s in tables]
    for name, frame in tables.items():
        header, *lines = (work / f"w_{name}.txt").read_text().splitlines()
        assert list(frame.columns) == header.split("\t")
        assert len(frame) == len(lines) > 0
        for line, row in zip(lines, frame.itertuples(index=False)):
            for column, text, value in zip(frame.columns, line.split("\t"), row):
                kind = frame[column].dtype
                if kind == object:
                    assert value == text, (name, column)
                elif kind == np.int64:
                    assert value == int(text), (name, column)
                else:
                    assert kind == np.float64
                    assert same_bits(float(value), number(text)), (name, column, value, text)
        assert frame["window_pos_1"].dtype == np.int64


def test_genome_matches_the_table_and_stats_files(run):
    work, _, result = run
    rows = read_tsv(work / "t.tsv")
    populations = [r for r in rows if r["kind"] == "population"]
    pairs = [r for r in rows if r["kind"] == "pair"]
    (whole,) = [r for r in rows if r["kind"] == "whole"]
    assert [r["name1"] for r in populations] == list(result.populations["population"])
    for row, ours in zip(populations, result.populations.itertuples()):
        for column, value in (("diversity", ours.diversity), ("diversity_se", ours.se)):
            expected = number(row[column]) if row[column] else float("nan")
            assert same_bits(value, expected), (ours.population, column)
    assert len(pairs) == len(result.pairs)
    for row, ours in zip(pairs, result.pairs.itertuples()):
        assert (row["name1"], row["name2"]) == (ours.population1, ours.population2)
        for column, value in (("dxy", ours.dxy), ("dxy_se", ours.dxy_se), ("da", ours.da),
                              ("da_se", ours.da_se)):
            expected = number(row[column]) if row[column] else float("nan")
            assert same_bits(value, expected), (column, value, row[column])
    for column, value in (("diversity", result.whole.diversity), ("diversity_se", result.whole.se)):
        expected = number(whole[column]) if whole[column] else float("nan")
        assert same_bits(value, expected), ("whole", column)
    assert not math.isnan(result.pairs["dxy_se"][0])
    stats = read_tsv(work / "s.tsv")
    assert len(stats) == len(result.statistics) > 0
    for row, ours in zip(stats, result.statistics.itertuples()):
        where = (row["scope"], row["population"], row["population2"], row["statistic"])
        assert (ours.scope, ours.population or "", ours.population2 or "", ours.statistic) == where
        assert same_bits(ours.value, number(row["value"])), where
        for column, value in (("se", ours.se), ("p_value", ours.p_value)):
            expected = number(row[column]) if row[column] else float("nan")
            assert same_bits(value, expected), (where, column)


def test_genome_without_statistics():
    result = gadrin.genome(DATA / VCF, DATA / POPMAP, stats=False)
    assert result.statistics.empty and len(result.pairs) == 1
    assert math.isnan(result.pairs["dxy_se"][0])
    with pytest.raises(gadrin.Error):
        result.distance_matrix()


@pytest.mark.parametrize("call, kwargs, error", [
    (gadrin.windows, dict(window=0), gadrin.Error),
    (gadrin.windows, dict(step=-1), gadrin.Error),
    (gadrin.windows, dict(window=1.5), TypeError),
    (gadrin.windows, dict(stats=("pi", "theta")), gadrin.Error),
    (gadrin.windows, dict(stats=()), gadrin.Error),
    (gadrin.windows, dict(fst="nei"), gadrin.Error),
    (gadrin.windows, dict(threads=0), gadrin.Error),
    (gadrin.windows, dict(regions=[1]), TypeError),
    (gadrin.windows, dict(multiallelic="yes"), TypeError),
    (gadrin.genome, dict(block=0), gadrin.Error),
    (gadrin.genome, dict(bootstrap=-1), gadrin.Error),
    (gadrin.genome, dict(bootstrap=10, jackknife=True), gadrin.Error),
    (gadrin.genome, dict(seed=2**40), gadrin.Error),
    (gadrin.genome, dict(tree_from="fst"), gadrin.Error),
    (gadrin.genome, dict(jackknife=1), TypeError),
])
def test_bad_arguments_raise_before_any_work(call, kwargs, error):
    # A file that does not exist: the argument's error comes first.
    with pytest.raises(error):
        call(DATA / "no such file.vcf", DATA / POPMAP, **kwargs)


def test_missing_files_raise_the_program_error():
    with pytest.raises(gadrin.Error):
        gadrin.windows(DATA / "no such file.vcf", DATA / POPMAP)
    with pytest.raises(gadrin.Error, match="not in"):
        gadrin.windows(DATA / VCF, DATA / "woodmouse_popmap.tsv")
