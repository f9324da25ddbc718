"""analyse(): its arguments (checked before any work), the methods by name
and number, populations from a file, a dict or labels, and the result's
tables."""

import math
import re
import time

import numpy as np
import pandas as pd
import pytest

import gadrin
from conftest import DATA, popmap_entries, same_bits


def frames_equal(a, b):
    pd.testing.assert_frame_equal(a, b, check_exact=True)


# An alignment whose analysis fails under pairwise deletion: sequences a and b
# share no site. An argument refused before that failure shows it was checked
# before any work.
@pytest.fixture(scope="module")
def doomed():
    alignment = gadrin.Alignment(["a", "b", "c", "d"], ["AC--", "--GT", "ACGT", "ACGA"])
    return alignment, gadrin.Populations(alignment, ["x", "x", "y", "y"])


def test_the_doomed_analysis_fails(doomed):
    with pytest.raises(gadrin.Error, match="no site compared between sequences a and b"):
        gadrin.analyse(*doomed, deletion="pairwise")


WRONG_TYPES = [
    dict(method=1.5), dict(method=True), dict(method=None), dict(deletion=1),
    dict(bootstrap="10"), dict(bootstrap=True), dict(bootstrap=2.0), dict(seed=1.5),
    dict(seed="7"), dict(threads="2"), dict(gamma="1"), dict(gamma=True), dict(gamma=None),
    dict(codon_positions="12"), dict(codon_positions=3), dict(codon_positions=[1.0]),
    dict(tree_from=None), dict(keep_negative=1), dict(keep_negative="yes"), dict(stats=None),
    dict(permutations=10.0), dict(progress=5), dict(progress="yes"),
]


@pytest.mark.parametrize("kwargs", WRONG_TYPES, ids=[repr(k) for k in WRONG_TYPES])
def test_wrong_types_raise_type_error_before_any_work(doomed, kwargs):
    calls = []
    with pytest.raises(TypeError):
        gadrin.analyse(*doomed, deletion=kwargs.pop("deletion", "pairwise"),
                       **{"progress": lambda d, t: calls.append(d), **kwargs})
    assert calls == []


WRONG_VALUES = [
    (dict(method="k3p"), "invalid method 'k3p' (a method name or number 0 to 16)"),
    (dict(method=17), "invalid method '17' (a method name or number 0 to 16)"),
    (dict(method=-1), "invalid method '-1' (a method name or number 0 to 16)"),
    (dict(method="017"), "invalid method '017' (a method name or number 0 to 16)"),
    (dict(method=" 1"), "invalid method ' 1' (a method name or number 0 to 16)"),
    (dict(method="\u0661"), "invalid method '\u0661' (a method name or number 0 to 16)"),
    (dict(bootstrap=-1), "invalid option bootstrap=-1 (a number of replicates, 0 or more)"),
    (dict(bootstrap=2**31), "invalid option bootstrap=2147483648 (a number of replicates, 0 or more)"),
    (dict(seed=2147428875), "invalid option seed=2147428875 (an integer from -2147483647 to 2147428874)"),
    (dict(seed=-2**31), "invalid option seed=-2147483648 (an integer from -2147483647 to 2147428874)"),
    (dict(threads=0), "invalid option threads=0 (a number of threads from 1 to 256)"),
    (dict(threads=257), "invalid option threads=257 (a number of threads from 1 to 256)"),
    (dict(gamma=0), "invalid option gamma=0.0 (a positive number)"),
    (dict(gamma=-1.5), "invalid option gamma=-1.5 (a positive number)"),
    (dict(gamma=float("nan")), "invalid option gamma=nan (a positive number)"),
    (dict(gamma=float("inf")), "invalid option gamma=inf (a positive number)"),
    (dict(codon_positions=()), "invalid option codon_positions=() (positions 1, 2 and 3, each at most once)"),
    (dict(codon_positions=[4]), "invalid option codon_positions=(4,) (positions 1, 2 and 3, each at most once)"),
    (dict(codon_positions=(1, 1)), "invalid option codon_positions=(1, 1) (positions 1, 2 and 3, each at most once)"),
    (dict(deletion="partial"), "invalid option deletion=partial (complete or pairwise)"),
    (dict(tree_from="dy"), "invalid option tree_from=dy (da or dxy)"),
    (dict(permutations=-1), "invalid option permutations=-1 (a number of permutations, 0 or more)"),
    (dict(method="amino-p"), "the alignment was read for nucleotide methods and method amino-p "
                             "reads amino acids: read it with amino=True"),
]


