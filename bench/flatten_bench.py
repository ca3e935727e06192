#!/usr/bin/env python3
"""Times `layerblend flatten` on the generated stacks of make_flatten_stacks.py
and the big documents of make_big_documents.py against other programs on
the same files, in interleaved rounds.

    python3 bench/flatten_bench.py --tool PATH --stacks DIR [--big DIR] [--baseline PATH]
                                   [--same-pixels PATH] [--rounds N] [--threads N] [NAME ...]

A NAME found in --big (psb16k-rle, psb16k-zip, psb64k, ora16k) is a big
document: it runs at --threads 2 instead of 1, with --max-pixels raised to
its size, and without Krita and ImageMagick.

Programs, each run once per round in turn (so that a slow spell of the
machine hits all of them alike); the table shows medians:

- layerblend at --threads 1 and at --threads N (default: all hardware threads),
  with the --time breakdown of its median run;
- --baseline: another build of layerblend (for example an earlier commit),
  run with its own defaults; with --same-pixels, the pictures of the two
  are compared pixel for pixel;
- Krita's command-line export (headless, under xvfb-run), when installed;
- ImageMagick, when installed: the layer PNGs composited onto a transparent
  canvas one after another with the matching -compose operator, opacity
  applied to the alpha channel first, written with -depth 8.

Wall time and peak resident memory come from wait4 (a program's children
included); output size is the file's. Ratios are against layerblend at N
threads, in the same rounds. Krita and ImageMagick run only on stacks of
at most 32 layers.
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import xml.etree.ElementTree as ET

IM_OPS = {"svg:src-over": "Over", "svg:multiply": "Multiply", "svg:screen": "Screen", "svg:overlay": "Overlay"}


def run(argv, env=None):
    """(wall seconds, peak resident MiB, exit status) of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss / 1024.0, proc.returncode, err


def imagemagick_command(convert, stack_path, unpacked, out):
    with zipfile.ZipFile(stack_path) as z:
        z.extractall(unpacked)
        root = ET.fromstring(z.read("stack.xml"))
    w, h = root.get("w"), root.get("h")
    argv = [convert, "-size", f"{w}x{h}", "xc:none"]
    for layer in reversed(root.find("stack").findall("layer")):  # bottom first
        src = os.path.join(unpacked, layer.get("src"))
        opacity = float(layer.get("opacity", "1"))
        x, y = int(layer.get("x", "0")), int(layer.get("y", "0"))
        op = IM_OPS.get(layer.get("composite-op", "svg:src-over"))
        if op is None:
            return None
        argv += ["("]
        argv += [src, "-alpha", "set"]
        if opacity != 1:
            argv += ["-channel", "A", "-evaluate", "multiply", str(opacity), "+channel"]
        argv += [")", "-geometry", f"{x:+d}{y:+d}", "-compose", op, "-composite"]
    return argv + ["-depth", "8", out]


