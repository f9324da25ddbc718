"""gadrin: molecular population genetics on alignments held in memory.

Pairwise distances between aligned sequences (17 methods), the diversity
within populations, dxy and da between them and in the whole sample, a
neighbour-joining tree of the populations, bootstrap standard errors and
support, and the population statistics, with the numbers of the gadrin
command line to the last bit.

    >>> import gadrin
    >>> alignment = gadrin.read_alignment("woodmouse.fasta")
    >>> populations = gadrin.read_popmap("woodmouse_popmap.tsv", alignment)
    >>> result = gadrin.analyse(alignment, populations, method="k2p",
    ...                         deletion="pairwise", bootstrap=100, seed=7)
    >>> result.populations      # a pandas DataFrame
    >>> print(result.newick)

From an all-sites VCF or BCF file and a sample map, windows() gives the
statistics in windows along the genome (the tables of --windows-out) and
genome() the genome-wide Result.

Every failure of the analysis raises gadrin.Error (a ValueError) with the
program's message; an argument of the wrong type raises TypeError and one of
the wrong value gadrin.Error, before any work is done. Long calls run without
the GIL and stop with KeyboardInterrupt on Ctrl-C between bootstrap
replicates.
"""

import collections
import math
import numbers
import operator
import os
import re
import sys
import time
from collections.abc import Mapping

import numpy as np
import pandas as pd

from . import _gadrin
from ._gadrin import Error

__all__ = [
    "Alignment",
    "Error",
    "METHODS",
    "Method",
    "Populations",
    "Result",
    "Sites",
    "Whole",
    "analyse",
    "genome",
    "read_alignment",
    "read_popmap",
    "read_population_file",
    "windows",
]

__version__ = _gadrin.version()

Error.__module__ = __name__
Error.__doc__ = """A failure of gadrin: unreadable input, a bad value, an analysis that
cannot be done. str(error) is the message the command line prints for the
same failure (without its final line feed)."""

# The limits of the command line's options.
_INT_MAX = 2147483647
_MIN_SEED = -2147483647
_MAX_SEED = 2147428874
_MAX_THREADS = 256

Method = collections.namedtuple("Method", "number name description amino gamma")
Method.__doc__ = """A distance method: its number and name (as analyse() and --method take
them), its name in the report, whether it reads amino acids, and whether it
reads the gamma parameter."""

METHODS = tuple(Method(*m) for m in _gadrin.methods())

_FORMATS = ("classic", "fasta", "phylip", "nexus", "clustal")


def _text(raw):
    """Bytes of the library as str; bytes that are not UTF-8 become lone
    surrogates, which _bytes() turns back into the same bytes."""
    return raw.decode("utf-8", "surrogateescape")


def _bytes(value, what):
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    raise TypeError(f"{what} must be a str, not {type(value).__name__}")


def _path(path):
    return os.fsencode(os.fspath(path))


def _integer(value, name):
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def _in_range(value, name, low, high, expected):
    n = _integer(value, name)
    if not low <= n <= high:
        raise Error(f"invalid option {name}={n} ({expected})")
    return n


def _flag(value, name):
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    raise TypeError(f"{name} must be True or False, not {type(value).__name__}")


def _choice(value, name, choices):
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    if value.lower() not in choices:
        raise Error(f"invalid option {name}={value} ({', '.join(choices[:-1])} or {choices[-1]})")
    return value.lower()


def _method(method):
    """The number of a method given by name (any case) or number."""
    if isinstance(method, str):
        key = method.lower()
        for m in METHODS:
            if key == m.name:
                return m.number
        # Numbers as the command line reads them: one or two decimal digits.
        if re.fullmatch(r"[0-9]{1,2}", key) and int(key) < len(METHODS):
            return int(key)
    elif isinstance(method, (numbers.Integral, np.integer)) and not isinstance(method, (bool, np.bool_)):
        if 0 <= method < len(METHODS):
            return int(method)
    else:
        raise TypeError(f"method must be a str or an int, not {type(method).__name__}")
    raise Error(f"invalid method '{method}' (a method name or number 0 to {len(METHODS) - 1})")


