#!/usr/bin/env python3
"""Writes examples/garden.ora, the example layer stack, from nothing but code.

An OpenRaster file is a zip holding `mimetype` (stored first, uncompressed),
`stack.xml` and the layer PNGs. The picture is a small evening scene that
uses several blend modes, an opacity, a hidden layer, a group with its own
mode and opacity, and a layer that reaches past the image's edge. The output
is byte-for-byte reproducible: fixed zip dates, fixed PNG filters.

    python3 examples/make_example_stack.py [OUT.ora]
"""
import math
import os
import struct
import sys
import zipfile
import zlib

W, H = 240, 160


def png(width, height, pixel):
    """PNG bytes of an 8-bit RGBA picture; pixel(x, y) gives (r, g, b, a), y down."""
    rows = []
    prev = bytes(width * 4)
    for y in range(height):
        raw = bytearray()
        for x in range(width):
            raw.extend(pixel(x, y))
        # Per row, the filter whose bytes have the smallest sum of magnitudes,
        # the usual heuristic; Sub suits horizontal gradients, Up vertical ones.
        sub = bytes((raw[i] - (raw[i - 4] if i >= 4 else 0)) & 255 for i in range(len(raw)))
        up = bytes((raw[i] - prev[i]) & 255 for i in range(len(raw)))
        cost = lambda b: sum(v if v < 128 else 256 - v for v in b)
        best = min(((0, bytes(raw)), (1, sub), (2, up)), key=lambda c: cost(c[1]))
        rows.append(bytes([best[0]]) + best[1])
        prev = bytes(raw)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def clamp(v):
    return max(0, min(255, int(v)))


def mix(a, b, t):
    return tuple(clamp(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


# Layers, each (file, width, height, pixel function).

def sky(x, y):  # opaque: deep blue at the top to orange at the horizon
    return mix((40, 60, 140, 255), (250, 160, 90, 255), y / (H - 1))


def sun(x, y):  # a disc with a soft edge, for Screen
    d = math.hypot(x - 29.5, y - 29.5)
    a = clamp((30 - d) * 40)
    return (255, 230, 120, a)


def hills(x, y):  # reaches 20 pixels past each side of the image
    top = 30 + 14 * math.sin(x / 23.0) + 8 * math.sin(x / 7.0 + 1)
    if y < top:
        return (0, 0, 0, 0)
    g = clamp(90 + (y - top) * 1.5)
    return (40, g, 50, 255)


def rays(x, y):  # half-transparent stripes, for Addition inside the group
    on = ((x + y) // 10) % 2 == 0
    return (90, 70, 20, 128) if on else (0, 0, 0, 0)


def haze(x, y):  # a radial white glow, for Soft Light inside the group
    d = math.hypot(x - 49.5, y - 39.5) / 50.0
    return (255, 255, 255, clamp(255 * (1 - d)))


def shadow(x, y):  # a dark ellipse, subtracted at opacity 0.6
    d = math.hypot((x - 44.5) / 45.0, (y - 14.5) / 15.0)
    return (90, 90, 60, 255) if d <= 1 else (0, 0, 0, 0)


def note(x, y):  # hidden: a red box with a cross; it must not appear
    edge = x < 3 or y < 3 or x > 56 or y > 36 or abs(x * 40 - y * 60) < 60
    return (255, 0, 0, 255) if edge else (255, 255, 255, 200)


def tint(x, y):  # violet, for Color, fading from left to right
    return (150, 60, 200, clamp(220 - x * 2))


LAYERS = {
    "data/sky.png": (W, H, sky),
    "data/sun.png": (60, 60, sun),
    "data/hills.png": (W + 40, 70, hills),
    "data/rays.png": (140, 100, rays),
    "data/haze.png": (100, 80, haze),
    "data/shadow.png": (90, 30, shadow),
    "data/note.png": (60, 40, note),
    "data/tint.png": (110, 50, tint),
}

# The stack, topmost first as OpenRaster lists it: layers are
# (name, file, x, y, attributes), groups (name, x, y, attributes, children);
# a group's children are placed relative to it. The attributes are those of
# stack.xml, in the order written. make_psd.py draws garden.psd from this too.
SCENE = [
    ("note", "data/note.png", 170, 110, [("visibility", "hidden")]),
    ("tint", "data/tint.png", 0, 0, [("composite-op", "svg:color")]),
    ("shadow", "data/shadow.png", 20, 125, [("opacity", "0.6"), ("composite-op", "layerblend:subtract")]),
    ("glow", 100, 0, [("opacity", "0.8"), ("composite-op", "svg:overlay")], [
        ("haze", "data/haze.png", 20, 10, [("composite-op", "svg:soft-light")]),
        ("rays", "data/rays.png", 0, 0, [("composite-op", "svg:plus")]),
    ]),
    ("hills", "data/hills.png", -20, 90, [("composite-op", "svg:multiply")]),
    ("sun", "data/sun.png", 150, 20, [("composite-op", "svg:screen")]),
    ("sky", "data/sky.png", 0, 0, []),
]


def is_layer(node):
    """A layer of SCENE, (name, file, x, y, attributes), and not a group."""
    return isinstance(node[1], str)


def stack_xml(nodes, indent):
    lines = []
    for node in nodes:
        if is_layer(node):
            name, src, x, y, attrs = node
            extra = "".join(' %s="%s"' % a for a in attrs)
            lines.append('%s<layer name="%s" src="%s" x="%d" y="%d"%s/>' % (indent, name, src, x, y, extra))
        else:
            name, x, y, attrs, children = node
            extra = "".join(' %s="%s"' % a for a in attrs)
            lines.append('%s<stack name="%s" x="%d" y="%d"%s>' % (indent, name, x, y, extra))
            lines.extend(stack_xml(children, indent + "  "))
            lines.append("%s</stack>" % indent)
    return lines


STACK_XML = """<?xml version="1.0" encoding="UTF-8"?>
<image version="0.0.5" w="%d" h="%d">
  <stack>
%s
  </stack>
</image>
""" % (W, H, "\n".join(stack_xml(SCENE, "    ")))


def write(path):
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        def add(name, data, method):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
        add("mimetype", b"image/openraster", zipfile.ZIP_STORED)
        add("stack.xml", STACK_XML.encode(), zipfile.ZIP_DEFLATED)
        for name, (w, h, f) in LAYERS.items():
            add(name, png(w, h, f), zipfile.ZIP_STORED)  # PNGs are compressed already
    os.replace(tmp, path)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "garden.ora")
    write(out)
    print("wrote %s (%d bytes)" % (out, os.path.getsize(out)))
