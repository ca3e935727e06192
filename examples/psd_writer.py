"""Writes small layered Photoshop documents (PSD, and PSB, the large-document
form) and the same stacks as OpenRaster, with nothing but the standard
library. Used by make_psd.py (the example) and by the tool's tests, which
flatten both forms and expect the same picture.

A stack is a list of nodes, topmost first as OpenRaster lists them:

    Layer(name, (left, top, width, height), pixel, key="norm", opacity=255, ...)
    Group(name, children, key="norm", opacity=255, hidden=False)

pixel(x, y) gives (r, g, b, a) at a point of the layer, (0, 0) its top-left
corner. Documents are RGB or Grayscale at 8 or 16 bits per channel; the
stored picture that follows the layers is black unless one is given.
"""
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_example_stack import png  # noqa: E402

RAW, RLE, ZIP, ZIP_PREDICTED = 0, 1, 2, 3

# Photoshop's blend keys and OpenRaster's composite-op names.
OPS = {
    "norm": "svg:src-over", "mul ": "svg:multiply", "scrn": "svg:screen", "over": "svg:overlay",
    "dark": "svg:darken", "lite": "svg:lighten", "div ": "svg:color-dodge", "idiv": "svg:color-burn",
    "hLit": "svg:hard-light", "sLit": "svg:soft-light", "diff": "svg:difference", "smud": "svg:exclusion",
    "hue ": "svg:hue", "sat ": "svg:saturation", "colr": "svg:color", "lum ": "svg:luminosity",
    "lddg": "svg:plus", "fsub": "layerblend:subtract", "fdiv": "layerblend:divide",
}


class Mask:
    """A user mask: value(x, y) over its own rectangle, `default` outside.
    density: a user mask density byte, written as a mask parameter."""

    def __init__(self, rect, value, default=0, disabled=False, density=None):
        self.rect, self.value, self.default, self.disabled = rect, value, default, disabled
        self.density = density

    def at(self, x, y):  # image coordinates
        left, top, w, h = self.rect
        if left <= x < left + w and top <= y < top + h:
            return self.value(x - left, y - top)
        return self.default


class Layer:
    """compression: one method for every channel, or a list in channel order
    (transparency, red, green, blue, mask). blocks: extra additional-information
    blocks (key, data). adjustment: an adjustment layer, which the OpenRaster
    twin leaves out. psd_rect (top, left, bottom, right), channels
    ([(id, bytes with the compression field)]) and claimed ({id: length})
    replace what is written, for hostile documents."""

    def __init__(self, name, rect, pixel=None, key="norm", opacity=255, hidden=False, transparency=True,
                 mask=None, compression=RLE, clipping=0, blocks=(), adjustment=False, psd_rect=None,
                 channels=None, claimed=None, pascal_name=None, ranges=None, pixel16=None, fill=None,
                 fill_opacity=255):
        self.name, self.rect, self.pixel, self.key, self.opacity = name, rect, pixel, key, opacity
        self.hidden, self.transparency, self.mask, self.compression = hidden, transparency, mask, compression
        self.clipping, self.blocks, self.adjustment = clipping, list(blocks), adjustment
        self.psd_rect, self.channels, self.pascal_name = psd_rect, channels, pascal_name
        self.claimed = claimed or {}
        self.ranges = ranges
        self.pixel16 = pixel16  # (x, y) -> 16-bit (r, g, b, a), for 16-bit documents
        # A solid colour fill (r, g, b): stored with its pixels when `pixel`
        # is given, else as the colour alone over `rect` (the image when empty).
        self.fill = fill
        self.fill_opacity = fill_opacity  # Photoshop's fill opacity byte: drawn as round(opacity x fill)
        if fill_opacity != 255:
            self.blocks.append(("iOpa", bytes([fill_opacity, 0, 0, 0])))
        if fill is not None:
            self.blocks.append(("SoCo", solid_colour(*fill)))

    def pixels(self):
        left, top, w, h = self.rect
        return [[self.pixel(x, y) for x in range(w)] for y in range(h)]

    def samples(self, form):
        """Rows of (r, g, b, a) samples at the document's depth."""
        left, top, w, h = self.rect
        if form.depth == 16:
            wide = self.pixel16 or (lambda x, y: tuple(v * 257 for v in self.pixel(x, y)))
            return [[wide(x, y) for x in range(w)] for y in range(h)]
        return self.pixels()

    def shown_pixel(self, form):
        """(x, y) -> the 8-bit RGBA pixel the reader makes of it."""
        if form.depth == 16:
            wide = self.pixel16 or (lambda x, y: tuple(v * 257 for v in self.pixel(x, y)))
            pixel = lambda x, y: tuple(to_8_bits(v) for v in wide(x, y))  # noqa: E731
        else:
            pixel = self.pixel
        if form.grey:
            return lambda x, y: (pixel(x, y)[0],) * 3 + (pixel(x, y)[3],)
        return pixel