def _codon_positions(positions):
    if positions is None:
        return [True, True, True]
    if isinstance(positions, (str, bytes)) or not hasattr(positions, "__iter__"):
        raise TypeError("codon_positions must be None or a sequence of the positions 1, 2 and 3, "
                        f"not {type(positions).__name__}")
    chosen = [_integer(p, "a codon position") for p in positions]
    if not chosen or any(p not in (1, 2, 3) for p in chosen) or len(set(chosen)) != len(chosen):
        raise Error(f"invalid option codon_positions={tuple(chosen)} "
                    "(positions 1, 2 and 3, each at most once)")
    return [p in chosen for p in (1, 2, 3)]


class Alignment:
    """Aligned sequences and their names.

    Alignment(names, sequences, amino=False) makes one from memory: one name
    (str) per sequence, and the sequences as strings of the characters a FASTA
    file would hold, all of one length (the same rules apply: lower case reads
    as upper case, '-' and '.' are gaps; for nucleotides U reads as T and N, ?
    and the IUPAC codes are missing data; for amino acids, with amino=True, X ?
    B Z J U O are missing and * is a stop). A Biopython MultipleSeqAlignment
    converts in one line:

        gadrin.Alignment([r.id for r in msa], [str(r.seq) for r in msa])

    sequences may also be a two-dimensional numpy array of uint8 character
    codes, one row per sequence, such as another alignment's .codes.

    read_alignment() reads one from a file. An Alignment is immutable.

    Attributes:
        names: the sequence names (a list of str).
        n_sequences, n_sites: its numbers of sequences and of sites.
        amino: whether it was read for the amino-acid methods.
        codes: the characters as gadrin holds them after reading, as a
            read-only numpy array of uint8 (ASCII codes), of shape
            (n_sequences, n_sites): upper case, U as T and every unknown as
            '?' for nucleotides, '-' for a gap. Files in the classic format
            keep their characters as written, '.' (the first sequence's
            character) included. bytes(alignment.codes[i]).decode() is
            sequence i.
    """

    __slots__ = ("_core", "_names", "_codes")

    def __init__(self, names, sequences, amino=False):
        if isinstance(names, (str, bytes)):
            raise TypeError("names must be a sequence of str, not a single string")
        raw_names = [_bytes(n, "a sequence name") for n in names]
        if isinstance(sequences, np.ndarray):
            if sequences.ndim != 2 or sequences.dtype != np.uint8:
                raise TypeError("an array of sequences must be two-dimensional, of uint8 codes")
            raw_sequences = [row.tobytes() for row in sequences]
        elif isinstance(sequences, (str, bytes)):
            raise TypeError("sequences must be a sequence of str, not a single string")
        else:
            raw_sequences = []
            for s in sequences:
                if isinstance(s, str):
                    raw_sequences.append(s.encode("utf-8", "surrogateescape"))
                elif isinstance(s, (bytes, bytearray)):
                    raw_sequences.append(bytes(s))
                else:
                    raise TypeError(f"a sequence must be a str, not {type(s).__name__}")
        amino = _flag(amino, "amino")
        self._set(_gadrin.alignment_from_sequences(raw_names, raw_sequences, amino))

    @classmethod
    def _wrap(cls, core):
        alignment = cls.__new__(cls)
        alignment._set(core)
        return alignment

    def _set(self, core):
        self._core = core
        self._names = tuple(_text(n) for n in core.names())
        self._codes = None

    @property
    def names(self):
        """The sequence names, in the alignment's order (a list of str)."""
        return list(self._names)

    @property
    def n_sequences(self):
        """The number of sequences."""
        return self._core.n_sequences

    @property
    def n_sites(self):
        """The number of sites (columns)."""
        return self._core.n_sites

    @property
    def amino(self):
        """Whether the letters were read as amino acids."""
        return self._core.amino

    @property
    def codes(self):
        """The characters, a read-only uint8 array of shape (n_sequences, n_sites)."""
        if self._codes is None:
            codes = np.frombuffer(self._core.codes(), dtype=np.uint8)
            self._codes = codes.reshape(self.n_sequences, self.n_sites)
        return self._codes

    def __len__(self):
        return self.n_sequences

    def __repr__(self):
        kind = "amino-acid" if self.amino else "nucleotide"
        return f"<gadrin.Alignment of {self.n_sequences} {kind} sequences, {self.n_sites} sites>"


