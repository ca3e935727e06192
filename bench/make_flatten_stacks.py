#!/usr/bin/env python3
"""Writes large OpenRaster stacks for timing `layerblend flatten`, from a seed.

    python3 bench/make_flatten_stacks.py OUTDIR [NAME ...]

NAME is one of layers8, layers32 and layers100 (default: all three):

- layers8: a 4096 x 4096 image of 8 layers holding about 80 Mpx: a
  background, a grain texture (overlay, opacity 0.35), soft painted layers
  (src-over, multiply, screen at 0.7), a layer of sprites and a glow.
- layers32: the same image with 32 layers holding about 115 Mpx: the
  background and texture and 30 smaller painted, sprite and glow layers.
- layers100: 100 layers of the full 4096 x 4096, each a soft stroke on
  transparent pixels, as a painting program saves them.

Most layers are src-over, some multiply, screen and overlay, a few have an
opacity below 1. The layer PNGs are stored in the zip (not compressed
again), as painting programs write them. Pixels are smooth gradients with
light grain, made with byte-string operations (translate, slicing) so that
the standard library makes 100 million pixels in seconds; rows use PNG
filter None. The same seed always gives the same files.
"""
import math
import multiprocessing
import os
import random
import struct
import sys
import zipfile
import zlib

W = H = 4096


def clamp(v, hi=255):
    return max(0, min(hi, int(v)))


def png_writer(width, height, level):
    """Returns (add_row, finish): rows of width * 4 bytes in, PNG bytes out."""
    z = zlib.compressobj(level)
    parts = []

    def add_row(row):
        parts.append(z.compress(b"\0"))
        parts.append(z.compress(row))

    def finish():
        parts.append(z.flush())
        data = b"".join(parts)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) + chunk(b"IEND", b"")

    return add_row, finish


def offset_table(shift, scale=1.0, hi=254):
    """Byte table v -> clamp(v * scale + shift), colours kept below 255."""
    return bytes(clamp(v * scale + shift, hi) for v in range(256))


class Colour:
    """Channel rows with a horizontal gradient and grain; a row of a given
    vertical offset is three translates of a randomly rotated variant."""

    def __init__(self, rng, width, left, right, grain):
        self.width = width
        self.variants = []
        for _ in range(8):
            channels = []
            for c in range(3):
                noise = rng.randbytes(width)
                channels.append(bytes(clamp(left[c] + (right[c] - left[c]) * x / max(width - 1, 1) +
                                            (noise[x] % (2 * grain + 1)) - grain, 254) for x in range(width)))
            self.variants.append(channels)
        self.rng = rng

    def rows(self, shift):
        channels = self.variants[self.rng.randrange(len(self.variants))]
        s = self.rng.randrange(self.width)
        table = offset_table(shift)
        return [(ch[s:] + ch[:s]).translate(table) for ch in channels]


def interleave(width, channels, alpha):
    row = bytearray(width * 4)
    for c in range(3):
        row[c::4] = channels[c]
    row[3::4] = alpha
    return bytes(row)


def background(seed, width, height, level):
    rng = random.Random(seed)
    colour = Colour(rng, width, (40, 70, 140), (90, 120, 170), 3)
    add, finish = png_writer(width, height, level)
    opaque = b"\xff" * width
    for y in range(height):
        add(interleave(width, colour.rows(90 * y / height - 20), opaque))
    return finish()


