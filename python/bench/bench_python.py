#!/usr/bin/env python3
"""Times the Python package against the same work from C++ and from the
command line, in interleaved rounds (medians; ratios from the same rounds):

- blend of two 2048 x 2048 pictures (--size; seeded pixels biased to 0 and
  255, as the tests draw them) per mode, returning a new picture and with
  out=, against the same C++ function called from C++ on the same pictures
  in this process, call by call, and against python_blend_bench, a C++
  program: the package's core, one CompositeLayers over the whole picture,
  and the pixel entry point called per pixel;
- blends of 512 x 512 pictures on 8 Python threads at once against one,
  beside the same C++ function on 8 threads;
- flatten + write_png of a stack, against `layerblend flatten` (the tool's
  wall time, process start included), and flatten alone.

    bench_python.py --native PATH --tool PATH --stack STACK.ora [--rounds N] [--size PIXELS]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import layerblend as lb
from layerblend._library import native as native_module


def pictures(seed, shape):
    rng = np.random.default_rng(seed)
    pixels = rng.integers(0, 256, size=shape + (4,), dtype=np.uint8)
    pick = rng.random(shape + (4,))
    pixels[pick < 0.2] = 0
    pixels[(pick >= 0.2) & (pick < 0.4)] = 255
    return pixels


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def bench_blend(native, rounds, modes, size):
    """Python's blend against the same C++ function on the same pictures in
    this process (call by call, alternating), and against a C++ program:
    the package's core, one CompositeLayers over the whole picture, the
    pixel entry point per pixel."""
    b, s = pictures(1, (size, size)), pictures(2, (size, size))
    target = np.empty_like(b)
    with tempfile.TemporaryDirectory() as scratch:
        paths = [os.path.join(scratch, n) for n in ("b.raw", "s.raw")]
        b.tofile(paths[0])
        s.tofile(paths[1])
        print(f"blend, {size} x {size}, median ms; ratio: Python's time over the C++ time left of it")
        print(f"{'':11} {'new picture':^20} | {'out=':^20} | {'C++ program, out=':^34}")
        print(f"{'mode':11} {'Python':>6} {'C++':>6} {'ratio':>6} | {'Python':>6} {'C++':>6} {'ratio':>6} | "
              f"{'same':>6} {'whole':>6} {'entries':>8} {'ratio':>6}")
        for mode in modes:
            value = int(lb.Mode.from_name(mode))
            lb.blend(mode, b, s)
            times = {k: [] for k in ("py new", "cpp new", "py out", "cpp out")}
            program = {"package": [], "whole": [], "entries": []}
            for _ in range(rounds):
                for _ in range(5):
                    times["py new"].append(seconds(lambda: lb.blend(mode, b, s)))
                    times["cpp new"].append(native_module._blend_seconds(value, b, s, None))
                    times["py out"].append(seconds(lambda: lb.blend(mode, b, s, out=target)))
                    times["cpp out"].append(native_module._blend_seconds(value, b, s, target))
                out = subprocess.run([native, *paths, str(value), "1"], check=True, capture_output=True,
                                     text=True).stdout
                for line in out.splitlines():
                    name, t = line.split()
                    program[name].append(float(t))
            t = {k: statistics.median(v) * 1e3 for k, v in times.items()}
            c = {k: statistics.median(v) * 1e3 for k, v in program.items()}
            print(f"{mode:11} {t['py new']:6.2f} {t['cpp new']:6.2f} {t['py new'] / t['cpp new']:6.2f} | "
                  f"{t['py out']:6.2f} {t['cpp out']:6.2f} {t['py out'] / t['cpp out']:6.2f} | "
                  f"{c['package']:6.2f} {c['whole']:6.2f} {c['entries']:8.2f} {t['py out'] / c['package']:6.2f}")
    return b, s


def bench_threads(b, s, rounds):
    """Eight jobs of blends on one thread and on eight at once, in Python and
    as the same C++ function (called with the GIL released, so that only
    the machine limits it): Python's threads at full speed scale as the C++
    does."""
    jobs = 8
    cores = len(os.sched_getaffinity(0))
    side = b.shape[0] // 4
    small_b, small_s = b[:side, :side].copy(), s[:side, :side].copy()
    targets = [np.empty_like(small_b) for _ in range(jobs)]
    def repeat(call):
        def job(k):
            for _ in range(32):
                call(k)
        return job

    calls = {
        "Python": repeat(lambda k: lb.blend("multiply", small_b, small_s)),
        "Python out=": repeat(lambda k: lb.blend("multiply", small_b, small_s, out=targets[k])),
        "C++ out=": repeat(lambda k: native_module._blend_seconds(1, small_b, small_s, targets[k])),
    }

    def one(job):
        for k in range(jobs):
            job(k)

    def eight(job):
        threads = [threading.Thread(target=job, args=(k,)) for k in range(jobs)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    times = {(name, n): [] for name in calls for n in (1, 8)}
    for _ in range(rounds):
        for name, job in calls.items():
            times[(name, 1)].append(seconds(lambda: one(job)))
            times[(name, 8)].append(seconds(lambda: eight(job)))
    speedup = {name: statistics.median(times[(name, 1)]) / statistics.median(times[(name, 8)]) for name in calls}
    print(f"\n8 jobs of 32 blends of {side} x {side} (multiply), one thread and eight at once, {cores} cores:")
    for name in calls:
        print(f"  {name:12} one {statistics.median(times[(name, 1)]):.4f} s  eight "
              f"{statistics.median(times[(name, 8)]):.4f} s  {speedup[name]:.2f} x "
              f"({speedup[name] / speedup['C++ out=']:.0%} of the C++ speed-up)")


def bench_flatten(tool, stack, rounds):
    with tempfile.TemporaryDirectory() as scratch:
        cli_out, py_out = os.path.join(scratch, "cli.png"), os.path.join(scratch, "py.png")
        cli, both, alone = [], [], []
        for _ in range(rounds):
            cli.append(seconds(lambda: subprocess.run([tool, "flatten", stack, "-o", cli_out], check=True)))
            both.append(seconds(lambda: lb.write_png(lb.flatten(stack), py_out)))
            alone.append(seconds(lambda: lb.flatten(stack)))
        same = open(cli_out, "rb").read() == open(py_out, "rb").read()
    c, b, a = (statistics.median(v) for v in (cli, both, alone))
    print(f"\nflatten {os.path.basename(stack)} on {len(os.sched_getaffinity(0))} threads (median s): "
          f"layerblend flatten {c:.3f}; Python flatten + write_png {b:.3f} ({b / c:.3f} x); "
          f"flatten alone {a:.3f}; same bytes: {same}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--native", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--stack", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--size", type=int, default=2048)
    args = ap.parse_args()
    b, s = bench_blend(args.native, args.rounds, ["normal", "multiply", "soft-light", "hue"], args.size)
    bench_threads(b, s, args.rounds)
    bench_flatten(args.tool, args.stack, args.rounds)


if __name__ == "__main__":
    sys.exit(main())
