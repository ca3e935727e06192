#!/usr/bin/env python3
"""Writes layered documents too large to hold in memory, for timing
`layerblend flatten` on them, from a seed, with the standard library only.

    python3 bench/make_big_documents.py OUTDIR [--size N] [NAME ...]

NAME is one of (default: all):

- psb16k-rle: a 16,000 x 16,000 PSB of 6 full-canvas layers, RLE channels;
- psb16k-zip: the same layers with ZIP channels;
- psb64k: a 65,536 x 65,536 PSB of 4 full-canvas layers (17 GiB each as
  RGBA), two with RLE channels and two with ZIP channels;
- ora16k: a 16,384 x 16,384 OpenRaster file of 6 layers, their PNGs stored.

Layers are what such documents hold: an opaque background of vertical
gradients and panels, layers of flat and soft-edged shapes on transparent
pixels (discs, boxes and rings, their edges ramped over a few pixels), a
grain texture at reduced opacity, and blend modes and opacities of several
kinds. Every row is made from slices and translate tables of byte strings
and written at once, one layer per process: no layer is ever held whole, so
memory stays near a few rows per layer whatever the size. The same seed
always gives the same files. --size N makes the same documents N pixels
wide and high instead (a quick look at small ones).
"""
import array
import math
import multiprocessing
import os
import random
import re
import shutil
import struct
import sys
import tempfile
import zipfile
import zlib

RLE, ZIP = 1, 2
EDGE = 12  # pixels over which a soft edge ramps