def read_alignment(path, format=None, amino=False):
    """Read an alignment from a file.

    Args:
        path: the file (str or path-like); gzip-compressed or not; "-" reads
            standard input.
        format: "classic", "fasta", "phylip", "nexus" or "clustal" (any
            case), or None to tell the format from the content, as the
            command line does.
        amino: read the letters as amino acids, for the amino-acid methods
            (amino-poisson, amino-p, amino-gamma).

    Returns:
        An Alignment.

    Raises:
        gadrin.Error: with the command line's message, for a file that
            cannot be read or is malformed.
    """
    raw = _path(path)
    if format is not None:
        format = _choice(format, "format", _FORMATS)
    amino = _flag(amino, "amino")
    return Alignment._wrap(_gadrin.read_alignment(raw, format, amino))


class Populations:
    """The populations of an alignment's sequences.

    Populations(alignment, labels) makes them from memory, with labels either

    - one population name (str) per sequence, in the alignment's order: the
      populations are numbered in the order their names first appear; or
    - a dict from sequence name to population name, as a sample map holds
      them: the populations are numbered in the dict's order, sequences it
      does not list are left out (see .warnings), and a name that is not in
      the alignment is an error. A pandas Series indexed by sequence name
      counts as a dict (one with the default index 0, 1, ... as labels).

    Within a population the sequences keep the alignment's order. Every
    population needs two sequences or more, and there must be two
    populations or more. read_popmap() and read_population_file() read
    them from files.

    Attributes:
        alignment: the Alignment they belong to.
        names: the population names, in their order (a list of str).
        sizes: the number of sequences of each (a list of int).
        warnings: the warnings of the reading (sequences a map left out).
    """

    __slots__ = ("_core", "_alignment")

    def __init__(self, alignment, labels):
        if not isinstance(alignment, Alignment):
            raise TypeError(f"alignment must be a gadrin.Alignment, not {type(alignment).__name__}")
        if isinstance(labels, pd.Series) and not isinstance(labels.index, pd.RangeIndex):
            labels = labels.to_dict()
        if isinstance(labels, Mapping):
            names = [_bytes(n, "a sequence name") for n in labels.keys()]
            populations = [_bytes(p, "a population name") for p in labels.values()]
            core = _gadrin.populations_from_map(alignment._core, names, populations)
        elif isinstance(labels, (str, bytes)) or not hasattr(labels, "__iter__"):
            raise TypeError("labels must be a sequence of population names or a dict from "
                            f"sequence name to population name, not {type(labels).__name__}")
        else:
            raw = [_bytes(label, "a population label") for label in labels]
            core = _gadrin.populations_from_labels(alignment._core, raw)
        self._core = core
        self._alignment = alignment

    @classmethod
    def _wrap(cls, core, alignment):
        populations = cls.__new__(cls)
        populations._core = core
        populations._alignment = alignment
        return populations

    @property
    def alignment(self):
        """The Alignment these populations were made for."""
        return self._alignment

    @property
    def names(self):
        """The population names, in their order."""
        return [_text(n) for n in self._core.names()]

    @property
    def sizes(self):
        """The number of sequences of each population."""
        return list(self._core.sizes())

    @property
    def warnings(self):
        """The warnings of the reading, one str per line."""
        return [_text(w) for w in self._core.warnings()]

    def members(self, population):
        """The sequences of a population (given by name or by 0-based number),
        as 0-based indices into the alignment."""
        if isinstance(population, str):
            names = self.names
            if population not in names:
                raise Error(f"no population named '{population}'")
            population = names.index(population)
        p = _integer(population, "population")
        if not 0 <= p < len(self):
            raise Error(f"population {p} out of range (0 to {len(self) - 1})")
        return list(self._core.members(p))

    def __len__(self):
        return self._core.size

    def __repr__(self):
        groups = ", ".join(f"{n} ({s})" for n, s in zip(self.names, self.sizes))
        return f"<gadrin.Populations: {groups}>"


