"""The native module, with the blend library loaded.

The shared library is the one installed beside this package, unless
LAYERBLEND_LIBRARY names another file (as it does for every host of the
library). A library that cannot be loaded makes importing the package fail
with ImportError; the process goes on.
"""
import os

from . import _native
from .errors import LayerblendError

native = _native


def _library_file():
    named = os.environ.get("LAYERBLEND_LIBRARY")
    if named:
        return named
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "liblayerblend.so")


library_path = _library_file()
try:
    _native.load(library_path)
except LayerblendError as e:
    raise ImportError(str(e), path=library_path) from None
