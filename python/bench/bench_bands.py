#!/usr/bin/env python3
"""Times layerblend.dask.flatten_bands on a LocalCluster of one worker
process and on one of two (one thread each), against `layerblend flatten`
at one and two threads, in interleaved rounds on the same documents; every
file is checked against the command line's, byte for byte. Medians, and
ratios of medians from the same rounds.

    bench_bands.py --tool PATH [--rounds N] [--bands N,N...] DOCUMENT...

--bands also times the two workers with about N bands each time (band_rows
= the height / N, rounded up), beside the default bands.
"""
import argparse
import logging
import math
import os
import statistics
import subprocess
import tempfile
import time

import distributed

import layerblend as lb
import layerblend.dask as lbd


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def cluster(workers):
    c = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                                 silence_logs=logging.ERROR)
    return c, distributed.Client(c)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--bands", default="")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    extra = [int(n) for n in args.bands.split(",") if n]
    one, two = cluster(1), cluster(2)
    try:
        with tempfile.TemporaryDirectory() as scratch:
            for path in args.documents:
                document = lb.open(path, max_pixels=1 << 40)
                pixels = document.width * document.height
                options = {"max_pixels": pixels}
                want = os.path.join(scratch, "cli.png")
                out = os.path.join(scratch, "bands.png")

                def cli(threads):
                    subprocess.run([args.tool, "flatten", path, "-o", want, "--threads", str(threads),
                                    "--max-pixels", str(pixels)], check=True)

                def bands(client, band_rows=None):
                    lbd.flatten_bands(path, out, client, band_rows=band_rows, **options)

                runs = {"cli, 1 thread": lambda: cli(1), "cli, 2 threads": lambda: cli(2),
                        "bands, 1 worker": lambda: bands(one[1]), "bands, 2 workers": lambda: bands(two[1])}
                for n in extra:
                    rows = math.ceil(document.height / n)
                    runs[f"bands, 2 workers, {n} bands"] = lambda rows=rows: bands(two[1], rows)
                times = {name: [] for name in runs}
                for _ in range(args.rounds):
                    for name, run in runs.items():
                        times[name].append(seconds(run))
                        if name.startswith("bands"):
                            with open(out, "rb") as a, open(want, "rb") as b:
                                assert a.read() == b.read(), f"{name}: not the command line's file"
                median = {name: statistics.median(t) for name, t in times.items()}
                print(f"{os.path.basename(path)}: {document.width} x {document.height}, {args.rounds} rounds, "
                      f"median s (rounds); the same bytes as the command line")
                for name, t in times.items():
                    print(f"  {name:28} {median[name]:7.2f}  ({', '.join(f'{x:.2f}' for x in t)})")
                base = median["bands, 1 worker"]
                for name in times:
                    if name.startswith("bands, 2"):
                        paired = statistics.median(a / b for a, b in zip(times["bands, 1 worker"], times[name]))
                        print(f"  1 worker / {name[7:]}: {base / median[name]:.2f} x (paired rounds: {paired:.2f} x);"
                              f" cli 1 thread / it: {median['cli, 1 thread'] / median[name]:.2f} x;"
                              f" cli 2 threads / it: {median['cli, 2 threads'] / median[name]:.2f} x")
    finally:
        for c, client in (one, two):
            client.close()
            c.close()


if __name__ == "__main__":
    main()