def read_popmap(path, alignment):
    """Read the populations of an alignment from a sample map.

    The map has one line per sample: its sequence name and its population's
    name, separated by tabs or blanks; '#' starts a comment. Populations are
    numbered in the order they first appear; sequences the map does not list
    are left out, with a warning in .warnings (the command line's
    --popmap).

    Args:
        path: the map file (str or path-like), gzip-compressed or not.
        alignment: the Alignment whose sequences it names.

    Returns:
        Populations.
    """
    if not isinstance(alignment, Alignment):
        raise TypeError(f"alignment must be a gadrin.Alignment, not {type(alignment).__name__}")
    return Populations._wrap(_gadrin.read_popmap(_path(path), alignment._core), alignment)


def read_population_file(path, alignment):
    """Read the populations of an alignment from a classic population file.

    The file says "N populations", then per population its number, name and
    the numbers of its first and last sequence, counted from 1 (the command
    line's -p).

    Returns:
        Populations.
    """
    if not isinstance(alignment, Alignment):
        raise TypeError(f"alignment must be a gadrin.Alignment, not {type(alignment).__name__}")
    return Populations._wrap(_gadrin.read_population_file(_path(path), alignment._core), alignment)


Whole = collections.namedtuple("Whole", "diversity se sites")
Whole.__doc__ = """The whole sample: its diversity, the standard error (NaN without
replicates), and the mean number of sites compared over its pairs."""

Sites = collections.namedtuple("Sites", "min max mean nsite")
Sites.__doc__ = """Sites compared per pair of sequences: the fewest, the most and the mean
(all equal under complete deletion), and the sites of the alignment."""


class Result:
    """The results of analyse() and genome().

    Attributes:
        populations: a pandas DataFrame, one row per population: population
            (its name), size, diversity (the mean distance within it), se
            (its bootstrap standard error), sites (the mean number of sites
            compared over its pairs of sequences).
        pairs: a DataFrame, one row per pair of populations in the report's
            order (1-2, 1-3, ..., 2-3, ...): population1, population2, dxy,
            dxy_se, da, da_se, sites.
        whole: the whole sample, a Whole(diversity, se, sites).
        sites: the sites compared per pair, a Sites(min, max, mean, nsite).
        newick: the neighbour-joining tree of the populations in Newick, with
            the bootstrap support of its internal branches in percent (None
            below three populations).
        statistics: a DataFrame of the population statistics, the rows of
            the command line's --stats file: scope, population, population2,
            statistic, value, se, p_value (None or NaN where the file has an
            empty cell or NA); empty unless stats=True.
        method: the method's name as the report gives it.
        replicates: the bootstrap replicates.
        redrawn: replicates drawn again because a distance could not be
            computed (the report's ninap).
        seed: the seed used.
        warnings: the populations' warnings.

    Standard errors are NaN without replicates. Every number is the double
    the command line writes with %.17g.
    """

    __slots__ = ("populations", "pairs", "whole", "sites", "newick", "statistics", "method",
                 "replicates", "redrawn", "seed", "warnings", "_matrix_call", "_matrix")

    def __init__(self, raw, seed, warnings, matrix_call):
        self.method = raw["method"]
        self.populations = pd.DataFrame(
            [(_text(n), size, d, se, sites) for n, size, d, se, sites in raw["populations"]],
            columns=["population", "size", "diversity", "se", "sites"])
        self.pairs = pd.DataFrame(
            [(_text(a), _text(b), dxy, dxy_se, da, da_se, sites)
             for a, b, dxy, dxy_se, da, da_se, sites in raw["pairs"]],
            columns=["population1", "population2", "dxy", "dxy_se", "da", "da_se", "sites"])
        sites = Sites(*raw["sites"])
        self.whole = Whole(*raw["whole"], sites.mean)
        self.sites = sites
        self.newick = _text(raw["newick"]) or None
        nan = float("nan")
        self.statistics = pd.DataFrame(
            [(scope, _text(p) or None, _text(q) or None, statistic, value,
              nan if se is None else se, nan if p_value is None else p_value)
             for scope, p, q, statistic, value, se, p_value in raw["statistics"]],
            columns=["scope", "population", "population2", "statistic", "value", "se", "p_value"])
        self.statistics = self.statistics.astype({"value": float, "se": float, "p_value": float})
        self.replicates = raw["replicates"]
        self.redrawn = raw["redrawn"]
        self.seed = seed
        self.warnings = warnings
        self._matrix_call = matrix_call
        self._matrix = None

    def distance_matrix(self):
        """The observed distance of every pair of sequences, as a square pandas
        DataFrame whose index and columns are the sequence names, in the order
        analysed (grouped by population; sequences left out by a map are
        absent). NaN marks a pair whose distance is inapplicable. Computed on
        the first call (the observed distances once more, without the
        bootstrap), then kept."""
        if self._matrix is None:
            raw = self._matrix_call()
            names = [_text(n) for n in raw["sequence_names"]]
            values = np.frombuffer(raw["distance_matrix"], dtype=np.float64)
            values = values.reshape(len(names), len(names)).copy()
            self._matrix = pd.DataFrame(values, index=names, columns=names)
        return self._matrix.copy()

    def __repr__(self):
        return (f"<gadrin.Result: {self.method}, {len(self.populations)} populations, "
                f"{self.replicates} replicates, seed {self.seed}>")


