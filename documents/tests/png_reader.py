#!/usr/bin/env python3
"""An independent reader for the tool's PNG files, using only Python's
standard library (zlib for inflate and CRC-32).

    png_reader.py DIR

For every NAME.png in DIR that has a NAME.rgba beside it (the expected
pixels, straight RGBA, top row first), checks the file's structure (the
signature, every chunk's CRC, an 8-bit RGBA non-interlaced IHDR, one run of
IDAT chunks, IEND last), inflates the joined IDAT data as one complete zlib
stream (which checks its Adler-32), undoes the row filters and compares the
pixels. Prints one line per file, then the filter types seen over all
files, as "filters: 0 1 2 ...". Exits 1 if any file is wrong.
"""
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Bad(Exception):
    pass


def chunks(data):
    if data[:8] != SIGNATURE:
        raise Bad("bad signature")
    at = 8
    while at < len(data):
        if at + 12 > len(data):
            raise Bad("truncated chunk at %d" % at)
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            raise Bad("truncated %r chunk" % kind)
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise Bad("CRC mismatch in %r chunk at %d" % (kind, at))
        yield kind, body
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, filters_seen):
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise Bad("inflated %d bytes, want %d" % (len(raw), height * (stride + 1)))
    out = bytearray()
    above = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        filters_seen.add(kind)
        if kind == 0:
            pass
        elif kind == 1:
            for i in range(4, stride):
                row[i] = (row[i] + row[i - 4]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + above[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = row[i - 4] if i >= 4 else 0
                row[i] = (row[i] + ((left + above[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = row[i - 4] if i >= 4 else 0
                upper_left = above[i - 4] if i >= 4 else 0
                row[i] = (row[i] + paeth(left, above[i], upper_left)) & 0xFF
        else:
            raise Bad("row %d has filter type %d" % (y, kind))
        out += row
        above = row
    return bytes(out)


def read(path, filters_seen):
    with open(path, "rb") as f:
        data = f.read()
    listed = list(chunks(data))
    kinds = [k for k, _ in listed]
    if not kinds or kinds[0] != b"IHDR" or len(listed[0][1]) != 13:
        raise Bad("IHDR is not the first chunk")
    if kinds[-1] != b"IEND" or listed[-1][1]:
        raise Bad("IEND is not the last chunk, or not empty")
    idat = [i for i, k in enumerate(kinds) if k == b"IDAT"]
    if not idat or idat != list(range(idat[0], idat[-1] + 1)):
        raise Bad("IDAT chunks missing or not consecutive")
    width, height, depth, colour, method, filtering, interlace = struct.unpack(">IIBBBBB", listed[0][1])
    if width == 0 or height == 0 or (depth, colour, method, filtering, interlace) != (8, 6, 0, 0, 0):
        raise Bad("IHDR is not a non-interlaced 8-bit RGBA picture")
    stream = b"".join(listed[i][1] for i in idat)
    inflater = zlib.decompressobj()
    raw = inflater.decompress(stream) + inflater.flush()
    if not inflater.eof or inflater.unused_data:
        raise Bad("the IDAT data is not exactly one complete zlib stream")
    return width, height, unfilter(raw, width, height, filters_seen)


def main():
    folder = sys.argv[1]
    failed = 0
    filters_seen = set()
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".png"))
    for name in names:
        expected_path = os.path.join(folder, name + ".rgba")
        if not os.path.exists(expected_path):
            continue
        with open(expected_path, "rb") as f:
            expected = f.read()
        try:
            width, height, pixels = read(os.path.join(folder, name + ".png"), filters_seen)
            if pixels != expected:
                first = next(i for i in range(min(len(pixels), len(expected)) + 1)
                             if i == min(len(pixels), len(expected)) or pixels[i] != expected[i])
                raise Bad("%d x %d: pixels differ from byte %d" % (width, height, first))
            print("ok %s (%d x %d)" % (name, width, height))
        except (Bad, zlib.error) as e:
            failed += 1
            print("FAIL %s: %s" % (name, e))
    print("filters: " + " ".join(str(k) for k in sorted(filters_seen)))
    return 1 if failed or not names else 0


if __name__ == "__main__":
    sys.exit(main())
