"""The exceptions of layerblend.

The blend library reports a failure as an exception of its host, named by
the host's (.NET) type name, with an exact message. ``LayerblendError``
keeps both; where a Python exception fits it is also one: a wrong argument
(an index or a length out of range) is a ``ValueError``, and a canvas or
buffer the host could not allocate is a ``MemoryError``.

Documents and PNG files that are corrupt, hostile, unsupported or too
large raise ``DocumentError`` (a ``ValueError``); a file that cannot be
opened or written raises ``OSError``; every message names the file and the
problem, as the command line does.
"""


class LayerblendError(Exception):
    """A failure the blend library raised.

    ``type_name`` is the exception type the library named
    ("System.ArgumentNullException"), or None for a failure of the package's
    own use of the library (a library that cannot be loaded, or lacks an
    entry point); ``message`` is the library's message, exactly.
    """

    def __init__(self, type_name, message):
        super().__init__(type_name, message)
        self.type_name = type_name
        self.message = message

    def __str__(self):
        return f"{self.type_name}: {self.message}" if self.type_name else self.message


class LayerblendValueError(LayerblendError, ValueError):
    """The library refused an index or a length out of range."""


class LayerblendMemoryError(LayerblendError, MemoryError):
    """The host could not allocate what the library asked for."""


class DocumentError(ValueError):
    """A document or PNG file that is corrupt, hostile, unsupported or too large."""


class UnsupportedFeatureWarning(UserWarning):
    """A feature flatten left out under ``ignore_unsupported=True``, one per feature."""


# The library's type names, by the Python exception that fits them.
_VALUE_TYPES = {"System.ArgumentOutOfRangeException", "System.IndexOutOfRangeException"}
# The library raises these when a block it asked for came back null.
_MEMORY_TYPES = {"System.ArgumentNullException"}


def from_library(type_name, message):
    """The exception for a failure the library raised through its host."""
    if type_name in _VALUE_TYPES:
        return LayerblendValueError(type_name, message)
    if type_name in _MEMORY_TYPES:
        return LayerblendMemoryError(type_name, message)
    return LayerblendError(type_name, message)


def from_documents(kind, line):
    """The exception for an error of the document library, by its kind."""
    if kind == "argument":
        return ValueError(line)
    if kind == "bad_input":
        return DocumentError(line)
    if kind in ("no_input", "output"):
        return OSError(line)
    return LayerblendError(None, line)