def _progress_line(stream):
    """A progress display on `stream`: one line, rewritten in place."""
    def show(done, total):
        stream.write(f"\rbootstrap: {done}/{total} replicates")
        if done == total:
            stream.write("\n")
        stream.flush()
    return show


def analyse(alignment, populations, method="k2p", deletion="complete", bootstrap=0, seed=None,
            threads=1, gamma=1.0, codon_positions=None, tree_from="da", keep_negative=False,
            stats=False, permutations=1000, progress=False):
    """Analyse an alignment's populations: distances, diversity within and
    between populations, the tree, the bootstrap and, on request, the
    population statistics.

    The same numbers, bit for bit, as the command line
    `gadrin ALIGNMENT --popmap=MAP --method=METHOD --deletion=DELETION
    -bBOOTSTRAP -sSEED ...` writes in its --table, --newick and --stats files.

    Args:
        alignment: an Alignment.
        populations: Populations of that alignment.
        method: the distance method, by name in any case or by number:
            jc (0), k2p (1), tajima-nei (2), tamura (3), k2p-gamma (4),
            amino-poisson (5), amino-p (6), amino-gamma (7), tn93 (8),
            tn93-gamma (9), p (10), p-gap (11), tv-p (12), tv-k2p (13),
            tv-k2p-gamma (14), tv-hasegawa (15), tv-hasegawa-gamma (16).
            The amino-acid methods need an alignment read with amino=True.
            gadrin.METHODS lists them.
        deletion: "complete" (compare the sites where every sequence has
            data) or "pairwise" (each pair on the sites where both have data).
        bootstrap: the number of bootstrap replicates (0: no standard errors,
            no support).
        seed: the seed of the bootstrap and the permutations, an integer
            from -2147483647 to 2147428874; None takes the clock's seconds
            modulo 3000, as the command line does (Result.seed tells which).
        threads: 1 to 256; the results are the same for any number.
        gamma: the shape parameter of the gamma methods, a positive number.
            The command line reads --gamma in single precision: pass
            float(numpy.float32(x)) to reproduce its numbers for an x that
            is not a float32.
        codon_positions: None for every site, or the codon positions to keep,
            such as (1, 2).
        tree_from: "da" or "dxy", the distance the tree is built from.
        keep_negative: keep negative distances in the tree's input (else they
            enter it as 0).
        stats: compute the population statistics (Result.statistics).
        permutations: permutations of the statistics' tests (0: none).
        progress: False; True for a progress line on sys.stderr; or a
            callable progress(done, total), called with the replicates done
            at most every 50 ms and after the last one (an exception it raises
            stops the analysis and reaches the caller).

    Returns:
        A Result.

    Raises:
        TypeError: an argument of the wrong type, before any work.
        gadrin.Error: a value out of range, before any work; or a failure of
            the analysis, with the command line's message.
        KeyboardInterrupt: on Ctrl-C, which is honoured between bootstrap
            replicates, within one replicate and 50 ms (what comes before
            the bootstrap, the observed distances, and after it, the
            statistics, runs to its end first); every thread of the
            analysis has stopped when it is raised.
    """
    if not isinstance(alignment, Alignment):
        raise TypeError(f"alignment must be a gadrin.Alignment, not {type(alignment).__name__}")
    if not isinstance(populations, Populations):
        raise TypeError(
            f"populations must be gadrin.Populations, not {type(populations).__name__}")
    number = _method(method)
    pairwise = _choice(deletion, "deletion", ("complete", "pairwise")) == "pairwise"
    replicates = _in_range(bootstrap, "bootstrap", 0, _INT_MAX, "a number of replicates, 0 or more")
    if seed is None:
        seed = int(time.time()) % 3000
    seed = _in_range(seed, "seed", _MIN_SEED, _MAX_SEED,
                     f"an integer from {_MIN_SEED} to {_MAX_SEED}")
    threads = _in_range(threads, "threads", 1, _MAX_THREADS,
                        f"a number of threads from 1 to {_MAX_THREADS}")
    if isinstance(gamma, (bool, np.bool_)) or not isinstance(gamma, numbers.Real):
        raise TypeError(f"gamma must be a number, not {type(gamma).__name__}")
    gamma = float(gamma)
    if not (math.isfinite(gamma) and gamma > 0):
        raise Error(f"invalid option gamma={gamma} (a positive number)")
    codons = _codon_positions(codon_positions)
    from_dxy = _choice(tree_from, "tree_from", ("da", "dxy")) == "dxy"
    keep_negative = _flag(keep_negative, "keep_negative")
    stats = _flag(stats, "stats")
    permutations = _in_range(permutations, "permutations", 0, _INT_MAX,
                             "a number of permutations, 0 or more")
    if progress is None or progress is False:
        callback = None
    elif progress is True:
        callback = _progress_line(sys.stderr)
    elif callable(progress):
        callback = progress
    else:
        raise TypeError(f"progress must be True, False or a callable, not {type(progress).__name__}")
    if populations.alignment is not alignment:
        raise Error("the populations were made for another alignment")
    m = METHODS[number]
    if alignment._core.letters_read and m.amino != alignment.amino:
        kind = "amino-acid" if alignment.amino else "nucleotide"
        reads = "amino acids" if m.amino else "nucleotides"
        raise Error(f"the alignment was read for {kind} methods and method {m.name} reads {reads}: "
                    f"read it with amino={m.amino}")

    def call(replicates, statistics, matrix, callback):
        return _gadrin.analyse(alignment._core, populations._core, str(number), gamma, codons,
                               pairwise, replicates, seed, threads, from_dxy, keep_negative,
                               statistics, permutations, matrix, callback)

    raw = call(replicates, stats, False, callback)
    return Result(raw, seed, populations.warnings, lambda: call(0, False, True, None))


