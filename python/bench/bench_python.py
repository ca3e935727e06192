#!/usr/bin/env python3
"""Times the Python package against the same work from C++ and from the
command line, in interleaved rounds (medians; ratios from the same rounds):

- blend of two 2048 x 2048 pictures (--size) (seeded pixels biased to 0 and 255, as
  the tests draw them) per mode, returning a new picture and with out=,
  against python_blend_bench: the package's own C++ core into a new picture
  and into one reused, one CompositeLayers over the whole picture, and the
  pixel entry point called per pixel;
- the same blends on 8 Python threads at once, against one thread, with
  new pictures and with out=, and on 512 x 512 pictures;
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
    b, s = pictures(1, (size, size)), pictures(2, (size, size))
    with tempfile.TemporaryDirectory() as scratch:
        paths = [os.path.join(scratch, n) for n in ("b.raw", "s.raw")]
        b.tofile(paths[0])
        s.tofile(paths[1])
        print(f"blend, {size} x {size}, median ms; each ratio is Python's against the C++ left of it")
        print(f"{'mode':11} {'new':>6} {'C++':>6} {'ratio':>5} | {'out=':>6} {'C++':>6} {'ratio':>5} | "
              f"{'whole':>6} {'ratio':>5} | {'entries':>7} {'ratio':>5}")
        target = np.empty_like(b)
        for mode in modes:
            lb.blend(mode, b, s)
            new, into, cpp = [], [], {"fresh": [], "package": [], "whole": [], "entries": []}
            for _ in range(rounds):
                new.append(statistics.median(seconds(lambda: lb.blend(mode, b, s)) for _ in range(5)))
                into.append(statistics.median(seconds(lambda: lb.blend(mode, b, s, out=target)) for _ in range(5)))
                out = subprocess.run([native, *paths, str(int(lb.Mode.from_name(mode))), "1"], check=True,
                                     capture_output=True, text=True).stdout
                for line in out.splitlines():
                    name, value = line.split()
                    cpp[name].append(float(value))
            n, o = statistics.median(new) * 1e3, statistics.median(into) * 1e3
            c = {k: statistics.median(v) * 1e3 for k, v in cpp.items()}
            print(f"{mode:11} {n:6.2f} {c['fresh']:6.2f} {n / c['fresh']:5.2f} | {o:6.2f} {c['package']:6.2f} "
                  f"{o / c['package']:5.2f} | {c['whole']:6.2f} {o / c['whole']:5.2f} | {c['entries']:7.2f} "
                  f"{o / c['entries']:5.2f}")
    return b, s


def bench_threads(b, s, rounds):
    jobs = 8
    cores = len(os.sched_getaffinity(0))
    side = b.shape[0]
    small_b, small_s = b[:side // 4, :side // 4].copy(), s[:side // 4, :side // 4].copy()
    targets = [np.empty_like(b) for _ in range(jobs)]
    cases = {
        f"{side} x {side}, new pictures": lambda k: lb.blend("multiply", b, s),
        f"{side} x {side}, out=": lambda k: lb.blend("multiply", b, s, out=targets[k]),
        f"{side // 4} x {side // 4}, new pictures (x 16)":
            lambda k: [lb.blend("multiply", small_b, small_s) for _ in range(16)],
    }
    print(f"\n8 jobs of blends (multiply) on one thread and on 8 threads at once, {cores} cores, median s")
    for name, job in cases.items():
        def one():
            for k in range(jobs):
                job(k)

        def eight():
            threads = [threading.Thread(target=job, args=(k,)) for k in range(jobs)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        serial, parallel = [], []
        for _ in range(rounds):
            serial.append(seconds(one))
            parallel.append(seconds(eight))
        speedup = statistics.median(serial) / statistics.median(parallel)
        print(f"  {name:32} one {statistics.median(serial):.4f}  eight {statistics.median(parallel):.4f}  "
              f"{speedup:.2f} x ({speedup / min(jobs, cores):.0%} of {min(jobs, cores)} x)")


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