@pytest.mark.parametrize("kwargs, message", WRONG_VALUES, ids=[m for _, m in WRONG_VALUES])
def test_wrong_values_raise_the_error_before_any_work(doomed, kwargs, message):
    calls = []
    with pytest.raises(gadrin.Error) as caught:
        gadrin.analyse(*doomed, **{"deletion": "pairwise", "progress": lambda d, t: calls.append(d),
                                   **kwargs})
    assert str(caught.value) == message
    assert isinstance(caught.value, ValueError) and calls == []


def test_populations_of_another_alignment(woodmouse, woodmouse_map):
    other = gadrin.read_alignment(DATA / "woodmouse.fasta")
    with pytest.raises(gadrin.Error, match="the populations were made for another alignment"):
        gadrin.analyse(other, woodmouse_map)


@pytest.mark.parametrize("alignment, populations", [
    ("woodmouse", [0] * 15), (None, "map"), ("woodmouse", None),
])
def test_wrong_inputs(woodmouse, woodmouse_map, alignment, populations):
    with pytest.raises(TypeError):
        gadrin.analyse(woodmouse if alignment == "woodmouse" else alignment,
                       woodmouse_map if populations == "map" else populations)


@pytest.fixture(scope="module")
def amino_woodmouse():
    alignment = gadrin.read_alignment(DATA / "woodmouse.fasta", amino=True)
    return alignment, gadrin.read_popmap(DATA / "woodmouse_popmap.tsv", alignment)


@pytest.mark.parametrize("m", gadrin.METHODS, ids=[m.name for m in gadrin.METHODS])
def test_a_method_by_name_any_case_or_number(woodmouse, woodmouse_map, amino_woodmouse, m):
    alignment, populations = amino_woodmouse if m.amino else (woodmouse, woodmouse_map)
    results = [gadrin.analyse(alignment, populations, method=key, bootstrap=3, seed=1)
               for key in (m.name, m.name.upper(), m.number, np.int32(m.number), str(m.number),
                           f"{m.number:02d}")]
    for r in results:
        assert r.method == m.description
        frames_equal(r.populations, results[0].populations)
        frames_equal(r.pairs, results[0].pairs)
        assert r.newick == results[0].newick


def test_methods_differ(woodmouse, woodmouse_map):
    values = {gadrin.analyse(woodmouse, woodmouse_map, method=m).whole.diversity
              for m in ("jc", "k2p", "tn93", "p")}
    assert len(values) == 4


def test_amino_methods_need_an_alignment_read_for_them(amino_woodmouse):
    with pytest.raises(gadrin.Error, match="read it with amino=False"):
        gadrin.analyse(*amino_woodmouse, method="k2p")


class TestPopulationsAlike:
    """The same populations from a map file, a dict or labels give the same
    numbers; labels number the populations in another order."""

    @pytest.fixture(scope="class")
    def results(self, woodmouse, woodmouse_map):
        entries = dict(popmap_entries(DATA / "woodmouse_popmap.tsv"))
        labels = [entries[n] for n in woodmouse.names]
        options = dict(method="k2p", deletion="pairwise", bootstrap=20, seed=3, stats=True)
        return {
            "file": gadrin.analyse(woodmouse, woodmouse_map, **options),
            "dict": gadrin.analyse(woodmouse, gadrin.Populations(woodmouse, entries), **options),
            "labels": gadrin.analyse(woodmouse, gadrin.Populations(woodmouse, labels), **options),
        }

    def test_a_dict_is_the_map_file(self, results):
        a, b = results["file"], results["dict"]
        frames_equal(a.populations, b.populations)
        frames_equal(a.pairs, b.pairs)
        frames_equal(a.statistics, b.statistics)
        assert a.whole == b.whole and a.newick == b.newick

    def test_labels_give_the_same_values_per_population(self, results):
        a, b = results["file"], results["labels"]
        assert list(a.populations.population) != list(b.populations.population)
        by_name = b.populations.set_index("population").loc[list(a.populations.population)]
        for column in ("size", "diversity", "sites"):
            assert list(by_name[column]) == list(a.populations[column])
        pair = {frozenset((r.population1, r.population2)): r for r in b.pairs.itertuples()}
        for r in a.pairs.itertuples():
            other = pair[frozenset((r.population1, r.population2))]
            assert same_bits(r.dxy, other.dxy) and same_bits(r.da, other.da)
        # The whole sample sums its pairs in the populations' order.
        assert math.isclose(a.whole.diversity, b.whole.diversity, rel_tol=1e-14)