class Form:
    """How a document stores samples: PSB or PSD, the depth, greyscale or
    RGB; and the image's size."""

    def __init__(self, wide=False, depth=8, grey=False, width=0, height=0):
        self.wide, self.depth, self.grey = wide, depth, grey
        self.width, self.height = width, height


class Group:
    def __init__(self, name, children, key="norm", opacity=255, hidden=False, blocks=(), mask=None, clipping=0):
        self.name, self.children, self.key, self.opacity, self.hidden = name, children, key, opacity, hidden
        self.blocks, self.mask, self.clipping = list(blocks), mask, clipping


# Channel data.

def packbits(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 2:
            out += bytes([257 - run, row[i]])
            i += run
            continue
        start = i
        while i < len(row) and i - start < 128 and not (i + 1 < len(row) and row[i + 1] == row[i]):
            i += 1
        if i == start:
            i += 1
        out += bytes([i - start - 1]) + bytes(row[start:i])
    return bytes(out)


def encode_channel(plane, width, height, method, wide, depth=8):
    """plane: width * height samples (bytes, or 16-bit values at depth 16);
    answers the compression field and data."""
    head = struct.pack(">H", method)
    if width * height == 0:
        return head
    rows = [list(plane[y * width:(y + 1) * width]) for y in range(height)]
    size = depth // 8
    mask = (1 << depth) - 1

    def raw(values):
        return b"".join(v.to_bytes(size, "big") for v in values)
    if method == RAW:
        return head + b"".join(raw(r) for r in rows)
    if method == RLE:
        packed = [packbits(raw(r)) for r in rows]
        counts = b"".join(struct.pack(">I" if wide else ">H", len(p)) for p in packed)
        return head + counts + b"".join(packed)
    if method == ZIP:
        return head + zlib.compress(b"".join(raw(r) for r in rows), 9)
    if method == ZIP_PREDICTED:
        deltas = b"".join(raw([r[0]] + [(r[x] - r[x - 1]) & mask for x in range(1, width)]) for r in rows)
        return head + zlib.compress(deltas, 9)
    raise ValueError(method)


def to_8_bits(v):
    """A 16-bit sample as the reader converts it: round(v x 255 / 65535)."""
    return (v * 255 + 32767) // 65535


# Layer records.

def block(key, data, wide=False):
    if len(data) % 2:
        data += b"\0"
    return b"8BIM" + key.encode("latin-1") + struct.pack(">Q" if wide else ">I", len(data)) + data


def solid_colour(r, g, b):
    """A solid fill's 'SoCo' block: version 16, then a descriptor whose
    'Clr ' item is an RGB colour of doubles."""
    def key(k):
        return struct.pack(">I", 0) + k.encode("latin-1")

    def name(text):
        units = (text + "\0").encode("utf-16-be")
        return struct.pack(">I", len(units) // 2) + units
    colour = name("") + key("RGBC") + struct.pack(">I", 3)
    for k, v in (("Rd  ", r), ("Grn ", g), ("Bl  ", b)):
        colour += key(k) + b"doub" + struct.pack(">d", v)
    return struct.pack(">I", 16) + name("") + key("null") + struct.pack(">I", 1) + key("Clr ") + b"Objc" + colour


def unicode_name(name):
    units = name.encode("utf-16-be")
    return struct.pack(">I", len(units) // 2) + units


def pascal(name):
    raw = name.encode("latin-1", "replace")[:255]
    data = bytes([len(raw)]) + raw
    return data + b"\0" * (-len(data) % 4)


def record(name, psd_rect, channels, key, opacity, clipping, flags, mask, blocks, wide, pascal_name=None,
           claimed=None, ranges=None):
    """channels: [(id, encoded bytes)]."""
    out = struct.pack(">iiiiH", *psd_rect, len(channels))
    for cid, data in channels:
        out += struct.pack(">hQ" if wide else ">hI", cid, (claimed or {}).get(cid, len(data)))
    out += b"8BIM" + key.encode("latin-1") + bytes([opacity, clipping, flags, 0])
    if mask is None:
        mask_data = b""
    else:
        left, top, w, h = mask.rect
        flags = (2 if mask.disabled else 0) | (16 if mask.density is not None else 0)
        mask_data = struct.pack(">iiiiBB", top, left, top + h, left + w, mask.default, flags)
        mask_data += b"\0\0" if mask.density is None else bytes([1, mask.density])
    extra = struct.pack(">I", len(mask_data)) + mask_data
    if ranges is None:
        ranges = bytes([0, 0, 255, 255] * 2) * 4  # the full range: composite and each of three channels
    extra += struct.pack(">I", len(ranges)) + ranges
    extra += pascal(name if pascal_name is None else pascal_name)
    extra += block("luni", unicode_name(name))
    for k, data in blocks:
        extra += block(k, data)
    return out + struct.pack(">I", len(extra)) + extra


def layer_records(node, form, out):
    """Appends (record bytes, channel data) pairs for `node`, bottom first."""
    wide = form.wide
    colours = [0] if form.grey else [0, 1, 2]

    def mask_channel(mask, method):
        ml, mt, mw, mh = mask.rect
        plane = [mask.value(x, y) * (257 if form.depth == 16 else 1) for y in range(mh) for x in range(mw)]
        return (-2, encode_channel(plane, mw, mh, method, wide, form.depth))
    if isinstance(node, Group):
        # Group records: empty raw channels each.
        empty = [(c, struct.pack(">H", RAW)) for c in [-1] + colours]
        out.append((record("</Layer group>", (0, 0, 0, 0), empty, "norm", 255, 0, 0, None,
                           [("lsct", struct.pack(">I", 3))], wide), empty))
        for child in reversed(node.children):
            layer_records(child, form, out)
        divider = struct.pack(">I", 1) + b"8BIM" + node.key.encode("latin-1")
        channels = list(empty)
        if node.mask is not None:
            channels.append(mask_channel(node.mask, RLE))
        out.append((record(node.name, (0, 0, 0, 0), channels, node.key, node.opacity, node.clipping,
                           2 if node.hidden else 0, node.mask, [("lsct", divider)] + node.blocks, wide), channels))
        return
    left, top, w, h = node.rect
    if node.channels is not None:
        channels = list(node.channels)
    elif node.fill is not None and node.pixel is None:
        channels = [(c, struct.pack(">H", RAW)) for c in [-1] + colours]
        if node.mask is not None:
            channels.append(mask_channel(node.mask, RLE))
    else:
        samples = node.samples(form)
        ids = ([-1] if node.transparency else []) + colours
        methods = node.compression if isinstance(node.compression, (list, tuple)) else [node.compression] * 5
        channels = []
        for i, cid in enumerate(ids):
            slot = 3 if cid == -1 else cid
            plane = [p[slot] for row in samples for p in row]
            channels.append((cid, encode_channel(plane, w, h, methods[i], wide, form.depth)))
        if node.mask is not None:
            channels.append(mask_channel(node.mask, methods[len(ids)]))
    psd_rect = node.psd_rect or (top, left, top + h, left + w)
    out.append((record(node.name, psd_rect, channels, node.key, node.opacity, node.clipping,
                       2 if node.hidden else 0, node.mask, node.blocks, wide, node.pascal_name, node.claimed,
                       node.ranges), channels))


def psd_bytes(width, height, nodes, version=1, count=None, mode=3, depth=8, header_channels=None,
              merged=None, merged_alpha=False, merged_compression=RLE, layers_in_lr16=None):
    """merged(x, y): the stored picture's (r, g, b, a), black by default;
    with merged_alpha the layer count is written negative and the picture
    has a transparency channel. 16-bit documents keep their layer records in
    an 'Lr16' block, as Photoshop writes them, unless layers_in_lr16 is False."""
    wide = version == 2
    grey = mode == 1
    form = Form(wide, depth if depth in (8, 16) else 8, grey)
    colours = 1 if grey else 3
    if header_channels is None:
        header_channels = colours + (1 if merged_alpha else 0)
    records = []
    for node in reversed(nodes):
        layer_records(node, form, records)
    stated = len(records) if count is None else count
    info = struct.pack(">h", -stated if merged_alpha else stated)
    info += b"".join(r for r, _ in records)
    for _, channels in records:
        info += b"".join(data for _, data in channels)
    info += b"\0" * (len(info) % 2)
    length = ">Q" if wide else ">I"
    if layers_in_lr16 is None:
        layers_in_lr16 = depth == 16
    if layers_in_lr16 and records:
        info += b"\0" * (-len(info) % 4)
        lr16 = b"8BIM" + b"Lr16" + struct.pack(length, len(info)) + info
        layers = struct.pack(length, 0) + struct.pack(">I", 0) + lr16
    else:
        layers = struct.pack(length, len(info)) + info + struct.pack(">I", 0)  # no global mask
    header = b"8BPS" + struct.pack(">H6xHIIHH", version, header_channels, height, width, depth, mode)
    # The stored picture, every channel in turn, as RLE rows (or raw).
    if merged is None and merged_compression == RLE:
        # Black, quickly, however large.
        row = packbits(bytes(width * form.depth // 8))
        rows = height * header_channels
        counts = struct.pack(">%d%s" % (rows, "I" if wide else "H"), *[len(row)] * rows)
        return header + struct.pack(">II", 0, 0) + struct.pack(length, len(layers)) + layers + \
            struct.pack(">H", RLE) + counts + row * rows
    picture = merged or (lambda x, y: (0, 0, 0, 255))
    scale = 257 if form.depth == 16 else 1
    planes = []
    for c in range(header_channels):
        slot = 3 if c == colours else min(c, 3)
        planes.append([picture(x, y)[slot] * scale if c <= colours else 0 for y in range(height) for x in range(width)])
    stored = b"".join(encode_channel(p, width, height, merged_compression, wide, form.depth)[2:] for p in planes)
    if merged_compression == RLE:
        # One table of row counts for all planes, then all rows.
        tables, rows = b"", b""
        step = 4 if wide else 2
        for p in planes:
            data = encode_channel(p, width, height, RLE, wide, form.depth)[2:]
            tables += data[:height * step]
            rows += data[height * step:]
        stored = tables + rows
    return header + struct.pack(">II", 0, 0) + struct.pack(length, len(layers)) + layers + \
        struct.pack(">H", merged_compression) + stored


def write_psd(path, width, height, nodes, **options):
    with open(path, "wb") as f:
        f.write(psd_bytes(width, height, nodes, **options))


# The OpenRaster twin: the stack the tool must draw, in stack.xml's terms.

def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def ora_opacity(byte):
    # The float nearest byte / 255, written so that it reads back exactly.
    return "" if byte == 255 else ' opacity="%.9g"' % f32(byte / 255)


def ora_layer_pixel(node, form):
    left, top, w, h = node.rect
    shown = node.shown_pixel(form)
    pixels = [[shown(x, y) for x in range(w)] for y in range(h)]

    def pixel(x, y):
        r, g, b, a = pixels[y][x]
        if not node.transparency:
            a = 255
        if node.mask is not None and not node.mask.disabled:
            a = (a * node.mask.at(left + x, top + y) + 127) // 255
        return (r, g, b, a)
    return pixel


def ora_nodes(nodes, hidden, files, indent, form):
    lines = []
    for node in nodes:
        hide = hidden or node.hidden
        if isinstance(node, Group):
            if node.key == "pass" and node.opacity == 255 and node.mask is None:
                lines += ora_nodes(node.children, hide, files, indent, form)
                continue
            if node.key == "pass" or node.mask is not None or node.clipping:
                raise ValueError("group '%s' has no OpenRaster twin" % node.name)
            op = OPS[node.key]
            lines.append('%s<stack name="g%d" composite-op="%s"%s%s>' % (
                indent, len(files), op, ora_opacity(node.opacity), ' visibility="hidden"' if hide else ""))
            lines += ora_nodes(node.children, False, files, indent + " ", form)
            lines.append(indent + "</stack>")
            continue
        left, top, w, h = node.rect
        if node.fill is not None and node.pixel is None:
            if w == 0 or h == 0:
                left, top, w, h = 0, 0, form.width, form.height
            colour = tuple(int(v + 0.5) for v in node.fill) + (255,)
            node = Layer(node.name, (left, top, w, h), lambda x, y: colour, key=node.key, opacity=node.opacity,
                         hidden=node.hidden, mask=node.mask, fill_opacity=node.fill_opacity)
        if w == 0 or h == 0 or node.adjustment:
            continue
        if node.clipping:
            raise ValueError("clipped layer '%s' has no OpenRaster twin" % node.name)
        name = "data/%d.png" % len(files)
        files[name] = png(w, h, ora_layer_pixel(node, form))
        opacity = (node.opacity * node.fill_opacity + 127) // 255
        lines.append('%s<layer src="%s" x="%d" y="%d" composite-op="%s"%s%s/>' % (
            indent, name, left, top, OPS[node.key], ora_opacity(opacity), ' visibility="hidden"' if hide else ""))
    return lines


def write_ora(path, width, height, nodes, depth=8, mode=3):
    """The twin of a document with these nodes, its 16-bit or greyscale
    samples as the reader converts them."""
    files = {}
    body = "\n".join(ora_nodes(nodes, False, files, "  ", Form(False, depth, mode == 1, width, height)))
    xml = '<image w="%d" h="%d"><stack>\n%s\n</stack></image>\n' % (width, height, body)
    with zipfile.ZipFile(path, "w") as z:
        def add(name, data, method):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data)
        add("mimetype", b"image/openraster", zipfile.ZIP_STORED)
        add("stack.xml", xml.encode(), zipfile.ZIP_DEFLATED)
        for name, data in files.items():
            add(name, data, zipfile.ZIP_STORED)