_WINDOW_STATS = ("pi", "dxy", "da", "fst", "watterson_theta", "tajima_d")


def _bases(value, name):
    return _in_range(value, name, 1, 2**63 - 1, "a number of bases, 1 or more")


def _regions(regions):
    if regions is None:
        return []
    if isinstance(regions, str):
        regions = [regions]
    elif isinstance(regions, bytes) or not hasattr(regions, "__iter__"):
        raise TypeError("regions must be None, a str or a sequence of str, "
                        f"not {type(regions).__name__}")
    chosen = [_bytes(r, "a region") for r in regions]
    for r in chosen:
        if not r:
            raise Error("invalid option regions: an empty region (CHR or CHR:START-END)")
    return chosen


def _window_stats(stats):
    if isinstance(stats, str):
        stats = [stats]
    elif isinstance(stats, bytes) or not hasattr(stats, "__iter__"):
        raise TypeError(f"stats must be a str or a sequence of str, not {type(stats).__name__}")
    chosen = []
    for name in stats:
        if not isinstance(name, str):
            raise TypeError(f"a statistic must be a str, not {type(name).__name__}")
        if name not in _WINDOW_STATS:
            raise Error(f"invalid option stats: {name} ({', '.join(_WINDOW_STATS)})")
        if name not in chosen:
            chosen.append(name)
    if not chosen:
        raise Error(f"invalid option stats: no statistic ({', '.join(_WINDOW_STATS)})")
    return chosen


