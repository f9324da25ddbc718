"""Shared fixtures: the data of the golden cases, the built program, and runs
of the program whose files the tests read back.

ctest sets GADRIN_PROGRAM, GADRIN_DATA and GADRIN_BUILD_DIR; run by hand from
the repository, the defaults find build/gadrin and tests/e2e/data.
"""

import math
import os
import pathlib
import struct
import subprocess
import sys

import pytest

import gadrin

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = pathlib.Path(os.environ.get("GADRIN_DATA", ROOT / "tests" / "e2e" / "data"))
BUILD = pathlib.Path(os.environ.get("GADRIN_BUILD_DIR", ROOT / "build"))
PROGRAM = pathlib.Path(os.environ.get("GADRIN_PROGRAM", BUILD / "gadrin"))


def same_bits(a, b):
    """Whether two doubles are the same bits (any NaN equals any NaN: the
    program's files write them all as NaN or NA)."""
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return struct.pack("<d", float(a)) == struct.pack("<d", float(b))


def run_program(args, cwd):
    """Runs the built program; returns (status, stdout, stderr)."""
    if not PROGRAM.exists():
        pytest.skip(f"the program is not built ({PROGRAM})")
    done = subprocess.run([str(PROGRAM), *map(str, args)], cwd=cwd, capture_output=True)
    return done.returncode, done.stdout, done.stderr


@pytest.fixture(scope="session")
def data():
    return DATA


@pytest.fixture(scope="session")
def woodmouse():
    return gadrin.read_alignment(DATA / "woodmouse.fasta")


@pytest.fixture(scope="session")
def woodmouse_map(woodmouse):
    return gadrin.read_popmap(DATA / "woodmouse_popmap.tsv", woodmouse)


def popmap_entries(path):
    """The (sequence, population) lines of a sample map."""
    entries = []
    for line in pathlib.Path(path).read_text().splitlines():
        fields = line.split("#")[0].split()
        if fields:
            entries.append((fields[0], fields[1]))
    return entries


@pytest.fixture(scope="session")
def python_executable():
    return sys.executable