class TestResult:
    @pytest.fixture(scope="class")
    def plain(self, woodmouse, woodmouse_map):
        return gadrin.analyse(woodmouse, woodmouse_map, method="k2p", seed=1)

    def test_columns_and_types(self, plain):
        assert list(plain.populations.columns) == ["population", "size", "diversity", "se", "sites"]
        assert list(plain.pairs.columns) == [
            "population1", "population2", "dxy", "dxy_se", "da", "da_se", "sites"]
        assert plain.populations["size"].dtype == np.int64
        assert plain.pairs["dxy"].dtype == np.float64
        assert len(plain.pairs) == 6

    def test_no_replicates_no_standard_errors(self, plain):
        assert plain.populations["se"].isna().all() and plain.pairs["dxy_se"].isna().all()
        assert math.isnan(plain.whole.se) and plain.replicates == 0
        assert re.search(r"\)\d", plain.newick) is None and plain.newick.endswith(";")

    def test_complete_deletion_sites(self, plain):
        assert plain.sites.min == plain.sites.max == plain.sites.mean == plain.whole.sites
        assert plain.sites.nsite == 965
        assert (plain.populations["sites"] == plain.sites.min).all()

    def test_no_tree_below_three_populations(self, woodmouse):
        two = gadrin.Populations(woodmouse, ["a"] * 7 + ["b"] * 8)
        assert gadrin.analyse(woodmouse, two).newick is None

    def test_statistics_table(self, woodmouse, woodmouse_map):
        r = gadrin.analyse(woodmouse, woodmouse_map, stats=True, permutations=0, seed=1)
        s = r.statistics
        assert set(s.scope) == {"population", "whole", "pair", "amova"}
        whole = s[s.scope == "whole"].set_index("statistic")
        assert whole.loc["n", "value"] == 15 and whole["population"].isna().all()
        assert s[s.scope == "pair"].p_value.isna().all()

    def test_distance_matrix(self, woodmouse, woodmouse_map, plain):
        m = plain.distance_matrix()
        order = [woodmouse.names[i] for p in range(4) for i in woodmouse_map.members(p)]
        assert list(m.index) == list(m.columns) == order
        assert m.shape == (15, 15) and (np.diag(m.values) == 0).all()
        assert np.array_equal(m.values, m.values.T)
        again = gadrin.analyse(woodmouse, woodmouse_map, method="k2p", bootstrap=5, seed=9)
        frames_equal(again.distance_matrix(), m)
        m.iloc[0, 1] = 99.0
        assert plain.distance_matrix().iloc[0, 1] != 99.0

    def test_population_mean_is_the_matrix_mean(self, woodmouse, woodmouse_map, plain):
        m = plain.distance_matrix().values
        members = [woodmouse_map.members(p) for p in range(4)]
        start = 0
        for p, size in enumerate(woodmouse_map.sizes):
            block = m[start:start + size, start:start + size]
            assert math.isclose(block[np.triu_indices(size, 1)].mean(),
                                plain.populations.diversity[p], rel_tol=1e-12)
            start += size
        assert len(members) == 4

    def test_seed_none_takes_the_clock(self, woodmouse, woodmouse_map):
        before = int(time.time()) % 3000
        r = gadrin.analyse(woodmouse, woodmouse_map, bootstrap=2)
        assert r.seed in {before, (before + 1) % 3000}
        frames_equal(r.populations,
                     gadrin.analyse(woodmouse, woodmouse_map, bootstrap=2, seed=r.seed).populations)

    def test_threads_change_nothing(self, woodmouse, woodmouse_map):
        one, three = (gadrin.analyse(woodmouse, woodmouse_map, bootstrap=30, seed=4, stats=True,
                                     threads=t) for t in (1, 3))
        frames_equal(one.populations, three.populations)
        frames_equal(one.statistics, three.statistics)
        assert one.newick == three.newick

    def test_progress(self, woodmouse, woodmouse_map, capsys):
        seen = []
        gadrin.analyse(woodmouse, woodmouse_map, bootstrap=40, seed=1,
                       progress=lambda done, total: seen.append((done, total)))
        assert seen[-1] == (40, 40) and all(t == 40 for _, t in seen)
        gadrin.analyse(woodmouse, woodmouse_map, bootstrap=7, seed=1, progress=True)
        assert capsys.readouterr().err.endswith("bootstrap: 7/7 replicates\n")


def test_docstrings():
    assert "deletion" in gadrin.analyse.__doc__ and "KeyboardInterrupt" in gadrin.analyse.__doc__
    for thing in (gadrin, gadrin.Alignment, gadrin.Populations, gadrin.Result, gadrin.Error,
                  gadrin.read_alignment, gadrin.read_popmap, gadrin.read_population_file):
        assert thing.__doc__ and len(thing.__doc__) > 80, thing
    assert issubclass(gadrin.Error, ValueError) and gadrin.Error.__module__ == "gadrin"
    assert gadrin.__version__