def _frame(columns, warnings):
    """A window table of the core as a DataFrame: text as str, counts as
    int64, reals as float64 with NaN for NA."""
    data = {}
    for name, kind, values in columns:
        if kind == "text":
            data[name] = pd.Series([_text(v) for v in values], dtype=object)
        elif kind == "integer":
            data[name] = np.frombuffer(values, dtype=np.int64).copy()
        else:
            data[name] = np.frombuffer(values, dtype=np.float64).copy()
    frame = pd.DataFrame(data, columns=[c[0] for c in columns])
    frame.attrs["warnings"] = list(warnings)
    return frame


def windows(vcf, popmap, window=10000, step=None, regions=None, stats=("pi", "dxy", "fst"),
            fst="wc", multiallelic=False, threads=1):
    """Diversity, divergence, differentiation and neutrality statistics in
    windows along a genome, from an all-sites VCF or BCF file.

    The same rows and values, bit for bit, as the files of the command line
    `gadrin VCF --popmap=POPMAP --windows-out=PREFIX --window=WINDOW
    --step=STEP --region=... --window-stats=STATS --fst=FST` (see
    docs/genome.md for the estimators and the counting rules).

    Args:
        vcf: the VCF (plain, gzip or bgzip) or BCF file, str or path-like.
        popmap: the sample map, sample<TAB>population per line.
        window: the window size in bases; windows 1..window,
            window+1..2*window, ... on every chromosome.
        step: a window every step bases (None: step = window).
        regions: None for the whole file, or a region "CHR" or
            "CHR:START-END" (1-based, inclusive), or a list of them, read
            through the file's index.
        stats: the tables wanted, among "pi", "dxy", "da", "fst",
            "watterson_theta" and "tajima_d" (a str for one).
        fst: "wc" (Weir and Cockerham 1984) or "hudson".
        multiallelic: use multiallelic SNPs too.
        threads: decompression threads, 1 to 256; the results are the same.

    Returns:
        A dict from statistic to a pandas DataFrame with the columns of its
        window file (PREFIX_pi.txt: pop, chromosome, window_pos_1,
        window_pos_2, avg_pi, no_sites, count_diffs, count_comparisons,
        count_missing; ...), in the order pi, dxy, da, fst,
        watterson_theta, tajima_d. Counts are int64, statistics float64
        with NaN where the file has NA. Each frame's .attrs["warnings"]
        holds the warnings of the reading (samples left out, no invariant
        site).

    Raises:
        TypeError: an argument of the wrong type, before any work.
        gadrin.Error: a value out of range, before any work; or a failure
            of the reading, with the command line's message.
    """
    raw_vcf = _path(vcf)
    raw_popmap = _path(popmap)
    window = _bases(window, "window")
    step = 0 if step is None else _bases(step, "step")
    raw_regions = _regions(regions)
    chosen = _window_stats(stats)
    hudson = _choice(fst, "fst", ("wc", "hudson")) == "hudson"
    multiallelic = _flag(multiallelic, "multiallelic")
    threads = _in_range(threads, "threads", 1, _MAX_THREADS,
                        f"a number of threads from 1 to {_MAX_THREADS}")
    raw = _gadrin.windows(raw_vcf, raw_popmap, window, step, raw_regions, chosen, hudson,
                          multiallelic, threads)
    warnings = [_text(w).rstrip("\n") for w in raw["warnings"]]
    return {name: _frame(columns, warnings) for name, columns in raw["tables"]}