def texture(seed, width, height, level):
    """Grey grain tiled from a 256-pixel row pattern, for overlay."""
    rng = random.Random(seed)
    tiles = [bytes(96 + b % 64 for b in rng.randbytes(256)) * (width // 256 + 1) for _ in range(16)]
    add, finish = png_writer(width, height, level)
    opaque = b"\xff" * width
    for y in range(height):
        t = tiles[rng.randrange(len(tiles))]
        s = rng.randrange(256)
        grey = t[s:s + width].translate(offset_table(8 * math.sin(y / 500.0)))
        add(interleave(width, [grey, grey, grey], opaque))
    return finish()


def painted(seed, width, height, level, blob=0.8, softness=3.0):
    """A soft, wobbly ellipse of paint on transparent pixels."""
    rng = random.Random(seed)
    colour = Colour(rng, width, [rng.randrange(40, 220) for _ in range(3)],
                    [rng.randrange(40, 220) for _ in range(3)], 4)
    cx, cy = width / 2, height / 2
    rx, ry = blob * width / 2, blob * height / 2
    ex = bytes(clamp(255 * ((x - cx) / rx) ** 2) for x in range(width))
    add, finish = png_writer(width, height, level)
    wobble = rng.uniform(0.03, 0.08) * width
    phase = rng.uniform(0, 6.3)
    empty = bytes(width * 4)
    for y in range(height):
        ey = 255 * ((y - cy) / ry) ** 2
        if ey >= 255:
            add(empty)
            continue
        s = int(wobble * math.sin(y / (height / 5) + phase)) % width
        shifted = ex[s:] + ex[:s]
        table = bytes(clamp(softness * (255 - v - ey)) for v in range(256))
        alpha = shifted.translate(table)
        add(interleave(width, colour.rows(30 * y / height - 10), alpha))
    return finish()


def sprites(seed, width, height, level, count):
    """Opaque discs and boxes of many sizes on transparent pixels."""
    rng = random.Random(seed)
    shapes = []
    for _ in range(count):
        r = rng.randrange(10, 120)
        shapes.append((rng.randrange(width), rng.randrange(height), r, rng.random() < 0.5,
                       bytes([rng.randrange(256), rng.randrange(256), rng.randrange(256), 255])))
    add, finish = png_writer(width, height, level)
    for y in range(height):
        row = bytearray(width * 4)
        for (sx, sy, r, disc, px) in shapes:
            dy = y - sy
            if abs(dy) >= r:
                continue
            half = int(math.sqrt(r * r - dy * dy)) if disc else r
            x0, x1 = max(sx - half, 0), min(sx + half, width)
            if x1 > x0:
                row[x0 * 4:x1 * 4] = px * (x1 - x0)
        add(bytes(row))
    return finish()


# A layer: (name, kind, width, height, x, y, op, opacity, extra arguments).
def stack_layers(name, rng):
    layers = []
    if name == "layers100":
        ops = ["svg:src-over"] * 7 + ["svg:multiply", "svg:screen", "svg:overlay"]
        for i in range(100):
            layers.append((f"stroke{i:03d}", "painted", W, H, 0, 0, ops[i % 10],
                           0.8 if i % 9 == 4 else 1.0, dict(blob=rng.uniform(0.15, 0.45))))
        return layers
    layers.append(("background", "background", W, H, 0, 0, "svg:src-over", 1.0, {}))
    layers.append(("texture", "texture", W, H, 0, 0, "svg:overlay", 0.35, {}))
    if name == "layers8":
        sizes = [("paint1", "painted", 3600, 3000, "svg:src-over", 1.0),
                 ("paint2", "painted", 3000, 2800, "svg:multiply", 1.0),
                 ("paint3", "painted", 3200, 2600, "svg:screen", 0.7),
                 ("paint4", "painted", 2800, 2400, "svg:src-over", 1.0),
                 ("sprites", "sprites", 4096, 2048, "svg:src-over", 1.0),
                 ("glow", "painted", 2000, 1800, "svg:screen", 1.0)]
    else:
        sizes = []
        ops = ["svg:src-over"] * 6 + ["svg:multiply", "svg:screen", "svg:src-over", "svg:overlay"]
        for i in range(30):
            kind = "sprites" if i % 5 == 2 else "painted"
            w, h = (1024, 1024) if kind == "sprites" else (rng.randrange(1400, 2400), rng.randrange(1200, 2200))
            sizes.append((f"layer{i:02d}", kind, w, h, ops[i % 10], 0.6 if i % 7 == 3 else 1.0))
    for (lname, kind, w, h, op, opacity) in sizes:
        layers.append((lname, kind, w, h, rng.randrange(-200, W - w + 200), rng.randrange(-200, H - h + 200),
                       op, opacity, {}))
    return layers


def make_layer(job):
    seed, kind, w, h, extra, level = job
    if kind == "background":
        return background(seed, w, h, level)
    if kind == "texture":
        return texture(seed, w, h, level)
    if kind == "sprites":
        return sprites(seed, w, h, level, count=w * h // 60000)
    return painted(seed, w, h, level, **extra)


def write_stack(path, name, seed=20261225):
    rng = random.Random(f"{seed}:{name}")
    layers = stack_layers(name, rng)
    level = 1 if name == "layers100" else 6
    jobs = [(rng.randrange(1 << 30), kind, w, h, extra, level) for (_, kind, w, h, _, _, _, _, extra) in layers]
    with multiprocessing.Pool(min(8, os.cpu_count() or 1)) as pool:
        pngs = pool.map(make_layer, jobs)
    xml = [f'<?xml version="1.0" encoding="UTF-8"?>\n<image w="{W}" h="{H}"><stack>']
    for (lname, _, _, _, x, y, op, opacity, _) in reversed(layers):  # topmost first
        xml.append(f'  <layer name="{lname}" src="data/{lname}.png" x="{x}" y="{y}" '
                   f'composite-op="{op}" opacity="{opacity}"/>')
    xml.append("</stack></image>\n")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("mimetype", "image/openraster")
        z.writestr("stack.xml", "\n".join(xml))
        for (lname, *_), data in zip(layers, pngs):
            z.writestr(f"data/{lname}.png", data)
    pixels = sum(w * h for (_, _, w, h, *_) in layers)
    print(f"{path}: {len(layers)} layers, {pixels / 1e6:.1f} Mpx, {os.path.getsize(path) / 1e6:.1f} MB")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name in sys.argv[2:] or ["layers8", "layers32", "layers100"]:
        write_stack(os.path.join(out, name + ".ora"), name)


if __name__ == "__main__":
    main()
