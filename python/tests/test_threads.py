"""The GIL is released around every call into the libraries: other Python
threads run while one blends, composites, decodes, encodes or flattens (a
picture, or a band of one into pieces of a PNG), and eight threads blend
at once with the pixels of one."""
import os
import threading
import time

import numpy as np
import pytest

import layerblend as lb
from conftest import random_pixels
from layerblend._library import native


def longest_pause(call):
    """Runs call() on another thread while this one counts; returns the
    call's seconds and the longest stretch of it during which this thread
    did not run. Holding the GIL through a call would make the two equal."""
    span = {}

    def work():
        start = time.perf_counter()
        call()
        span["call"] = (start, time.perf_counter())

    ticks = []
    worker = threading.Thread(target=work)
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = span["call"]
    inside = [start] + [t for t in ticks if start < t < end] + [end]
    return end - start, float(np.diff(inside).max())


@pytest.fixture(scope="module")
def big(tmp_path_factory):
    rng = np.random.default_rng(7)
    # Tiled seeded pixels: quick to make, and calls long enough to measure.
    pictures = [np.tile(random_pixels(rng, (256, 256)), (8, 8, 1)) for _ in range(2)]
    stack = tmp_path_factory.mktemp("stack")
    (stack / "data").mkdir()
    for i, p in enumerate(pictures):
        lb.write_png(p, stack / "data" / f"{i}.png")
    (stack / "stack.xml").write_text('<image w="2048" h="2048"><stack>'
                                     '<layer src="data/1.png" composite-op="svg:overlay" opacity="0.5"/>'
                                     '<layer src="data/0.png"/></stack></image>')
    return pictures, stack


CALLS = {
    "blend": lambda p, s: lb.blend("soft-light", p[0], p[1]),
    "composite": lambda p, s: lb.composite([(p[0], 0, 0), (p[1], 10, 10, "hue", 0.5)], threads=1),
    "encode_png": lambda p, s: lb.encode_png(p[0], threads=1),
    "read_png": lambda p, s: lb.read_png(s / "data" / "0.png"),
    "layer pixels": lambda p, s: lb.open(s).root[0].pixels,
    "flatten": lambda p, s: lb.flatten(s, threads=1),
    "flatten a band": lambda p, s: native.flatten_png_band(native.Document.open(str(s), 0), 0, 2048, 1, False, False,
                                                           0, 6),
}


@pytest.mark.parametrize("name", CALLS, ids=list(CALLS))
def test_other_threads_run_during_a_call(name, big):
    pictures, stack = big
    seconds, pause = longest_pause(lambda: CALLS[name](pictures, stack))
    assert seconds > 0.01, "the call is too short to tell"
    assert pause < seconds / 2, f"{name}: this thread stood still {pause * 1000:.0f} ms of a {seconds * 1000:.0f} ms call"


def test_eight_threads_blend_at_once():
    rng = np.random.default_rng(8)
    jobs = [(lb.Mode(k % 19), np.tile(random_pixels(rng, (128, 256)), (4, 4, 1)),
             np.tile(random_pixels(rng, (128, 256)), (4, 4, 1))) for k in range(8)]
    rounds = 4
    start = time.perf_counter()
    want = [lb.blend(*job) for job in jobs for _ in range(rounds)][::rounds]
    serial = time.perf_counter() - start
    have = [None] * 8

    def work(k):
        for _ in range(rounds):
            have[k] = lb.blend(*jobs[k])

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    parallel = time.perf_counter() - start
    for k in range(8):
        np.testing.assert_array_equal(have[k], want[k])
    # Where there are cores to spare, eight threads take a fraction of the
    # time one takes for the same calls (held GIL: about the same time).
    if len(os.sched_getaffinity(0)) >= 4:
        assert parallel < 0.75 * serial, f"8 threads {parallel:.3f} s, one thread {serial:.3f} s"
