"""The installed package: `cmake --install` puts it under
PREFIX/lib/pythonX.Y/site-packages, and a Python session that did not build
anything imports it from there and computes the command line's numbers."""

import csv
import json
import os
import shutil
import subprocess
import sys

import pytest

from conftest import BUILD, DATA, run_program

CHILD = """
import json, sys
import gadrin
alignment = gadrin.read_alignment(sys.argv[1])
populations = gadrin.read_popmap(sys.argv[2], alignment)
r = gadrin.analyse(alignment, populations, method="k2p", deletion="pairwise", bootstrap=100,
                   seed=7)
values = [[p.diversity, p.se, p.sites] for p in r.populations.itertuples()]
values += [[q.dxy, q.dxy_se, q.da, q.da_se, q.sites] for q in r.pairs.itertuples()]
values += [[r.whole.diversity, r.whole.se, r.whole.sites]]
print(json.dumps({"file": gadrin.__file__, "newick": r.newick,
                  "values": [[v.hex() for v in row] for row in values]}))
"""

COLUMNS = {
    "population": ["diversity", "diversity_se", "sites"],
    "pair": ["dxy", "dxy_se", "da", "da_se", "sites"],
    "whole": ["diversity", "diversity_se", "sites"],
}


def test_installed_package_reproduces_the_command_line(tmp_path):
    if shutil.which("cmake") is None or not (BUILD / "cmake_install.cmake").exists():
        pytest.skip("no CMake build to install")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                   capture_output=True)
    site = prefix / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / "site-packages"
    assert (site / "gadrin" / "__init__.py").exists()

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    env["PYTHONPATH"] = str(site)
    child = subprocess.run(
        [sys.executable, "-c", CHILD, str(DATA / "woodmouse.fasta"),
         str(DATA / "woodmouse_popmap.tsv")],
        cwd=elsewhere, env=env, capture_output=True, text=True)
    assert child.returncode == 0, child.stderr
    got = json.loads(child.stdout)
    assert got["file"].startswith(str(site))

    status, _, stderr = run_program(
        [DATA / "woodmouse.fasta", f"--popmap={DATA / 'woodmouse_popmap.tsv'}", "--method=k2p",
         "--deletion=pairwise", "-b100", "-s7", "--table=t.tsv", "--newick=t.nwk",
         "--output=report.txt"], tmp_path)
    assert status == 0, stderr
    with open(tmp_path / "t.tsv", newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
    expected = [[float(row[c]).hex() for c in COLUMNS[row["kind"]]] for row in rows]
    assert got["values"] == expected
    assert got["newick"] == (tmp_path / "t.nwk").read_text().rstrip("\n")
