"""Pixels: pixelwise blends and layer composites on numpy arrays.

A picture is a numpy.uint8 array of shape (height, width, 4): RGBA,
straight (not premultiplied) alpha, rows from the top. A PIL.Image is
taken wherever an array is (converted to RGBA).
"""
import operator
import sys

import numpy as np

from ._library import native
from ._options import max_pixels_value, threads_value
from .modes import Mode, mode_value


def _pil_image_type():
    # Pillow is never imported here: an object can only be a PIL image if
    # its owner already imported Pillow.
    module = sys.modules.get("PIL.Image")
    return getattr(module, "Image", None) if module else None


def as_pixels(value, what):
    """An array of RGBA pixels from an array, a PIL image or a nested
    sequence of integers from 0 to 255; the array itself when it is one."""
    pil = _pil_image_type()
    if pil is not None and isinstance(value, pil):
        value = np.asarray(value.convert("RGBA"))
    elif not isinstance(value, np.ndarray):
        value = np.asarray(value)
        if value.dtype.kind in "iu" and value.size and (value.min() < 0 or value.max() > 255):
            raise ValueError(f"{what} holds values outside 0 to 255")
        if value.dtype.kind in "iu" or value.size == 0:
            value = value.astype(np.uint8)
    if value.dtype != np.uint8:
        raise TypeError(f"{what} must be an array of numpy.uint8, not {value.dtype}")
    if value.ndim < 1 or value.shape[-1] != 4:
        raise ValueError(f"{what} must have the shape (..., 4) of RGBA pixels, not {value.shape}")
    return value


def _same_array(a, b):
    return a.ctypes.data == b.ctypes.data and a.shape == b.shape and a.strides == b.strides


def _output(out, shape, inputs):
    if out is None:
        return np.empty(shape, np.uint8)
    if not isinstance(out, np.ndarray) or out.dtype != np.uint8 or out.shape != shape:
        raise ValueError(f"out must be a numpy.uint8 array of shape {shape}")
    if not out.flags.c_contiguous or not out.flags.writeable:
        raise ValueError("out must be C-contiguous and writable")
    # Each run of pixels is read whole before its result is written, so out
    # may be an input itself; overlapping it any other way would let a
    # result be read as an input.
    for a in inputs:
        if np.may_share_memory(out, a) and not _same_array(out, a):
            raise ValueError("out overlaps backdrop or source other than being one of them")
    return out


def blend(mode, backdrop, source, out=None):
    """The pixel blend of `mode` applied pixel by pixel: result[..., i] is
    what the library's pixel blend of the mode makes of backdrop[..., i]
    and source[..., i], bit for bit.

    mode: a Mode, a name as the command line takes it ("multiply",
    "svg:color-dodge", "ColorDodge") or a BlendMode value 0 to 18.
    backdrop, source: uint8 arrays of shape (..., 4) that broadcast against
    each other (a single pixel against a picture, say); arrays that are not
    C-contiguous are copied first.
    out: where to put the result, as in numpy: a C-contiguous uint8 array
    of the broadcast shape, which may be the backdrop or the source itself
    (a new array when not given; reusing one saves the system the cost of
    fresh pages). Returns the result.
    """
    value = mode_value(mode)
    b = as_pixels(backdrop, "backdrop")
    s = as_pixels(source, "source")
    shape = b.shape
    if s.shape != shape:
        try:
            shape = np.broadcast_shapes(b.shape, s.shape)
        except ValueError:
            raise ValueError(f"backdrop of shape {b.shape} and source of shape {s.shape} do not broadcast") from None
        b, s = np.broadcast_to(b, shape), np.broadcast_to(s, shape)
    b = b if b.flags.c_contiguous else np.ascontiguousarray(b)
    s = s if s.flags.c_contiguous else np.ascontiguousarray(s)
    out = _output(out, shape, (b, s))
    native.blend(value, b, s, out)
    return out


def _layer(item, index):
    """(pixels, x, y, mode, opacity) of one layer of composite()."""
    what = f"layer {index}"
    if not isinstance(item, tuple) or not 1 <= len(item) <= 5:
        raise TypeError(f"{what} must be a tuple (pixels, x, y, mode, opacity), of which x, y, mode and "
                        "opacity may be left out")
    pixels, x, y, mode, opacity = item + (0, 0, Mode.NORMAL, 1.0)[len(item) - 1:]
    pixels = as_pixels(pixels, what)
    if pixels.ndim != 3:
        raise ValueError(f"{what} must have the shape (height, width, 4), not {pixels.shape}")
    try:
        x, y = operator.index(x), operator.index(y)
    except TypeError:
        raise TypeError(f"{what}: x and y must be integers") from None
    opacity = float(opacity)
    if not 0.0 <= opacity <= 1.0:  # NaN fails too
        raise ValueError(f"{what}: opacity {opacity} is not a number from 0 to 1")
    return pixels, x, y, mode_value(mode), opacity


def composite(layers, size=None, *, threads=None, max_pixels=None):
    """The layers composited onto an empty canvas with the library's
    CompositeLayers, as flatten composites a document's layers.

    layers: bottom first, each a tuple (pixels, x, y, mode, opacity):
    pixels an array of shape (height, width, 4), x and y where its top-left
    pixel goes on the canvas (rows counted from the top, either may be
    negative), mode as for blend() (default Normal), opacity from 0 to 1
    (default 1), applied to the layer's alpha with the library's ScaleAlpha.
    The tuple may stop after the pixels, after y or after the mode.
    size: (width, height) of the canvas, whose top-left corner is (0, 0);
    by default just large enough for every layer's right and bottom edges.
    Parts of layers outside the canvas are cut off.
    threads: threads to composite on (default: the machine's hardware
    threads; the pixels are the same for any number).
    max_pixels: the largest canvas to create (default 8192 x 8192).

    As in the library, the bottom layer is blended over empty pixels: with
    Normal its colours go through the source-over arithmetic (a pixel of
    alpha 7 may lose one level), with any other mode it is copied.
    """
    placed = [_layer(item, i) for i, item in enumerate(layers)]
    if size is None:
        shown = [(x + p.shape[1], y + p.shape[0]) for p, x, y, _, _ in placed if p.shape[0] and p.shape[1]]
        if not shown:
            raise ValueError("composite: no layer has pixels, so the canvas needs a size")
        width, height = max(r for r, _ in shown), max(b for _, b in shown)
    else:
        try:
            width, height = (operator.index(v) for v in size)
        except (TypeError, ValueError):
            raise TypeError("size must be (width, height), two integers") from None
    if width < 1 or height < 1:
        raise ValueError(f"composite: a canvas of {width} x {height} pixels holds nothing")
    cut = []
    for pixels, x, y, mode, opacity in placed:
        left, top = max(0, -x), max(0, -y)
        right, bottom = min(pixels.shape[1], width - x), min(pixels.shape[0], height - y)
        if right > left and bottom > top:  # a layer wholly outside draws nothing
            cut.append((pixels[top:bottom, left:right], x + left, y + top, mode, opacity))
    return native.composite(cut, width, height, threads_value(threads), max_pixels_value(max_pixels))


def to_pil(pixels):
    """A PIL.Image (mode "RGBA") of the pixels; Pillow must be installed."""
    try:
        from PIL import Image
    except ImportError:
        raise ImportError("to_pil needs Pillow (Debian: python3-pil), which is not installed") from None
    return Image.fromarray(np.ascontiguousarray(as_pixels(pixels, "pixels")), "RGBA")
