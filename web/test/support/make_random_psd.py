#!/usr/bin/env python3
"""Writes seeded random Photoshop documents for the web tests' comparison
with the layerblend tool: OUTDIR/random-N.psd (or .psb), with layers past
the edges, every blend key, opacity and fill opacity bytes, hidden layers
and groups, nested and pass-through groups, masks on layers and groups,
clipping masks, solid fills, Invert layers, every compression, and 16-bit
and greyscale documents.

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


# Modes under which fill opacity acts as opacity (the others are refused).
FILL_SAFE = [k for k in OPS if k not in ("div ", "idiv", "lddg", "diff")]


def mask(rng, w, h):
    mw, mh = rng.randint(0, w), rng.randint(0, h)
    return Mask((rng.randint(-3, w), rng.randint(-3, h), mw, mh),
                lambda x, y, s=rng.randrange(256): (x * 37 + y * 11 + s) & 255,
                default=rng.choice([0, 255, rng.randrange(256)]), disabled=rng.random() < 0.2)


def layer(rng, w, h, name, deep):
    lw, lh = rng.randint(1, w + 6), rng.randint(1, h + 6)
    rect = (rng.randint(-5, w), rng.randint(-5, h), lw, lh)
    extra = {}
    if rng.random() < 0.25:
        extra["mask"] = mask(rng, w, h)
    if rng.random() < 0.2:
        extra["clipping"] = 1
    key = rng.choice(list(OPS))
    if rng.random() < 0.15:
        key = rng.choice(FILL_SAFE)
        extra["fill_opacity"] = rng.randrange(256)
    common = dict(key=key, opacity=rng.choice([255, 255, 0, rng.randrange(256)]), hidden=rng.random() < 0.15, **extra)
    pick = rng.random()
    if pick < 0.08:
        return Layer(name, (0, 0, 0, 0), None, blocks=[("nvrt", b"")], adjustment=True, **common)
    if pick < 0.16:
        colour = (rng.uniform(0, 255), rng.randrange(256), rng.randrange(256))
        empty = rng.random() < 0.5
        return Layer(name, (0, 0, 0, 0) if empty else rect, None, fill=colour, **common)
    seed = rng.randrange(1 << 30)
    pixel16 = (lambda x, y: ((x * 4099 + seed) & 0xFFFF, (y * 977 + seed) & 0xFFFF, (x * y * 31) & 0xFFFF,
                             0xFFFF if (x + y) % 4 else (x * 3000 + seed) & 0xFFFF)) if deep else None
    return Layer(name, rect, pixels(rng, rng.random() < 0.2), transparency=rng.random() > 0.1,
                 compression=rng.choice([RAW, RLE, ZIP, ZIP_PREDICTED]), pixel16=pixel16, **common)


def nodes(rng, w, h, depth, count, deep):
    out = []
    for i in range(count):
        if depth < 3 and rng.random() < 0.25:
            key = rng.choice(["pass", "pass", "norm", rng.choice(list(OPS))])
            extra = {"mask": mask(rng, w, h)} if rng.random() < 0.25 else {}
            out.append(Group("g%d.%d" % (depth, i), nodes(rng, w, h, depth + 1, rng.randint(1, 3), deep), key=key,
                             opacity=rng.choice([255, rng.randrange(256)]), hidden=rng.random() < 0.1, **extra))
        else:
            out.append(layer(rng, w, h, "l%d.%d" % (depth, i), deep))
    # Mostly clipping the flatten can draw: onto a layer or an isolated
    # group (the list is topmost first; a base lies below its clipped ones).
    base = None
    for node in reversed(out):
        clipped = getattr(node, "clipping", 0)
        drawable = base is not None and not (isinstance(base, Group) and base.key == "pass") and \
            not getattr(base, "adjustment", False)
        if clipped and not drawable and rng.random() < 0.85:
            node.clipping = 0
            clipped = 0
        if not clipped:
            base = node
    return out


def main(out, seed, count):
    os.makedirs(out, exist_ok=True)
    for n in range(count):
        rng = random.Random(seed * 1000 + n)
        w, h = rng.randint(4, 24), rng.randint(4, 18)
        version = 2 if rng.random() < 0.2 else 1
        form = rng.choice([{}, {}, {}, {"depth": 16}, {"mode": 1}, {"mode": 1, "depth": 16}])
        write_psd(os.path.join(out, "random-%d.%s" % (n, "psb" if version == 2 else "psd")), w, h,
                  nodes(rng, w, h, 0, rng.randint(1, 7), form.get("depth") == 16), version=version, **form)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
