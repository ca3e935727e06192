"""Layered documents: OpenRaster (.ora, or a directory holding stack.xml)
and Photoshop (PSD, PSB), read by the command line's own reader.

open() lists a document as a tree of groups and layers, reading each
layer's size from its header; a layer's pixels are decoded when asked for.
flatten() gives the picture `layerblend flatten` writes, pixel for pixel.
"""
import os
import warnings

from ._library import native
from ._options import max_pixels_value, threads_value
from .errors import UnsupportedFeatureWarning
from .modes import Mode
from .pixels import to_pil


class _Node:
    """What layers and groups share."""

    __slots__ = ("_document", "_node", "name", "x", "y", "op", "mode", "opacity", "visible", "features")

    def __init__(self, document, node):
        self._document = document
        self._node = node
        self.name = node.name
        self.x, self.y = node.x, node.y
        self.op = node.op
        self.mode = Mode(node.mode) if node.op_known else None
        self.opacity = node.opacity
        self.visible = node.visible
        self.features = tuple(node.features)

    @property
    def document(self):
        return self._document


class Layer(_Node):
    """A layer: name; x, y (its top-left corner in the image, rows from the
    top) and width, height (from its header); op (the composite-op name or
    Photoshop's name of its blend mode) and mode (a Mode, or None for an op
    the library has no mode for); opacity (0 to 1); visible; features (what
    flatten cannot draw, such as "clipping mask"); source (its PNG in the
    stack, or its Photoshop record)."""

    __slots__ = ("width", "height", "source")
    is_group = False

    def __init__(self, document, node):
        super().__init__(document, node)
        self.width, self.height = node.width, node.height
        self.source = node.source

    @property
    def pixels(self):
        """The layer's pixels as the document stores them, decoded now (each
        time; keep the array to use it again): shape (height, width, 4),
        straight RGBA, rows from the top; a Photoshop user mask is folded
        into alpha, opacity is not applied."""
        return self._document._native.pixels(self._node, self._document._max_pixels)

    def to_pil(self):
        """The pixels as a PIL.Image; Pillow must be installed."""
        return to_pil(self.pixels)

    def __repr__(self):
        return (f"<Layer {self.name!r} {self.width}x{self.height} at ({self.x}, {self.y}) {self.op}"
                f" opacity {self.opacity:g}{'' if self.visible else ' hidden'}>")


class Group(_Node):
    """A group: the fields of a layer but for size and source, and its
    children, bottom first (the order they are composited in). The document
    itself is the root group."""

    __slots__ = ("children",)
    is_group = True

    def __init__(self, document, node):
        super().__init__(document, node)
        self.children = tuple(Group(document, c) if c.is_group else Layer(document, c) for c in node.children)

    def __iter__(self):
        return iter(self.children)

    def __len__(self):
        return len(self.children)

    def __getitem__(self, index):
        return self.children[index]

    def layers(self):
        """Every layer inside, nested ones included, bottom first."""
        for child in self.children:
            if child.is_group:
                yield from child.layers()
            else:
                yield child

    def __repr__(self):
        return f"<Group {self.name!r} of {len(self.children)} at ({self.x}, {self.y}) {self.op}>"


class Document:
    """An open layered document: format ("openraster" or "photoshop"),
    path, width, height, and root, the image as a Group. A document may be
    flattened, and its layers decoded, from several threads at once."""

    def __init__(self, handle, max_pixels):
        self._native = handle
        self._max_pixels = max_pixels
        self.root = Group(self, handle.tree())

    format = property(lambda self: self._native.format)
    path = property(lambda self: self._native.path)
    width = property(lambda self: self._native.width)
    height = property(lambda self: self._native.height)

    def layers(self):
        """Every layer, nested ones included, bottom first."""
        return self.root.layers()

    def flatten(self, threads=None, **options):
        """flatten(self, threads, **options): see layerblend.flatten."""
        return flatten(self, threads, **options)

    def __repr__(self):
        return f"<Document {self.path!r}: {self.format}, {self.width}x{self.height}>"


def open(path_or_bytes, *, max_pixels=None, name=None):
    """Opens a layered document: a path (an OpenRaster .ora, a directory
    holding stack.xml, or a Photoshop PSD or PSB; the content decides, not
    the name) or a file's bytes, named `name` in errors. max_pixels: the
    largest picture (layer, group or image) allowed, default 8192 x 8192; a
    document beyond it is refused from its headers. Errors: OSError when
    the file cannot be opened, DocumentError when it is malformed."""
    limit = max_pixels_value(max_pixels)
    if isinstance(path_or_bytes, (bytes, bytearray, memoryview)):
        handle = native.Document.from_bytes(bytes(path_or_bytes), name or "document bytes", limit)
    else:
        handle = native.Document.open(os.fspath(path_or_bytes), limit)
    return Document(handle, limit)


_OPTIONS = ("unknown_op", "ignore_unsupported", "max_pixels")


def check_flatten_options(options):
    """A TypeError or ValueError for options flatten() does not take."""
    unknown = set(options) - set(_OPTIONS)
    if unknown:
        raise TypeError(f"flatten() got unknown options {sorted(unknown)}; it takes {list(_OPTIONS)}")
    if options.get("unknown_op", "error") not in ("error", "normal"):
        raise ValueError(f"unknown_op must be 'error' or 'normal', not {options['unknown_op']!r}")
    max_pixels_value(options.get("max_pixels"))


def flatten_arguments(options):
    """The options of flatten() checked, as the native calls take them:
    (unknown_op_as_normal, ignore_unsupported, max_pixels)."""
    check_flatten_options(options)
    return (options.get("unknown_op", "error") == "normal", bool(options.get("ignore_unsupported", False)),
            max_pixels_value(options.get("max_pixels")))


def flatten(path_or_document, threads=None, **options):
    """The document flattened into one picture of the image's size: an
    array of shape (height, width, 4), the pixels of `layerblend flatten`.

    path_or_document: a path, a file's bytes or an open Document.
    threads: worker threads (default: the machine's hardware threads; the
    pixels are the same for any number).
    options, as the command line's: unknown_op="error" (refuse an
    unsupported composite-op or blend key, the default) or "normal"
    (composite it as Normal); ignore_unsupported=True (draw a Photoshop
    document that uses what cannot be drawn without it, with one
    UnsupportedFeatureWarning per feature left out); max_pixels (the
    largest picture to decode or create, default 8192 x 8192).
    """
    unknown_op_as_normal, ignore_unsupported, limit = flatten_arguments(options)
    document = path_or_document
    if not isinstance(document, Document):
        document = open(path_or_document, max_pixels=options.get("max_pixels"))
    pixels, lines = native.flatten(document._native, threads_value(threads), unknown_op_as_normal, ignore_unsupported,
                                   limit)
    for line in lines:
        warnings.warn(line, UnsupportedFeatureWarning, stacklevel=2)
    return pixels