def genome(vcf, popmap, block=1000000, bootstrap=0, jackknife=False, seed=None, threads=1,
           fst="wc", tree_from="da", keep_negative=False, stats=True, regions=None,
           multiallelic=False):
    """The genome-wide analysis of an all-sites VCF or BCF file: each
    population's pi, each pair's dxy and da, the pooled sample's pi, the
    tree of the populations, standard errors and tree support from blocks of
    the genome, and the population statistics.

    The same numbers, bit for bit, as the command line `gadrin VCF
    --popmap=POPMAP --block=BLOCK -bBOOTSTRAP -sSEED ...` writes in its
    --table, --stats and --newick files.

    Args:
        vcf: the VCF (plain, gzip or bgzip) or BCF file, str or path-like.
        popmap: the sample map, sample<TAB>population per line.
        block: blocks of this many bases from position 1 of each
            chromosome, the units of the resampling.
        bootstrap: block bootstrap replicates (0: none).
        jackknife: the weighted delete-one-block jackknife instead of the
            bootstrap.
        seed: the bootstrap's seed, from -2147483647 to 2147428874; None
            takes the clock's seconds modulo 3000, as the command line does.
        threads: decompression threads, 1 to 256; the results are the same.
        fst: "wc" or "hudson", the estimator of the Fst rows.
        tree_from: "da" or "dxy", the distance the tree is built from.
        keep_negative: keep negative distances in the tree's input.
        stats: keep the population statistics (Result.statistics): n,
            sites, S, theta_W, pi, tajima_D per population and for the
            whole sample, Fst per pair.
        regions: None, a region "CHR[:START-END]" or a list of them.
        multiallelic: use multiallelic SNPs too.

    Returns:
        A Result, as analyse() returns; its sites are the sites used, and
        it has no distance_matrix() (a genome has no sequences).

    Raises:
        TypeError: an argument of the wrong type, before any work.
        gadrin.Error: a value out of range or jackknife with bootstrap,
            before any work; or a failure of the analysis (resampling with
            fewer than two blocks of data, ...), with the command line's
            message.
    """
    raw_vcf = _path(vcf)
    raw_popmap = _path(popmap)
    block = _bases(block, "block")
    replicates = _in_range(bootstrap, "bootstrap", 0, _INT_MAX, "a number of replicates, 0 or more")
    jackknife = _flag(jackknife, "jackknife")
    if jackknife and replicates > 0:
        raise Error(f"jackknife and bootstrap={replicates} both resample the blocks: give one")
    if seed is None:
        seed = int(time.time()) % 3000
    seed = _in_range(seed, "seed", _MIN_SEED, _MAX_SEED,
                     f"an integer from {_MIN_SEED} to {_MAX_SEED}")
    threads = _in_range(threads, "threads", 1, _MAX_THREADS,
                        f"a number of threads from 1 to {_MAX_THREADS}")
    hudson = _choice(fst, "fst", ("wc", "hudson")) == "hudson"
    from_dxy = _choice(tree_from, "tree_from", ("da", "dxy")) == "dxy"
    keep_negative = _flag(keep_negative, "keep_negative")
    stats = _flag(stats, "stats")
    raw_regions = _regions(regions)
    multiallelic = _flag(multiallelic, "multiallelic")
    raw = _gadrin.genome(raw_vcf, raw_popmap, raw_regions, hudson, multiallelic, threads, block,
                         replicates, seed, jackknife, from_dxy, keep_negative)
    if not stats:
        raw["statistics"] = []

    def no_matrix():
        raise Error("a genome has no sequence distances: distance_matrix() is for an alignment")

    return Result(raw, seed, [], no_matrix)
