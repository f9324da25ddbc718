"""Alignments and populations: from files and from memory, the read-only
codes, and the program's messages for inputs it refuses."""

import pathlib

import numpy as np
import pandas as pd
import pytest

import gadrin
from conftest import DATA, popmap_entries, run_program


class TestAlignment:
    def test_read_fasta(self, woodmouse):
        assert (woodmouse.n_sequences, woodmouse.n_sites, len(woodmouse)) == (15, 965, 15)
        assert woodmouse.names[:3] == ["No305", "No304", "No306"]
        assert not woodmouse.amino

    @pytest.mark.parametrize("name, fmt", [
        ("woodmouse.fasta", None), ("woodmouse.fasta", "FASTA"), ("woodmouse.nex", None),
        ("woodmouse.aln", "clustal"), ("woodmouse_interleaved.phy", None),
        ("woodmouse_sequential.phy", "phylip"),
    ])
    def test_every_format_reads_the_same_characters(self, woodmouse, name, fmt):
        other = gadrin.read_alignment(DATA / name, format=fmt)
        assert other.names == woodmouse.names
        assert np.array_equal(other.codes, woodmouse.codes)

    def test_path_as_str_pathlib_or_bytes(self, woodmouse):
        for path in (str(DATA / "woodmouse.fasta"), DATA / "woodmouse.fasta",
                     bytes(DATA / "woodmouse.fasta")):
            assert gadrin.read_alignment(path).names == woodmouse.names

    def test_codes_are_a_read_only_uint8_matrix_of_the_characters(self, woodmouse):
        codes = woodmouse.codes
        assert codes.dtype == np.uint8 and codes.shape == (15, 965)
        assert not codes.flags.writeable
        with pytest.raises(ValueError):
            codes[0, 0] = ord("A")
        first = (DATA / "woodmouse.fasta").read_text().split(">")[1].split("\n", 1)[1]
        assert bytes(codes[0]).decode() == first.replace("\n", "").upper().replace("N", "?")

    def test_from_memory_reads_as_a_fasta_file(self, woodmouse):
        again = gadrin.Alignment(woodmouse.names,
                                 [bytes(row).decode().lower() for row in woodmouse.codes])
        assert np.array_equal(again.codes, woodmouse.codes)
        assert np.array_equal(gadrin.Alignment(woodmouse.names, woodmouse.codes).codes,
                              woodmouse.codes)

    def test_translation_of_characters(self):
        a = gadrin.Alignment(["a", "b"], ["acgun-.R", "ACGT?NNN"])
        assert [bytes(r).decode() for r in a.codes] == ["ACGT?--?", "ACGT????"]

    def test_biopython_style_records(self, woodmouse):
        # A MultipleSeqAlignment converts in one line:
        #   gadrin.Alignment([r.id for r in msa], [str(r.seq) for r in msa])
        # here with plain records of the same attributes.
        class Record:
            def __init__(self, id, seq):
                self.id, self.seq = id, seq
        msa = [Record(n, bytes(r).decode()) for n, r in zip(woodmouse.names, woodmouse.codes)]
        a = gadrin.Alignment([r.id for r in msa], [str(r.seq) for r in msa])
        assert a.names == woodmouse.names and np.array_equal(a.codes, woodmouse.codes)

    def test_names_of_any_bytes_round_trip(self):
        names = ["caf\u00e9", "x\udcff", "plain", "other"]
        a = gadrin.Alignment(names, ["ACGT"] * 4)
        assert a.names == names

    @pytest.mark.parametrize("names, sequences, message", [
        (["a", "b"], ["ACGT"], "2 names for 1 sequences"),
        ([], [], "no sequences"),
        (["a", "b"], ["ACGT", "AC!T"], "invalid character '!' in sequence 'b' at site 3"),
        (["a\nb"], ["ACGT"], "sequence 1: a name holds a line break"),
    ])
    def test_refused_sequences(self, names, sequences, message):
        with pytest.raises(gadrin.Error) as caught:
            gadrin.Alignment(names, sequences)
        assert message in str(caught.value)

    @pytest.mark.parametrize("names, sequences", [
        ("ab", ["A", "C"]), (["a"], "ACGT"), ([1], ["A"]), (["a"], [1]),
        (["a"], np.zeros((1, 4), dtype=np.int64)), (["a"], np.zeros(4, dtype=np.uint8)),
    ])
    def test_wrong_types(self, names, sequences):
        with pytest.raises(TypeError):
            gadrin.Alignment(names, sequences)

    def test_unknown_format(self):
        with pytest.raises(gadrin.Error, match=r"invalid option format=fastq"):
            gadrin.read_alignment(DATA / "woodmouse.fasta", format="fastq")


