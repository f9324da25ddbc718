"""The walk-through of docs/python.md runs as written, from the repository's
top folder, and prints what the page shows."""

import contextlib
import io
import re
import sys
import types

import pytest

from conftest import ROOT

PAGE = ROOT / "docs" / "python.md"


def blocks():
    """The page's python blocks, each with the text block that follows it
    (None when another paragraph comes first)."""
    found = []
    parts = re.split(r"^```(\w*)\n(.*?)^```\n", PAGE.read_text(), flags=re.S | re.M)
    # parts: text, kind, body, text, kind, body, ..., text
    for k in range(1, len(parts) - 1, 3):
        kind, body, after = parts[k], parts[k + 1], parts[k + 2]
        if kind == "python":
            shown = None
            if after.strip() == "" and k + 3 < len(parts) and parts[k + 3] == "text":
                shown = parts[k + 4]
            found.append((body, shown))
    return found


def biopython_stand_in(monkeypatch):
    """AlignIO.read for FASTA files, as records with .id and .seq, where
    Biopython is missing."""
    try:
        import Bio.AlignIO  # noqa: F401
        return
    except ImportError:
        pass

    class Record:
        def __init__(self, id, seq):
            self.id, self.seq = id, seq

    def read(path, fmt):
        assert fmt == "fasta"
        records = []
        for chunk in open(path).read().split(">")[1:]:
            head, _, body = chunk.partition("\n")
            records.append(Record(head.split()[0], body.replace("\n", "")))
        return records

    bio = types.ModuleType("Bio")
    align_io = types.ModuleType("Bio.AlignIO")
    align_io.read = read
    bio.AlignIO = align_io
    monkeypatch.setitem(sys.modules, "Bio", bio)
    monkeypatch.setitem(sys.modules, "Bio.AlignIO", align_io)


def test_the_walk_through_prints_what_the_page_shows(monkeypatch):
    monkeypatch.chdir(ROOT)
    biopython_stand_in(monkeypatch)
    found = blocks()
    assert len(found) >= 8
    namespace = {}
    for body, shown in found:
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(body, str(PAGE), "exec"), namespace)
        if shown is not None:
            assert out.getvalue() == shown, body
        else:
            assert out.getvalue() == "", body
