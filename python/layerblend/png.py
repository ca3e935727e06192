"""PNG files: read to arrays, written with the command line's own writer.

write_png and encode_png give the bytes `layerblend flatten` writes for the
same pixels (8-bit RGBA, adaptive filters, the stream deflated in pieces
on threads), whatever the number of threads.
"""
import os

from ._library import native
from ._options import level_value, max_pixels_value, threads_value
from .pixels import as_pixels


def _picture(pixels):
    pixels = as_pixels(pixels, "pixels")
    if pixels.ndim != 3 or 0 in pixels.shape:
        raise ValueError(f"a PNG holds pixels of shape (height, width, 4) with at least one pixel, not {pixels.shape}")
    return pixels


def write_png(pixels, path, *, compression="default", threads=None):
    """Writes the pixels (shape (height, width, 4)) as a PNG file, atomically:
    the bytes go to a temporary file beside `path`, which replaces `path`
    only once complete. compression: "fast", "default" or "small" (zlib
    levels 1, 6, 9, as the command line's --compression)."""
    native.write_png(_picture(pixels), os.fspath(path), level_value(compression), threads_value(threads))


def encode_png(pixels, *, compression="default", threads=None):
    """The bytes write_png would write."""
    return native.encode_png(_picture(pixels), level_value(compression), threads_value(threads))


def read_png(path_or_bytes, *, max_pixels=None):
    """A PNG (a path, or the file's bytes) of any colour type and depth,
    decoded to 8-bit RGBA. max_pixels: the largest picture to decode
    (default 8192 x 8192), checked from its header before decoding."""
    limit = max_pixels_value(max_pixels)
    if isinstance(path_or_bytes, (bytes, bytearray, memoryview)):
        return native.decode_png(bytes(path_or_bytes), "PNG bytes", limit)
    return native.read_png(os.fspath(path_or_bytes), limit)