def document_info(path):
    """(layer count, width, height) of an .ora or a .psb."""
    if path.endswith(".ora"):
        root = ET.fromstring(zipfile.ZipFile(path).read("stack.xml"))
        return len(list(root.iter("layer"))), int(root.get("w")), int(root.get("h"))
    with open(path, "rb") as f:
        head = f.read(26)
        height, width = struct.unpack(">II", head[14:22])
        f.seek(26)
        for _ in range(2):  # colour mode data, image resources
            f.seek(struct.unpack(">I", f.read(4))[0], 1)
        f.seek(16, 1)  # the layer and mask section's and the layer information's lengths (PSB: 8 bytes each)
        layers = abs(struct.unpack(">h", f.read(2))[0])
    return layers, width, height


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--stacks", required=True)
    ap.add_argument("--big")
    ap.add_argument("--baseline")
    ap.add_argument("--same-pixels", help="the same_pixels program, to hold the output to the baseline's")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    ap.add_argument("names", nargs="*", default=["layers8", "layers32", "layers100"])
    args = ap.parse_args()

    krita = shutil.which("krita")
    xvfb = shutil.which("xvfb-run")
    # ImageMagick 6's own binary, not whatever else may be called convert.
    convert = shutil.which("convert-im6.q16") or shutil.which("convert-im6")
    scratch = tempfile.mkdtemp(prefix="flatten-bench-")
    try:
        for name in args.names:
            big = None
            for ext in (".psb", ".ora"):
                if args.big and os.path.exists(os.path.join(args.big, name + ext)):
                    big = os.path.join(args.big, name + ext)
            stack = big or os.path.join(args.stacks, name + ".ora")
            layers, width, height = document_info(stack)
            few = "2" if big else "1"
            # A big document needs the pixel limit raised (a tool before the
            # streaming flatten refuses one beyond the library's 32-bit canvas
            # all the same).
            limit = ["--max-pixels", str(width * height)] if width * height > 8192 * 8192 else []
            programs = [
                (f"layerblend --threads {few}", [args.tool, "flatten", stack, "-o", "OUT", "--time", "--threads", few] + limit),
                (f"layerblend --threads {args.threads}",
                 [args.tool, "flatten", stack, "-o", "OUT", "--time", "--threads", str(args.threads)] + limit),
            ]
            if args.baseline:
                programs.append(("baseline layerblend", [args.baseline, "flatten", stack, "-o", "OUT", "--time"] + limit))
            if krita and xvfb and layers <= 32 and not big:
                programs.append(("Krita export", [xvfb, "-a", "-s", "-screen 0 1280x1024x24", krita, stack,
                                                  "--export", "--export-filename", "OUT"]))
            if convert and layers <= 32 and not big:
                command = imagemagick_command(convert, stack, os.path.join(scratch, name), "OUT")
                if command:
                    programs.append(("ImageMagick -composite", command))
            results = {label: [] for label, _ in programs}
            for r in range(args.rounds):
                for label, argv in programs:
                    out = os.path.join(scratch, re.sub(r"\W+", "_", label) + ".png")
                    if os.path.exists(out):
                        os.remove(out)
                    wall, mib, status, err = run([out if a == "OUT" else a for a in argv])
                    size = os.path.getsize(out) if status == 0 and os.path.exists(out) else None
                    breakdown = next((l for l in err.splitlines() if "read " in l or "decode " in l), "")
                    if status != 0:
                        breakdown = (err.strip().splitlines() or ["exit status %d" % status])[-1]
                    results[label].append((wall, mib, size, breakdown, status))
            print(f"\n## {name}: {width} x {height}, {layers} layers, {os.path.getsize(stack) / 1e6:.1f} MB, "
                  f"median of {args.rounds} rounds")
            print("| program | wall s | ratio to layerblend --threads %d | peak MiB | output bytes |" % args.threads)
            print("|---|---|---|---|---|")
            ref = statistics.median(w for w, *_ in results[programs[1][0]])
            for label, _ in programs:
                rows = results[label]
                if any(s != 0 for *_, s in rows):
                    print(f"| {label} | failed: {rows[0][3]} | | | |")
                    continue
                wall = statistics.median(w for w, *_ in rows)
                mib = statistics.median(m for _, m, *_ in rows)
                size = rows[0][2]
                print(f"| {label} | {wall:.2f} | {wall / ref:.2f} | {mib:.0f} | {size} |")
            for label, _ in programs:
                rows = sorted(results[label], key=lambda r: r[0])
                if rows[len(rows) // 2][3] and rows[len(rows) // 2][4] == 0 and "layerblend" in label:
                    print(f"- {label}: {rows[len(rows) // 2][3].split(': ', 1)[-1]}")
            if args.baseline and args.same_pixels:
                ours = os.path.join(scratch, re.sub(r"\W+", "_", programs[1][0]) + ".png")
                theirs = os.path.join(scratch, re.sub(r"\W+", "_", "baseline layerblend") + ".png")
                if os.path.exists(ours) and os.path.exists(theirs):
                    same = subprocess.run([args.same_pixels, ours, theirs], capture_output=True, text=True)
                    print(f"- against the baseline: {(same.stdout or same.stderr).strip()}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