# Inputs the program refuses: the same message from Python as on its
# standard error. Each: files to write, the program's arguments, and the
# Python call.
REFUSED = {
    "an empty sequence file": (
        {"e.fa": ""}, ["e.fa", "--popmap=map.tsv"],
        lambda: gadrin.read_alignment("e.fa")),
    "a character the reader refuses": (
        {"bad.fa": ">a\nACGT\n>b\nAC!T\n"}, ["bad.fa", "--popmap=map.tsv"],
        lambda: gadrin.read_alignment("bad.fa")),
    "sequences of unequal lengths": (
        {"short.fa": ">a\nACGT\n>b\nACG\n"}, ["short.fa", "--popmap=map.tsv"],
        lambda: gadrin.read_alignment("short.fa")),
    "a map naming a sequence the alignment lacks": (
        {"m.tsv": "No305 x\nNo999 y\n"}, ["woodmouse.fasta", "--popmap=m.tsv"],
        lambda: gadrin.read_popmap("m.tsv", gadrin.read_alignment("woodmouse.fasta"))),
    "a population of one sequence": (
        {"m.tsv": "No305 x\nNo304 x\nNo306 y\n"}, ["woodmouse.fasta", "--popmap=m.tsv"],
        lambda: gadrin.read_popmap("m.tsv", gadrin.read_alignment("woodmouse.fasta"))),
    "a map of one population": (
        {"m.tsv": "No305 x\nNo304 x\n"}, ["woodmouse.fasta", "--popmap=m.tsv"],
        lambda: gadrin.read_popmap("m.tsv", gadrin.read_alignment("woodmouse.fasta"))),
    "a sequence listed twice": (
        {"m.tsv": "No305 x\nNo304 x\nNo305 y\n"}, ["woodmouse.fasta", "--popmap=m.tsv"],
        lambda: gadrin.read_popmap("m.tsv", gadrin.read_alignment("woodmouse.fasta"))),
    "a population file past the sequences": (
        {"p.pop": "2 populations\n1 A 1 7\n2 B 8 16\n"}, ["woodmouse.seq", "-pp.pop"],
        lambda: gadrin.read_population_file("p.pop", gadrin.read_alignment("woodmouse.seq"))),
}


@pytest.mark.parametrize("case", list(REFUSED))
def test_the_programs_message(case, tmp_path, monkeypatch):
    files, args, call = REFUSED[case]
    for name in ("woodmouse.fasta", "woodmouse.seq"):
        (tmp_path / name).symlink_to(DATA / name)
    (tmp_path / "map.tsv").write_text("a x\nb x\n")
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    status, stdout, stderr = run_program(args, tmp_path)
    assert status == 1
    # The classic population file's messages go to standard output.
    message = (stderr or stdout).decode().rstrip("\n")
    assert message
    monkeypatch.chdir(tmp_path)
    with pytest.raises(gadrin.Error) as caught:
        call()
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == message


@pytest.mark.parametrize("path, message", [
    ("/nonexistent/x.fasta", "/nonexistent/x.fasta: cannot open: No such file or directory"),
    ("/", "/: is a folder, not a file"),
])
def test_unreadable_paths(path, message):
    with pytest.raises(gadrin.Error) as caught:
        gadrin.read_alignment(path)
    assert str(caught.value) == message


