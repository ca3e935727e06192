#!/usr/bin/env python3
"""Writes examples/garden.psd: the scene of garden.ora (make_example_stack.py)
as a layered Photoshop document, from nothing but code. Flattened, the two
give the same picture: the opacities 0.6 and 0.8 are the bytes 153 and 204.

    python3 examples/make_psd.py [OUT.psd]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_example_stack as garden  # noqa: E402
from psd_writer import OPS, Group, Layer, write_psd  # noqa: E402

KEYS = {op: key for key, op in OPS.items()}


def nodes(scene, dx, dy):
    out = []
    for node in scene:
        if garden.is_layer(node):
            name, src, x, y, attrs = node
            attrs = dict(attrs)
            w, h, pixel = garden.LAYERS[src]
            out.append(Layer(name, (dx + x, dy + y, w, h), pixel, **common(attrs)))
        else:
            name, x, y, attrs, children = node
            out.append(Group(name, nodes(children, dx + x, dy + y), **common(dict(attrs))))
    return out


def common(attrs):
    return {"key": KEYS[attrs.get("composite-op", "svg:src-over")],
            "opacity": round(float(attrs.get("opacity", "1")) * 255),
            "hidden": attrs.get("visibility") == "hidden"}


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "garden.psd")
    write_psd(out, garden.W, garden.H, nodes(garden.SCENE, 0, 0))
    print("wrote %s (%d bytes)" % (out, os.path.getsize(out)))