class Layer:
    """A layer's rows, made one at a time by rows(y): four channel rows
    (red, green, blue, alpha) of `width` bytes each."""

    def __init__(self, kind, seed, width, height, scale):
        self.kind, self.width, self.height = kind, width, height
        rng = random.Random(seed)
        self.rng = rng
        self.shapes = []
        if kind == "background":
            self.top = [rng.randrange(30, 120) for _ in range(3)]
            self.bottom = [rng.randrange(120, 230) for _ in range(3)]
            # Vertical panels of flat colour across the whole height.
            for _ in range(6):
                x0 = rng.randrange(width)
                self.shapes.append(("panel", x0, min(width, x0 + rng.randrange(width // 40, width // 6)),
                                    [rng.randrange(256) for _ in range(3)]))
        elif kind == "texture":
            self.grain = [bytes(96 + b % 64 for b in rng.randbytes(4096)) for _ in range(8)]
        else:
            count = {"shapes": 40, "sprites": 160, "glow": 12}[kind]
            for _ in range(count):
                if kind == "sprites":
                    r = rng.randrange(40, 400) * scale // 4
                else:
                    r = rng.randrange(300, 2600) * scale // 4
                cx, cy = rng.randrange(width), rng.randrange(height)
                form = rng.choice(["disc", "box", "ring"] if kind != "glow" else ["disc"])
                colour = [rng.randrange(256) for _ in range(3)]
                alpha = 255 if kind == "sprites" else rng.choice([255, 255, 200, 140])
                self.shapes.append((form, cx, cy, r, colour, alpha))

    def rows(self, y):
        w = self.width
        if self.kind == "background":
            t = y / max(self.height - 1, 1)
            chans = [bytearray([int(a + (b - a) * t)]) * w for a, b in zip(self.top, self.bottom)]
            for (_, x0, x1, colour) in self.shapes:
                for c in range(3):
                    chans[c][x0:x1] = bytes([colour[c]]) * (x1 - x0)
            return chans + [bytearray(b"\xff") * w]
        if self.kind == "texture":
            if (y * 8 // self.height) % 4 != 1:  # grain in two broad bands, neutral grey elsewhere
                return [bytearray(b"\x80") * w] * 3 + [bytearray(b"\xff") * w]
            g = self.grain[(y * 7) % len(self.grain)]
            s = (y * 131) % 4096
            tile = (g[s:] + g[:s]) * (w // 4096 + 1)
            grey = tile[:w].translate(bytes(max(0, min(255, v + int(20 * math.sin(y / 900.0)))) for v in range(256)))
            return [bytearray(grey), bytearray(grey), bytearray(grey), bytearray(b"\xff") * w]
        chans = [bytearray(w) for _ in range(4)]
        for (form, cx, cy, r, colour, alpha) in self.shapes:
            dy = y - cy
            reach = r + EDGE
            if abs(dy) >= reach:
                continue
            if form == "box":
                spans = [(cx - r, cx + r)]
                inner = abs(dy) < r
            else:
                half = int(math.sqrt(reach * reach - dy * dy)) - EDGE
                inner = half > 0
                spans = [(cx - half, cx + half)]
                if form == "ring" and abs(dy) < r // 2:
                    hole = int(math.sqrt((r // 2) ** 2 - dy * dy))
                    spans = [(cx - half, cx - hole), (cx + hole, cx + half)]
            edge_alpha = alpha if inner else alpha * (reach - abs(dy)) // (EDGE + 1)
            for (x0, x1) in spans:
                a0, a1 = max(0, x0 - EDGE), min(w, x1 + EDGE)
                if a1 <= a0:
                    continue
                for c in range(3):
                    chans[c][a0:a1] = bytes([colour[c]]) * (a1 - a0)
                ramp_in = bytes(edge_alpha * (k + 1) // (EDGE + 1) for k in range(EDGE))
                row = bytearray(ramp_in) + bytearray([edge_alpha]) * max(0, x1 - x0) + bytearray(ramp_in[::-1])
                lo = x0 - EDGE
                # Flat paint: a shape covers what lies under it, edge included.
                chans[3][a0:a1] = row[a0 - lo:a1 - lo]
        return chans


# PackBits, Photoshop's RLE: runs of three or more equal bytes become
# repeat packets, everything else literal packets, at most 128 bytes each.
RUNS = re.compile(rb"(.)\1{2,}", re.S)


def packbits(row):
    out = bytearray()
    at = 0

    def literal(end):
        nonlocal at
        while at < end:
            n = min(128, end - at)
            out.append(n - 1)
            out.extend(row[at:at + n])
            at += n

    for m in RUNS.finditer(row):
        literal(m.start())
        n, v = m.end() - m.start(), m.group(1)
        while n >= 3:
            k = min(128, n)
            out.append(257 - k)
            out += v
            n -= k
        at = m.end() - n
        literal(m.end())
    literal(len(row))
    return bytes(out)


class ChannelWriter:
    """One channel's data in a temporary file: the compression field and
    the rows, RLE (row counts gathered and put in front at the end) or ZIP."""

    def __init__(self, path, method, height):
        self.path, self.method = path, method
        self.rows = open(path + ".rows", "wb")
        self.counts = array.array("I")
        self.last = None
        self.z = zlib.compressobj(1) if method == ZIP else None

    def add(self, row):
        row = bytes(row)
        if self.method == ZIP:
            self.rows.write(self.z.compress(row))
            return
        if row != self.last:
            self.last, self.packed = row, packbits(row)
        self.counts.append(len(self.packed))
        self.rows.write(self.packed)

    def finish(self):
        if self.z:
            self.rows.write(self.z.flush())
        self.rows.close()
        with open(self.path, "wb") as out:
            out.write(struct.pack(">H", self.method))
            if self.method == RLE:
                counts = array.array("I", self.counts)
                if sys.byteorder == "little":
                    counts.byteswap()
                out.write(counts.tobytes())  # PSB: four bytes per row
            with open(self.path + ".rows", "rb") as rows:
                shutil.copyfileobj(rows, out, 1 << 22)
        os.remove(self.path + ".rows")
        return os.path.getsize(self.path)


def make_psd_layer(job):
    """Writes a layer's four channels to temporary files; returns their sizes."""
    kind, seed, width, height, method, scale, base = job
    layer = Layer(kind, seed, width, height, scale)
    writers = [ChannelWriter(f"{base}.{c}", method, height) for c in range(4)]
    for y in range(height):
        for writer, row in zip(writers, layer.rows(y)):
            writer.add(row)
    return [w.finish() for w in writers]


def pascal(name):
    raw = name.encode("latin-1")[:255]
    data = bytes([len(raw)]) + raw
    return data + b"\0" * (-len(data) % 4)


def layer_record(name, width, height, key, opacity, channel_sizes):
    # Channel ids in the order written: red, green, blue, transparency.
    out = struct.pack(">iiiiH", 0, 0, height, width, 4)
    for cid, size in zip((0, 1, 2, -1), channel_sizes):
        out += struct.pack(">hQ", cid, size)
    out += b"8BIM" + key.encode("latin-1") + bytes([opacity, 0, 0, 0])
    units = name.encode("utf-16-be")
    luni = struct.pack(">I", len(units) // 2) + units
    luni += b"\0" * (len(luni) % 2)
    extra = struct.pack(">I", 0)  # no mask
    ranges = bytes([0, 0, 255, 255] * 2) * 4
    extra += struct.pack(">I", len(ranges)) + ranges + pascal(name)
    extra += b"8BIMluni" + struct.pack(">I", len(luni)) + luni
    return out + struct.pack(">I", len(extra)) + extra


def write_psb(path, width, height, layers, pool, scratch):
    """layers: (name, kind, key, opacity, method), bottom first."""
    scale = max(1, width * 4 // 16000)
    jobs = [(kind, 1000 + i, width, height, method, scale, os.path.join(scratch, f"layer{i}"))
            for i, (_, kind, _, _, method) in enumerate(layers)]
    sizes = pool.map(make_psd_layer, jobs)
    records = b"".join(layer_record(name, width, height, key, opacity, s)
                       for (name, _, key, opacity, _), s in zip(layers, sizes))
    data = sum(sum(s) for s in sizes)
    info = 2 + len(records) + data
    pad = info % 2
    # The merged picture, black, as RLE rows: the tool composites the layers.
    merged_row = packbits(bytes(width))
    merged_rows = height * 3
    with open(path, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H6xHIIHH", 2, 3, height, width, 8, 3))
        f.write(struct.pack(">II", 0, 0))  # colour mode data, image resources
        f.write(struct.pack(">Q", 8 + info + pad + 4))
        f.write(struct.pack(">Q", info + pad) + struct.pack(">h", len(layers)) + records)
        for (job, s) in zip(jobs, sizes):
            for c in range(4):
                with open(f"{job[6]}.{c}", "rb") as channel:
                    shutil.copyfileobj(channel, f, 1 << 22)
                os.remove(f"{job[6]}.{c}")
        f.write(b"\0" * pad + struct.pack(">I", 0))  # no global mask
        f.write(struct.pack(">H", RLE))
        f.write(struct.pack(">I", len(merged_row)) * merged_rows)
        for _ in range(merged_rows):
            f.write(merged_row)


# PNG rows with filter Up (or Sub every fourth row), computed on whole rows
# as big integers: bytes subtracted in parallel without borrows between them.
def subtract_bytes(a, b, n):
    high = int.from_bytes(b"\x80" * n, "big")
    x, y = int.from_bytes(a, "big"), int.from_bytes(b, "big")
    return (((x | high) - (y & ~high)) ^ ((x ^ ~y) & high)).to_bytes(n, "big")


def make_png_layer(job):
    """Writes one layer's PNG to a temporary file; returns its path."""
    kind, seed, width, height, scale, path = job
    layer = Layer(kind, seed, width, height, scale)
    z = zlib.compressobj(6)
    n = width * 4
    with open(path, "wb") as f:
        def chunk(kind, body):
            f.write(struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body)))
        f.write(b"\x89PNG\r\n\x1a\n")
        chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
        pending, above = [], bytes(n)
        for y in range(height):
            chans = layer.rows(y)
            row = bytearray(n)
            for c in range(4):
                row[c::4] = chans[c]
            row = bytes(row)
            if y % 4 == 3:
                filtered = b"\x01" + subtract_bytes(row, bytes(4) + row[:-4], n)
            else:
                filtered = b"\x02" + subtract_bytes(row, above, n)
            above = row
            pending.append(z.compress(filtered))
            if sum(map(len, pending)) > (1 << 20):
                chunk(b"IDAT", b"".join(pending))
                pending = []
        pending.append(z.flush())
        chunk(b"IDAT", b"".join(pending))
        chunk(b"IEND", b"")
    return path


def write_ora(path, width, height, layers, pool, scratch):
    """layers: (name, kind, w, h, x, y, op, opacity), bottom first."""
    scale = max(1, width * 4 // 16000)
    jobs = [(kind, 2000 + i, w, h, scale, os.path.join(scratch, f"{name}.png"))
            for i, (name, kind, w, h, _, _, _, _) in enumerate(layers)]
    pngs = pool.map(make_png_layer, jobs)
    xml = [f'<?xml version="1.0" encoding="UTF-8"?>\n<image w="{width}" h="{height}"><stack>']
    for (name, _, _, _, x, y, op, opacity) in reversed(layers):  # topmost first
        xml.append(f'  <layer name="{name}" src="data/{name}.png" x="{x}" y="{y}" '
                   f'composite-op="{op}" opacity="{opacity}"/>')
    xml.append("</stack></image>\n")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED, allowZip64=True) as z:
        z.writestr("mimetype", "image/openraster")
        z.writestr("stack.xml", "\n".join(xml))
        for (name, *_), png in zip(layers, pngs):
            with open(png, "rb") as src, z.open(f"data/{name}.png", "w", force_zip64=True) as dst:
                shutil.copyfileobj(src, dst, 1 << 22)
            os.remove(png)


PSB_LAYERS = [("background", "background", "norm", 255), ("texture", "texture", "over", 90),
              ("shapes", "shapes", "norm", 255), ("shade", "shapes", "mul ", 255),
              ("sprites", "sprites", "norm", 255), ("glow", "glow", "scrn", 180)]


def document(name):
    if name in ("psb16k-rle", "psb16k-zip"):
        method = RLE if name.endswith("rle") else ZIP
        return "psb", 16000, 16000, [(n, k, key, o, method) for (n, k, key, o) in PSB_LAYERS]
    if name == "psb64k":
        picked = [PSB_LAYERS[i] for i in (0, 2, 3, 4)]
        return "psb", 65536, 65536, [(n, k, key, o, RLE if i % 2 == 0 else ZIP)
                                     for i, (n, k, key, o) in enumerate(picked)]
    if name == "ora16k":
        s = 16384
        return "ora", s, s, [("background", "background", s, s, 0, 0, "svg:src-over", 1.0),
                             ("texture", "texture", s, s, 0, 0, "svg:overlay", 0.35),
                             ("shapes", "shapes", s, s, 0, 0, "svg:src-over", 1.0),
                             ("shade", "shapes", 12000, 10000, 3000, 4000, "svg:multiply", 1.0),
                             ("sprites", "sprites", s, 8192, 0, 6000, "svg:src-over", 1.0),
                             ("glow", "glow", 8000, 8000, 6000, 2000, "svg:screen", 0.7)]
    sys.exit(f"unknown document {name!r}")


NAMES = ["psb16k-rle", "psb16k-zip", "psb64k", "ora16k"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out, args = sys.argv[1], sys.argv[2:]
    size = None
    if args[:1] == ["--size"]:
        size, args = int(args[1]), args[2:]
    os.makedirs(out, exist_ok=True)
    for name in args or NAMES:
        form, width, height, layers = document(name)
        if size:
            f = size / width
            width = height = size
            if form == "ora":
                layers = [(n, k, max(1, int(w * f)), max(1, int(h * f)), int(x * f), int(y * f), op, o)
                          for (n, k, w, h, x, y, op, o) in layers]
        path = os.path.join(out, f"{name}.{form}")
        scratch = tempfile.mkdtemp(prefix="big-doc-", dir=out)
        try:
            with multiprocessing.Pool(min(len(layers), os.cpu_count() or 1)) as pool:
                (write_psb if form == "psb" else write_ora)(path, width, height, layers, pool, scratch)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        print(f"{path}: {width} x {height}, {len(layers)} layers, {os.path.getsize(path) / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
