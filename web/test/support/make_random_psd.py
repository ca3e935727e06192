#!/usr/bin/env python3
"""Writes seeded random Photoshop documents for the web tests' comparison
with the layerblend tool: OUTDIR/random-N.psd (or .psb), with layers past
the edges, every blend key, opacity bytes, hidden layers and groups, nested
and pass-through groups, user masks and every compression.

    python3 make_random_psd.py OUTDIR SEED COUNT
"""
import os
import random
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "examples"))
from psd_writer import OPS, RAW, RLE, ZIP, ZIP_PREDICTED, Group, Layer, Mask, write_psd  # noqa: E402


def pixels(rng, opaque):
    seed = rng.randrange(1 << 30)

    def pixel(x, y):
        v = (x * 73856093 ^ y * 19349663 ^ seed) * 0x5bd1e995 & 0xffffffff
        v ^= v >> 15
        pick = v % 7
        a = 255 if opaque else (0 if pick == 0 else 255 if pick < 3 else (v >> 8) & 255)
        return ((v >> 3) & 255, (v >> 11) & 255, (v >> 19) & 255 if pick != 4 else 255, a)
    return pixel


def layer(rng, w, h, name):
    lw, lh = rng.randint(1, w + 6), rng.randint(1, h + 6)
    rect = (rng.randint(-5, w), rng.randint(-5, h), lw, lh)
    extra = {}
    if rng.random() < 0.25:
        mw, mh = rng.randint(0, w), rng.randint(0, h)
        extra["mask"] = Mask((rng.randint(-3, w), rng.randint(-3, h), mw, mh),
                             lambda x, y, s=rng.randrange(256): (x * 37 + y * 11 + s) & 255,
                             default=rng.choice([0, 255, rng.randrange(256)]), disabled=rng.random() < 0.2)
    return Layer(name, rect, pixels(rng, rng.random() < 0.2), key=rng.choice(list(OPS)),
                 opacity=rng.choice([255, 255, 0, rng.randrange(256)]), hidden=rng.random() < 0.15,
                 transparency=rng.random() > 0.1, compression=rng.choice([RAW, RLE, ZIP, ZIP_PREDICTED]), **extra)


def nodes(rng, w, h, depth, count):
    out = []
    for i in range(count):
        if depth < 3 and rng.random() < 0.25:
            key = rng.choice(["pass", "pass", "norm", rng.choice(list(OPS))])
            out.append(Group("g%d.%d" % (depth, i), nodes(rng, w, h, depth + 1, rng.randint(1, 3)), key=key,
                             opacity=rng.choice([255, rng.randrange(256)]), hidden=rng.random() < 0.1))
        else:
            out.append(layer(rng, w, h, "l%d.%d" % (depth, i)))
    return out


def main(out, seed, count):
    os.makedirs(out, exist_ok=True)
    for n in range(count):
        rng = random.Random(seed * 1000 + n)
        w, h = rng.randint(4, 24), rng.randint(4, 18)
        version = 2 if rng.random() < 0.2 else 1
        write_psd(os.path.join(out, "random-%d.%s" % (n, "psb" if version == 2 else "psd")), w, h,
                  nodes(rng, w, h, 0, rng.randint(1, 6)), version=version)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
