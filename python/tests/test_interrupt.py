"""Long calls: Ctrl-C stops them with KeyboardInterrupt within a second and
leaves no thread running; they run without the GIL; an exception of the
progress callback stops them too."""

import os
import random
import signal
import subprocess
import sys
import threading
import time

import pytest

import gadrin

# An alignment of 60 sequences and 2000 sites in four populations, whose
# replicates take about a millisecond each.
SYNTHETIC = """
import random
import gadrin
rng = random.Random(1)
base = [rng.choice("ACGT") for _ in range(2000)]
sequences = ["".join(c if rng.random() > 0.03 else rng.choice("ACGT") for c in base)
             for _ in range(60)]
alignment = gadrin.Alignment([f"s{i}" for i in range(60)], sequences)
populations = gadrin.Populations(alignment, [f"p{i % 4}" for i in range(60)])
"""

CHILD = SYNTHETIC + """
import os, signal, sys, time
# Python's own handler, even when the parent left SIGINT ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)
running = []


def progress(done, total):
    if not running:
        running.append(done)
        print("running", flush=True)


try:
    gadrin.analyse(alignment, populations, bootstrap=10**8, seed=1, threads=int(sys.argv[1]),
                   stats=sys.argv[2] == "stats", progress=progress)
except KeyboardInterrupt:
    caught = time.monotonic()
    print("interrupted", len(os.listdir("/proc/self/task")), caught, flush=True)
    sys.exit(0)
print("finished", flush=True)
"""


def threads_running():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.parametrize("threads, stats", [(1, ""), (2, ""), (2, "stats")])
def test_ctrl_c_raises_keyboard_interrupt_within_a_second(threads, stats):
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(threads), stats],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # Into the bootstrap: the checks come between its replicates.
        assert child.stdout.readline() == "running\n"
        time.sleep(0.3)
        assert child.poll() is None
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
        waited = time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    word, threads_left, caught = out.split()
    assert (child.returncode, word) == (0, "interrupted"), err
    # Only the main thread is left: the analysis's threads have stopped.
    assert threads_left == "1"
    # The monotonic clock is the system's: the child's reading of it when
    # KeyboardInterrupt reached it, against the parent's when it signalled.
    latency = float(caught) - sent
    print(f"KeyboardInterrupt {latency:.3f} s after SIGINT, exit after {waited:.3f} s")
    assert 0 < latency < 1.0
    assert waited < 5.0


@pytest.fixture(scope="module")
def synthetic():
    namespace = {}
    exec(SYNTHETIC, namespace)
    return namespace["alignment"], namespace["populations"]


class Stop(Exception):
    pass


@pytest.mark.parametrize("threads", [1, 3])
def test_an_exception_of_the_progress_callback_stops_the_analysis(synthetic, threads):
    before = threads_running()
    calls = []

    def progress(done, total):
        calls.append(done)
        if len(calls) == 2:
            raise Stop(done)

    started = time.monotonic()
    with pytest.raises(Stop):
        gadrin.analyse(*synthetic, bootstrap=10**8, seed=1, threads=threads, progress=progress)
    assert time.monotonic() - started < 5
    assert len(calls) == 2 and threads_running() == before


def test_the_gil_is_released(synthetic):
    done = threading.Event()

    # Analyses back to back for half a second at least, whatever the
    # machine's speed, so that the loop below has time to be measured.
    def work():
        began = time.monotonic()
        while time.monotonic() - began < 0.5:
            gadrin.analyse(*synthetic, bootstrap=300, seed=1)
        done.set()

    worker = threading.Thread(target=work)
    spins = 0
    worker.start()
    started = time.monotonic()
    while not done.is_set():
        spins += 1
    elapsed = time.monotonic() - started
    worker.join()
    # Holding the GIL, the analysis would let this loop run only at its
    # progress checks, every 50 ms, for a switch interval of 5 ms each.
    assert elapsed >= 0.5
    assert spins / elapsed > 200_000


def test_analyses_on_threads_at_once_agree(woodmouse, woodmouse_map):
    expected = gadrin.analyse(woodmouse, woodmouse_map, bootstrap=50, seed=2, stats=True)
    results = [None] * 4

    def work(k):
        results[k] = gadrin.analyse(woodmouse, woodmouse_map, bootstrap=50, seed=2, stats=True)

    workers = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for r in results:
        assert r.populations.equals(expected.populations) and r.newick == expected.newick
        assert r.statistics.equals(expected.statistics)
