"""Shared fixtures: the command line to compare with, the examples, seeded
pictures, and an oracle that calls the library's own pixel entry points."""
import ctypes
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import layerblend
from layerblend._library import native

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("LAYERBLEND_TOOL")
    assert path and os.path.exists(path), "LAYERBLEND_TOOL must name the built layerblend tool"
    return path


@pytest.fixture(scope="session")
def run_tool(tool):
    """Runs the command line; returns (exit status, stderr)."""

    def run(*args):
        done = subprocess.run([tool, *map(str, args)], capture_output=True, text=True)
        return done.returncode, done.stderr

    return run


@pytest.fixture(scope="session")
def psd_cases(tmp_path_factory):
    """The Photoshop documents (and OpenRaster twins) the tool's tests read:
    twins/, ignore/ (features flatten cannot draw), bad/."""
    out = tmp_path_factory.mktemp("psd_cases")
    subprocess.run([sys.executable, "-B", os.path.join(SOURCE_DIR, "documents", "tests", "make_psd_cases.py"), str(out)],
                   check=True, capture_output=True)
    return out


@pytest.fixture(scope="session")
def examples():
    return os.environ.get("LAYERBLEND_EXAMPLES", os.path.join(SOURCE_DIR, "examples"))


def random_pixels(rng, shape):
    """RGBA bytes biased towards 0 and 255, with some empty pixels, as the
    library's own tests draw them."""
    pixels = rng.integers(0, 256, size=shape + (4,), dtype=np.uint8)
    pick = rng.random(shape + (4,))
    pixels[pick < 0.2] = 0
    pixels[(pick >= 0.2) & (pick < 0.4)] = 255
    pixels[rng.random(shape) < 0.05] = 0
    return pixels


@pytest.fixture
def rng():
    return np.random.default_rng(20241224)


class PixelEntries:
    """Each mode's pixel blend called through its own exported entry point
    (ctypes, by its export name in include/layerblend/exports.h): the
    library's definition of a mode, independent of the package."""

    def __init__(self):
        table = open(os.path.join(SOURCE_DIR, "include", "layerblend", "exports.h")).read()
        hashes = dict((op, h) for h, op in re.findall(r"LAYERBLEND_ENTRY\((\w+), PixelBlends, (\w+), Pixel\)", table))
        library = ctypes.CDLL(layerblend.library_path)
        self.entries = {}
        for value, name, _ in native.modes():
            entry = getattr(library, hashes[name])
            entry.argtypes = [ctypes.c_void_p] * 3
            entry.restype = None
            self.entries[value] = entry

    def __call__(self, mode, backdrop, source):
        b = np.ascontiguousarray(backdrop.reshape(-1, 4))
        s = np.ascontiguousarray(source.reshape(-1, 4))
        out = np.empty_like(b)
        entry = self.entries[int(mode)]
        bp, sp, op = b.ctypes.data, s.ctypes.data, out.ctypes.data
        for i in range(0, 4 * len(b), 4):
            entry(bp + i, sp + i, op + i)
        return out.reshape(backdrop.shape)


@pytest.fixture(scope="session")
def pixel_entries():
    return PixelEntries()
