"""The library's failures as Python exceptions with its type name and exact
message, nothing left live in the host after them, a library that cannot
be loaded, and a process that blends and flattens for long without growing."""
import os
import pickle
import shutil
import subprocess
import sys

import numpy as np
import pytest

import layerblend as lb
from layerblend._library import native


def nothing_live():
    return native._live_blocks() == 0 and native._live_handles() == 0


@pytest.fixture
def examples_garden(examples):
    return os.path.join(examples, "garden.ora")


CALLS = {
    "blend": lambda garden: lb.blend("multiply", np.full((300, 4), 200, np.uint8), np.full((300, 4), 100, np.uint8)),
    "composite": lambda garden: lb.composite([(np.full((20, 30, 4), 90, np.uint8), 2, 3, "screen", 0.5)], threads=1),
    "flatten": lambda garden: lb.flatten(garden, threads=1),
    "flatten on threads": lambda garden: lb.flatten(garden, threads=4),
}


@pytest.mark.parametrize("call", CALLS, ids=list(CALLS))
def test_a_refused_allocation(call, examples_garden):
    # The host's allocator answers null: the library raises its
    # ArgumentNullException, and the handle it made for the canvas is
    # taken back.
    want = CALLS[call](examples_garden)
    assert nothing_live()
    native._fail_next_allocation()
    with pytest.raises(lb.LayerblendMemoryError) as raised:
        CALLS[call](examples_garden)
    e = raised.value
    assert isinstance(e, MemoryError) and isinstance(e, lb.LayerblendError)
    assert (e.type_name, e.message, str(e)) == ("System.ArgumentNullException", "destination",
                                                "System.ArgumentNullException: destination")
    assert nothing_live()
    np.testing.assert_array_equal(CALLS[call](examples_garden), want)


@pytest.mark.parametrize("type_name, message, kinds", [
    ("System.IndexOutOfRangeException", "Index 0 is out of range of '0' Length.", (ValueError,)),
    ("System.ArgumentOutOfRangeException", "lengthLength must be >= 0", (ValueError,)),
    ("System.ArgumentNullException", "source", (MemoryError,)),
    ("System.InvalidOperationException", "Jobs can only create Temp memory", ()),
    ("System.ObjectDisposedException", "The NativeArray has been disposed, it is not allowed to access it", ()),
    ("Host.SomethingElse", "line one\nline two", ()),
])
def test_every_type_name_and_message_kept(type_name, message, kinds):
    with pytest.raises(lb.LayerblendError) as raised:
        native._raise_host_error(type_name, message)
    e = raised.value
    assert (e.type_name, e.message) == (type_name, message)
    for kind in (ValueError, MemoryError):
        assert isinstance(e, kind) == (kind in kinds)
    # Exceptions cross process boundaries (Dask) whole.
    again = pickle.loads(pickle.dumps(e))
    assert (type(again), again.type_name, again.message, str(again)) == (type(e), type_name, message, str(e))


def run_python(script, **env):
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=dict(os.environ, **env))
    return done.returncode, done.stdout.strip(), done.stderr


IMPORT = """
try:
    import layerblend
    print("loaded", layerblend.library_path)
except ImportError as e:
    print("ImportError:", e)
"""


def test_a_library_that_cannot_be_loaded_is_an_import_error(tmp_path):
    status, out, err = run_python(IMPORT, LAYERBLEND_LIBRARY=str(tmp_path / "missing.so"))
    assert status == 0, err
    assert out.startswith(f"ImportError: layerblend library: cannot load {tmp_path / 'missing.so'}: ")
    not_it = tmp_path / "not-the-library.so"
    shutil.copy(native.__file__, not_it)
    status, out, err = run_python(IMPORT, LAYERBLEND_LIBRARY=str(not_it))
    assert (status, out) == (0, f"ImportError: layerblend library: {not_it} has no burst.initialize"), err


def test_the_library_beside_the_module_or_the_one_named(tmp_path):
    beside = os.path.join(os.path.dirname(lb.__file__), "liblayerblend.so")
    assert lb.library_path == beside
    copy = tmp_path / "liblayerblend.so"
    shutil.copy(beside, copy)
    assert run_python(IMPORT, LAYERBLEND_LIBRARY=str(copy))[1] == f"loaded {copy}"


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_a_long_run_does_not_grow(examples_garden):
    # Each call makes views, a canvas and a handle in the host; none of
    # them may stay behind, nor any record of them.
    pixel = np.full((4, 4), 100, np.uint8)
    layer = [(np.full((8, 8, 4), 50, np.uint8), 1, 1, "overlay", 0.5)]
    document = lb.open(examples_garden)
    for _ in range(2000):
        lb.blend("screen", pixel, pixel)
    before = resident_bytes()
    for i in range(40000):
        lb.blend("screen", pixel, pixel)
        if i % 10 == 0:
            lb.composite(layer, threads=1)
        if i % 1000 == 0:
            lb.flatten(document, threads=2)
    grown = resident_bytes() - before
    assert grown < 2 << 20, f"grew by {grown / 2**20:.1f} MiB"
    assert nothing_live()