class TestPopulations:
    def test_read_popmap(self, woodmouse_map):
        assert woodmouse_map.names == ["No11xxS", "No09xxS", "No30x", "No12xxS"]
        assert woodmouse_map.sizes == [3, 6, 3, 3] and len(woodmouse_map) == 4
        assert woodmouse_map.warnings == []

    def test_members_by_name_or_number(self, woodmouse, woodmouse_map):
        by_name = woodmouse_map.members("No30x")
        assert by_name == woodmouse_map.members(2)
        assert [woodmouse.names[i] for i in by_name] == ["No305", "No304", "No306"]
        with pytest.raises(gadrin.Error, match="no population named 'x'"):
            woodmouse_map.members("x")
        with pytest.raises(gadrin.Error, match=r"population 4 out of range \(0 to 3\)"):
            woodmouse_map.members(4)

    def test_a_dict_is_a_map(self, woodmouse, woodmouse_map):
        entries = dict(popmap_entries(DATA / "woodmouse_popmap.tsv"))
        from_dict = gadrin.Populations(woodmouse, entries)
        assert from_dict.names == woodmouse_map.names and from_dict.sizes == woodmouse_map.sizes
        for p in range(len(from_dict)):
            assert from_dict.members(p) == woodmouse_map.members(p)

    def test_labels_number_populations_in_order_of_appearance(self, woodmouse):
        entries = dict(popmap_entries(DATA / "woodmouse_popmap.tsv"))
        labels = [entries[n] for n in woodmouse.names]
        populations = gadrin.Populations(woodmouse, labels)
        assert populations.names == list(dict.fromkeys(labels))
        assert populations.names[0] == entries[woodmouse.names[0]]
        for p, name in enumerate(populations.names):
            assert populations.members(p) == [i for i, x in enumerate(labels) if x == name]

    def test_a_dict_leaving_sequences_out_warns_as_a_map_does(self, woodmouse, tmp_path):
        entries = popmap_entries(DATA / "woodmouse_popmap.tsv")[:-2]
        (tmp_path / "m.tsv").write_text("".join(f"{s}\t{p}\n" for s, p in entries))
        from_file = gadrin.read_popmap(tmp_path / "m.tsv", woodmouse)
        from_dict = gadrin.Populations(woodmouse, dict(entries))
        assert sum(from_dict.sizes) == 13
        assert from_file.warnings == [w.replace("<map>", str(tmp_path / "m.tsv"))
                                      for w in from_dict.warnings]
        assert from_dict.warnings[0].startswith("warning: 2 sequences of the alignment are not")

    def test_a_series_by_name_is_a_dict_and_by_position_labels(self, woodmouse):
        entries = dict(popmap_entries(DATA / "woodmouse_popmap.tsv"))
        by_name = pd.Series(entries)
        assert by_name.index[0] != woodmouse.names[0]
        from_series = gadrin.Populations(woodmouse, by_name)
        from_dict = gadrin.Populations(woodmouse, entries)
        assert from_series.names == from_dict.names
        assert [from_series.members(p) for p in range(4)] == [from_dict.members(p) for p in range(4)]
        labels = [entries[n] for n in woodmouse.names]
        by_position = gadrin.Populations(woodmouse, pd.Series(labels))
        assert by_position.names == gadrin.Populations(woodmouse, labels).names

    def test_names_that_are_not_utf8_in_messages(self):
        alignment = gadrin.Alignment(["a\udcff", "b", "c", "d"], ["ACGT", "ACGA", "ACTT", "ACTA"])
        with pytest.raises(gadrin.Error) as caught:
            gadrin.Populations(alignment, {"a\udcff": "x", "b": "x", "c": "y", "e\udcfe": "y"})
        assert str(caught.value) == "<map>:4: sequence 'e\\xfe' is not in the alignment"
        populations = gadrin.Populations(alignment, {"a\udcff": "p\udcfa", "b": "p\udcfa",
                                                     "c": "y", "d": "y"})
        assert populations.names == ["p\udcfa", "y"]
        result = gadrin.analyse(alignment, populations, method="p")
        assert list(result.populations.population) == ["p\udcfa", "y"]
        assert list(result.distance_matrix().index) == ["a\udcff", "b", "c", "d"]

    @pytest.mark.parametrize("labels, message", [
        ({"No305": "x", "nobody": "y"}, "<map>:2: sequence 'nobody' is not in the alignment"),
        ({"No305": "x", "No304": ""}, "<map>:2: sequence 'No304': an empty population name"),
        ({"No305": "x", "No304": "x", "No306": "y"},
         "<map>: population 'y' has 1 sequence; at least two are needed"),
        (["a"] * 14, "14 labels for 15 sequences"),
        (["a"] * 15, "labels: the map names 1 population; at least two are needed"),
        (["a"] * 14 + [""], "sequence 15: an empty population label"),
    ])
    def test_refused_populations(self, woodmouse, labels, message):
        with pytest.raises(gadrin.Error) as caught:
            gadrin.Populations(woodmouse, labels)
        assert str(caught.value) == message

    @pytest.mark.parametrize("alignment, labels", [
        ("not an alignment", ["a"] * 15), (None, {}),
        ("woodmouse", "abc"), ("woodmouse", 7), ("woodmouse", [1] * 15),
        ("woodmouse", {"No305": 1}), ("woodmouse", {1: "x"}),
    ])
    def test_wrong_types(self, woodmouse, alignment, labels):
        with pytest.raises(TypeError):
            gadrin.Populations(woodmouse if alignment == "woodmouse" else alignment, labels)

    def test_populations_keep_their_alignment_alive(self, data):
        populations = gadrin.read_popmap(data / "woodmouse_popmap.tsv",
                                         gadrin.read_alignment(data / "woodmouse.fasta"))
        import gc
        gc.collect()
        result = gadrin.analyse(populations.alignment, populations, method="k2p")
        assert len(result.populations) == 4
