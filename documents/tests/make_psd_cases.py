#!/usr/bin/env python3
"""Writes the Photoshop documents the tool's tests read, into OUTDIR:

  twins/NAME.psd or .psb, and NAME.ora   the same stack in both forms: the
                                         tool must flatten both to the same bytes
  ignore/NAME.psd and NAME.ora           features the tool cannot draw; with
                                         --ignore-unsupported it draws the twin
  rules/NAME.psd                         the rules that no OpenRaster stack can
                                         express (clipping, masks on groups,
                                         pass-through below full opacity,
                                         Invert): the tests draw them with a
                                         model of their own
  stored/NAME.psd                        stored pictures, with and without layers
  bad/NAME.psd                           hostile or unsupported documents

    python3 make_psd_cases.py OUTDIR
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
from psd_writer import (OPS, RAW, RLE, ZIP, ZIP_PREDICTED, Group, Layer, Mask,  # noqa: E402
                        psd_bytes, write_ora, write_psd)

W, H = 20, 14


def noise(seed, opaque=False):
    """Seeded pixels, biased towards the bytes 0 and 255 and towards runs
    (which RLE packs), with every kind of alpha."""
    def value(x, y, k):
        v = (x // 3 * 73856093) ^ (y * 19349663) ^ ((seed * 4 + k) * 83492791)
        v = (v ^ (v >> 13)) * 0x5bd1e995 & 0xffffffff
        v ^= v >> 15
        choice = v % 8
        return 0 if choice == 0 else 255 if choice == 1 else (v >> 8) & 255

    def pixel(x, y):
        a = 255 if opaque else value(x, y, 3)
        return (value(x, y, 0), value(x, y, 1), value(x, y, 2), a)
    return pixel


def base():
    return Layer("base", (0, 0, W, H), noise(1, opaque=True), compression=RAW)


def twins():
    cases = {}
    # Every blend key over an opaque backdrop, through every compression.
    methods = [RAW, RLE, ZIP, ZIP_PREDICTED]
    for i, key in enumerate(OPS):
        cases["mode-" + key.strip()] = ([Layer(key, (2, 1, 14, 10), noise(10 + i), key=key,
                                               compression=methods[i % 4]), base()], 1)
    cases["opacities"] = ([Layer("o%d" % o, (i * 2, i, 12, 9), noise(30 + i), key=k, opacity=o)
                           for i, (o, k) in enumerate([(0, "mul "), (1, "norm"), (77, "scrn"), (128, "over"),
                                                       (204, "diff"), (254, "hue ")])] + [base()], 1)
    # Every opacity byte, over every alpha: the opacity must be the float
    # nearest byte / 255, as stack.xml's decimal reads.
    sweep = lambda o: lambda x, y: ((x * 13 + o) & 255, (y * 29) & 255, o, (x * 16 + y + o * 7) & 255)  # noqa: E731
    cases["opacity-sweep"] = ([Layer("o%d" % o, (0, 0, 16, 16), sweep(o), opacity=o, compression=ZIP)
                               for o in range(256)] + [base()], 1)
    cases["hidden"] = ([Layer("hidden", (0, 0, W, H), noise(40), hidden=True),
                        Group("hidden group", [Layer("inside", (3, 3, 9, 9), noise(41))], hidden=True),
                        Layer("shown", (5, 2, 8, 8), noise(42), key="lite"), base()], 1)
    nested = Group("outer", [
        Layer("top", (1, 1, 10, 6), noise(50), key="sLit"),
        Group("inner", [Layer("a", (4, 4, 10, 8), noise(51), key="idiv"),
                        Layer("b", (0, 3, 12, 7), noise(52))], key="mul ", opacity=180),
        Layer("bottom", (6, 0, 9, 12), noise(53), key="div "),
    ], key="scrn", opacity=200)
    cases["groups"] = ([Layer("over all", (8, 6, 10, 7), noise(54), key="colr"), nested, base()], 1)
    cases["groups-psb"] = (cases["groups"][0], 2)
    # Pass-through at full opacity composites its layers into the parent
    # (the Multiply below reaches the base).
    cases["pass-through"] = ([
        Group("full", [Layer("f1", (3, 0, 12, 12), noise(62), key="mul "),
                       Group("nested", [Layer("n1", (0, 6, 20, 4), noise(63), key="smud")], key="pass")],
              key="pass"),
        Group("hidden pass", [Layer("x", (0, 0, 5, 5), noise(64))], key="pass", hidden=True),
        base()], 1)
    gradient = lambda x, y: (x * 37 + y * 11) & 255  # noqa: E731
    cases["masks"] = ([
        Layer("inside", (1, 1, 12, 10), noise(70), mask=Mask((3, 2, 6, 5), gradient, default=0)),
        Layer("around", (8, 4, 10, 8), noise(71), key="mul ", mask=Mask((6, 0, 14, 14), gradient, default=255)),
        Layer("overlap", (0, 6, 11, 8), noise(72), key="scrn", mask=Mask((-3, 10, 8, 9), gradient, default=90)),
        Layer("disabled", (12, 0, 8, 6), noise(73), mask=Mask((12, 0, 4, 4), gradient, disabled=True)),
        Layer("opaque", (4, 8, 9, 6), noise(74), transparency=False, opacity=200,
              mask=Mask((4, 8, 9, 6), gradient), compression=[ZIP, RLE, RAW, ZIP_PREDICTED]),
        Layer("empty mask", (14, 8, 6, 6), noise(75), mask=Mask((0, 0, 0, 0), gradient, default=128)),
        base()], 1)
    cases["masks-psb"] = (cases["masks"][0], 2)
    cases["edges"] = ([
        Layer("left top", (-5, -3, 9, 8), noise(80)),
        Layer("right bottom", (15, 10, 9, 8), noise(81), key="diff"),
        Layer("outside", (30, -20, 5, 5), noise(82)),
        Layer("beyond all", (-4, -4, W + 8, H + 8), noise(83), key="over", opacity=150),
        Layer("wide", (-150, 5, 320, 3), lambda x, y: (x & 255, 200, 0, 255 if x % 200 < 150 else 0)),
        Layer("empty", (3, 3, 0, 0), None),
        base()], 1)
    cases["compression"] = ([
        Layer("raw", (0, 0, 7, 7), noise(90), compression=RAW),
        Layer("rle", (6, 0, 7, 7), noise(91), compression=RLE, key="dark"),
        Layer("zip", (0, 7, 7, 7), noise(92), compression=ZIP, key="lum "),
        Layer("zip predicted", (6, 7, 7, 7), noise(93), compression=ZIP_PREDICTED, key="sat "),
        Layer("mixed", (12, 2, 8, 10), noise(94), compression=[ZIP_PREDICTED, RAW, ZIP, RLE], key="fdiv"),
        base()], 1)
    cases["compression-psb"] = (cases["compression"][0], 2)
    cases["no-transparency"] = ([Layer("opaque", (3, 2, 10, 8), noise(95), transparency=False, key="fsub"),
                                 Layer("alone", (0, 0, 6, 6), noise(96), transparency=False)], 1)
    cases["names"] = ([Layer("Ünïcødé 🌿 layer", (0, 0, 4, 4), noise(97), pascal_name="plain"), base()], 1)
    # Colour kept under alpha 0 must not show: over the empty canvas of a
    # group, Multiply copies its invisible red, which Screen would see.
    red_strip = lambda x, y: (255, 0, 0, 255 if 4 <= x < 8 and y == 3 else 0)  # noqa: E731
    cases["hidden-colour"] = ([Group("group", [Layer("top", (0, 0, 16, 8), lambda x, y: (0, 0, 255, 255), key="scrn"),
                                               Layer("shade", (0, 0, 16, 8), red_strip, key="mul ")]),
                               Layer("background", (0, 0, W, H), lambda x, y: (255, 255, 255, 255))], 1)
    # Solid fills: the colour over the image (an empty rectangle), over a
    # rectangle, through a mask; one that stores its pixels.
    cases["solid-fills"] = ([
        Layer("stored", (3, 2, 6, 5), noise(110), fill=(9, 99, 199), key="mul "),
        Layer("masked", (0, 0, 0, 0), None, fill=(250.4, 20.6, 0), key="scrn", opacity=200,
              mask=Mask((2, 3, 9, 6), lambda x, y: (x * 29 + y * 50) & 255, default=0)),
        Layer("rectangle", (10, 4, 8, 7), None, fill=(30, 60, 90), key="over"),
        Layer("everywhere", (0, 0, 0, 0), None, fill=(200, 180, 160), opacity=90),
        base()], 1)
    # Fill opacity folds into opacity for every mode but the four that
    # Photoshop treats otherwise.
    cases["fill-opacity"] = ([Layer("f%d" % i, (i, i // 2, 12, 9), noise(120 + i), key=k, opacity=o, fill_opacity=f)
                              for i, (k, o, f) in enumerate([("norm", 255, 128), ("mul ", 200, 77), ("scrn", 128, 254),
                                                             ("hue ", 255, 0), ("sLit", 3, 250), ("fsub", 255, 255)])]
                             + [base()], 1)
    # 16-bit samples through every compression, a mask, the PSB form; the
    # twin holds them converted.
    wide = lambda k: lambda x, y: ((x * 4099 + y * 977 + k) & 0xFFFF, (x * 131 + k * 7919) & 0xFFFF,  # noqa: E731
                                   (y * 6151 + k) & 0xFFFF, 0xFFFF if (x + y + k) % 5 else (x * 3000 + k) & 0xFFFF)
    deep = [Layer("m%d" % m, (m * 3, m, 10, 9), noise(130 + m), pixel16=wide(m), compression=m, key=list(OPS)[m * 5])
            for m in (RAW, RLE, ZIP, ZIP_PREDICTED)]
    deep.append(Layer("masked", (4, 3, 9, 8), noise(134), pixel16=wide(9), key="lite",
                      mask=Mask((5, 4, 6, 5), lambda x, y: (x * 40 + y * 30) & 255, default=255)))
    cases["rgb16"] = (deep + [base()], 1, {"depth": 16})
    cases["rgb16-psb"] = (deep + [base()], 2, {"depth": 16})
    cases["rgb16-layer-info"] = (deep + [base()], 1, {"depth": 16, "layers_in_lr16": False})
    grey = [Layer("g%d" % i, (i * 2, i, 11, 8), noise(140 + i), key=k, compression=i % 4)
            for i, k in enumerate(["norm", "mul ", "diff", "lum "])]
    cases["grey"] = (grey + [base()], 1, {"mode": 1})
    cases["grey16"] = (grey + [base()], 1, {"mode": 1, "depth": 16})
    return cases


def rule_cases():
    gradient = lambda x, y: (x * 37 + y * 11) & 255  # noqa: E731
    fine = {}
    # Clipping: a layer base with two clipped layers (modes, a mask, an
    # opacity, one hidden), a group base with a clipped group above it, a
    # clipped Invert, a base that is hidden, fill opacity on a base.
    fine["clipping"] = [
        Layer("over hidden base", (0, 0, 20, 14), noise(151), key="scrn", clipping=1),
        Layer("hidden base", (2, 2, 9, 9), noise(150), hidden=True),
        Layer("inverted", (0, 0, 0, 0), None, blocks=[("nvrt", b"")], adjustment=True, clipping=1, opacity=160),
        Group("clipped group", [Layer("c1", (0, 0, 12, 12), noise(152), key="hLit"),
                                Layer("c2", (6, 5, 10, 8), noise(153))], key="mul ", clipping=1),
        Group("group base", [Layer("b1", (8, 6, 9, 7), noise(154)), Layer("b2", (12, 2, 6, 6), noise(155), key="diff")],
              opacity=220, mask=Mask((9, 3, 8, 9), gradient, default=0)),
        Layer("hidden clipped", (0, 0, 20, 14), noise(156), clipping=1, hidden=True),
        Layer("clipped masked", (-2, 1, 14, 10), noise(157), key="colr", clipping=1, opacity=170,
              mask=Mask((0, 0, 9, 9), gradient, default=255)),
        Layer("clipped", (1, 0, 10, 12), noise(158), key="mul ", clipping=1),
        Layer("base", (2, 1, 9, 8), noise(159), key="over", opacity=200, fill_opacity=150,
              mask=Mask((4, 2, 6, 6), gradient, default=128)),
        base()]
    # Masks on groups: isolated, disabled, on a pass-through group at full
    # opacity (a per-pixel opacity), the empty mask of outside value alone.
    fine["group-masks"] = [
        Group("pass masked", [Layer("p1", (0, 4, 20, 6), noise(160), key="mul ")], key="pass",
              mask=Mask((3, 0, 10, 14), gradient, default=0)),
        Group("disabled", [Layer("d1", (5, 5, 8, 8), noise(161), key="idiv")],
              mask=Mask((0, 0, 4, 4), gradient, disabled=True)),
        Group("empty mask", [Layer("e1", (12, 0, 8, 8), noise(162), key="sLit")], key="scrn",
              mask=Mask((0, 0, 0, 0), None, default=100)),
        Group("isolated", [Layer("i1", (1, 1, 10, 10), noise(163)), Layer("i2", (6, 3, 9, 9), noise(164), key="lddg")],
              key="over", opacity=180, mask=Mask((2, 2, 11, 9), gradient, default=40)),
        base()]
    # Pass-through below full opacity, nested, holding an Invert.
    fine["pass-through-opacity"] = [
        Group("half", [Layer("h1", (0, 0, 10, 14), noise(170), key="hLit"),
                       Group("inner", [Layer("n1", (3, 3, 12, 6), noise(171), key="mul "),
                                       Layer("inv", (0, 0, 0, 0), None, blocks=[("nvrt", b"")], adjustment=True,
                                             opacity=100)], key="pass", opacity=77),
                       Layer("h2", (5, 5, 10, 6), noise(172))], key="pass", opacity=128),
        Layer("low", (0, 2, 20, 10), noise(173), key="smud"),
        base()]
    # Invert layers: over the image, through a mask and an opacity, inside
    # an isolated group over partly transparent pixels.
    fine["invert"] = [
        Layer("masked invert", (0, 0, 0, 0), None, blocks=[("nvrt", b"")], adjustment=True, opacity=200,
              mask=Mask((4, 2, 10, 9), gradient, default=30)),
        Group("group", [Layer("inv", (0, 0, 0, 0), None, blocks=[("nvrt", b"")], adjustment=True),
                        Layer("g1", (2, 2, 12, 9), noise(180))], key="mul "),
        Layer("invert", (0, 0, 0, 0), None, blocks=[("nvrt", b"")], adjustment=True),
        Layer("half", (6, 0, 10, 14), noise(181)),
        base()]
    return fine


def stored_cases():
    picture = lambda x, y: ((x * 13) & 255, (y * 17) & 255, (x * y) & 255, 255 if (x + y) % 3 else (x * 20) & 255)  # noqa: E731
    return {
        "layers": psd_bytes(W, H, [Layer("a", (0, 0, 5, 5), noise(190)), base()], merged=picture, merged_alpha=True),
        "no-layers": psd_bytes(W, H, [], merged=picture),
        "no-layers-raw16": psd_bytes(W, H, [], merged=picture, merged_compression=RAW, depth=16),
        "grey-no-layers": psd_bytes(W, H, [], merged=picture, mode=1, merged_alpha=True),
        "truncated": psd_bytes(W, H, [], merged=picture)[:-40],
        # 2 x 2 at 16 bits: rows of 4 bytes, the second of the first plane 5.
        "rle16-overrun": psd_bytes(2, 2, [], merged=picture, merged_compression=RAW, depth=16)[:-26] +
        struct.pack(">H6H", RLE, 5, 6, 5, 5, 5, 5) + b"\x03abcd" + b"\x04abcde" + b"\x03abcd" * 4,
    }


FEATURES = [
    ("effects", {"blocks": [("lfx2", bytes(8))]}),
    ("vector mask", {"blocks": [("vmsk", bytes(8))]}),
    ("knockout", {"blocks": [("knko", b"\x01\0\0\0")]}),
    ("gradient", {"blocks": [("GdFl", bytes(8))], "adjustment": True}),
    ("levels", {"blocks": [("levl", bytes(8))], "adjustment": True}),
]


def ignore_cases():
    layers = [Layer(name, (i * 2, i, 10, 8), noise(100 + i), key=list(OPS)[i * 3 % 19], **extra)
              for i, (name, extra) in enumerate(FEATURES)]
    return {"features": (layers + [base()], 1)}


def bad_cases():
    small = lambda **k: Layer("small", (0, 0, 4, 3), noise(200), **k)  # noqa: E731
    ch = lambda method, data: struct.pack(">H", method) + data  # noqa: E731
    cases = {}

    def doc(nodes, **options):
        return psd_bytes(W, H, nodes, **options)
    cases["cmyk"] = doc([small()], mode=4, header_channels=4)
    cases["lab"] = doc([small()], mode=9)
    cases["rgb32"] = doc([small()], depth=32)
    # The header is refused first; the merged picture's rows are left out.
    cases["too-wide"] = psd_bytes(30001, 2, [small()])[:400]
    cases["psb-too-tall"] = psd_bytes(2, 300001, [small()], version=2)[:400]
    cases["too-many-channels"] = doc([small()], header_channels=57)
    v3 = bytearray(doc([small()]))
    v3[5] = 3
    cases["version-3"] = bytes(v3)
    good = doc([small(), base()])
    cases["truncated"] = good[:len(good) // 2]
    cut = bytearray(good)
    cut[26:30] = struct.pack(">I", 4000000000)
    cases["section-past-end"] = bytes(cut)
    cases["count-too-large"] = doc([small(), base()], count=5)
    cases["count-too-small"] = doc([small(), base()], count=1)
    # Channel data. The small layer is 4 x 3.
    rows = lambda *r: struct.pack(">%dH" % len(r), *[len(x) for x in r]) + b"".join(r)  # noqa: E731
    fine = b"\x03abcd"
    cases["rle-row-overrun"] = doc([small(channels=[(0, ch(RLE, rows(fine, b"\x04abcde", fine)))])])
    cases["rle-counts-disagree"] = doc([small(channels=[(0, ch(RLE, rows(fine, fine, fine) + b"xx"))])])
    cases["rle-literal-past-row"] = doc([small(channels=[(0, ch(RLE, rows(fine, b"\x03ab", fine)))])])
    cases["rle-row-short"] = doc([small(channels=[(0, ch(RLE, rows(fine, b"\x02abc", fine)))])])
    cases["rle-counts-past-channel"] = doc([small(channels=[(0, ch(RLE, b"\0\1"))])])
    wide_row = b"\x07abcdefgh"  # a 16-bit row of the small layer: 8 bytes
    cases["rle16-row-overrun"] = doc([small(channels=[(0, ch(RLE, rows(wide_row, b"\x08abcdefghi", wide_row)))])],
                                     depth=16, layers_in_lr16=False)
    cases["zip-more"] = doc([small(channels=[(0, ch(ZIP, zlib.compress(bytes(13))))])])
    cases["zip-fewer"] = doc([small(channels=[(0, ch(ZIP_PREDICTED, zlib.compress(bytes(11))))])])
    cases["zip-corrupt"] = doc([small(channels=[(0, ch(ZIP, b"\x78\x9c garbage that is not deflate"))])])
    cases["zip-cut"] = doc([small(channels=[(0, ch(ZIP, zlib.compress(bytes(12))[:-6]))])])
    cases["raw-short"] = doc([small(channels=[(0, ch(RAW, bytes(11)))])])
    cases["unknown-compression"] = doc([small(channels=[(0, ch(7, bytes(12)))])])
    cases["channel-twice"] = doc([small(channels=[(0, ch(RAW, bytes(12))), (0, ch(RAW, bytes(12)))])])
    cases["channel-past-section"] = doc([small(channels=[(0, ch(RAW, bytes(12)))], claimed={0: 5000})])
    cases["layer-too-many-channels"] = doc([small(channels=[(0, ch(RAW, bytes(12)))] * 57)])
    cases["mask-without-data"] = doc([small(channels=[(-2, ch(RAW, bytes(12)))])])
    # Rectangles.
    cases["negative-size"] = doc([small(psd_rect=(5, 0, 2, 4), channels=[])])
    cases["coordinate-out-of-range"] = doc([small(psd_rect=(-2**31, 0, 3, 4), channels=[])])
    cases["layer-beyond-psd-limit"] = doc([small(psd_rect=(0, 0, 1, 30001), channels=[])])
    cases["layer-above-max-pixels"] = doc([small(psd_rect=(0, 0, 20000, 20000), channels=[(0, ch(RAW, b""))])])
    big_mask = Mask((0, 0, 20000, 20000), lambda x, y: 0)
    cases["mask-above-max-pixels"] = doc([small(mask=big_mask, channels=[(-2, ch(RAW, b""))])])
    # Groups.
    cases["divider-without-group"] = doc([small(), Layer("divider", (0, 0, 0, 0), None, blocks=[
        ("lsct", struct.pack(">I", 3))], channels=[])])
    cases["group-without-divider"] = doc([Layer("folder", (0, 0, 0, 0), None, blocks=[
        ("lsct", struct.pack(">I", 1))], channels=[]), small()])
    deep = small()
    for i in range(70):
        deep = Group("g%d" % i, [deep])
    cases["groups-too-deep"] = doc([deep])
    cases["unknown-blend-key"] = doc([small(key="diss")])
    cases["bad-unicode-name"] = doc([small(blocks=[("luni", struct.pack(">I", 1000) + b"\0a")])])
    for name, extra in FEATURES:
        cases["feature-" + name.replace(" ", "-")] = doc([small(**extra), base()])
    cases["clipped-without-base"] = doc([small(clipping=1)])
    cases["fill-opacity-difference"] = doc([small(key="diff", blocks=[("iOpa", b"\x80\0\0\0")]), base()])
    # Blend-if: the red channel's source range starts at 40.
    cases["feature-blend-if"] = doc([small(ranges=bytes([0, 0, 255, 255] * 2) * 2 + bytes([40, 40, 255, 255]) +
                                           bytes([0, 0, 255, 255] * 3))])
    cases["feature-mask-density"] = doc([small(mask=Mask((0, 0, 4, 3), lambda x, y: 200, density=128))])
    cases["fill-descriptor-version"] = doc([small(blocks=[("SoCo", bytes(8))], channels=[])])
    cases["fill-colour-out-of-range"] = doc([small(fill=(300, 0, 0), channels=[])])
    return cases


def main(out):
    for sub in ("twins", "ignore", "rules", "stored", "bad"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    for sub, cases in (("twins", twins()), ("ignore", ignore_cases())):
        for name, case in cases.items():
            nodes, version, form = case if len(case) == 3 else case + ({},)
            path = os.path.join(out, sub, name)
            write_psd(path + (".psb" if version == 2 else ".psd"), W, H, nodes, version=version, **form)
            write_ora(path + ".ora", W, H, nodes, depth=form.get("depth", 8), mode=form.get("mode", 3))
    for name, nodes in rule_cases().items():
        write_psd(os.path.join(out, "rules", name + ".psd"), W, H, nodes)
    for name, data in stored_cases().items():
        with open(os.path.join(out, "stored", name + ".psd"), "wb") as f:
            f.write(data)
    for name, data in bad_cases().items():
        with open(os.path.join(out, "bad", name + ".psd"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
