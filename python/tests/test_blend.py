"""blend(): every mode against the library's pixel entry points, names and
broadcasting, and input it must refuse or take."""
import numpy as np
import pytest

import layerblend as lb
from conftest import random_pixels

EDGE_ALPHAS = (0, 1, 2, 127, 128, 254, 255)


def pairs(rng):
    """Random pairs, and every pair of a grid of alphas around the edges
    with random colours (the empty backdrop among them)."""
    backdrop = random_pixels(rng, (3000,))
    source = random_pixels(rng, (3000,))
    grid_b = random_pixels(rng, (len(EDGE_ALPHAS) ** 2,))
    grid_s = random_pixels(rng, (len(EDGE_ALPHAS) ** 2,))
    grid_b[:, 3] = np.repeat(EDGE_ALPHAS, len(EDGE_ALPHAS))
    grid_s[:, 3] = np.tile(EDGE_ALPHAS, len(EDGE_ALPHAS))
    grid_b[:len(EDGE_ALPHAS)] = 0  # empty backdrops
    return np.concatenate([backdrop, grid_b]), np.concatenate([source, grid_s])


@pytest.mark.parametrize("mode", list(lb.Mode), ids=lambda m: m.name)
def test_every_mode_is_its_pixel_entry(mode, rng, pixel_entries):
    backdrop, source = pairs(rng)
    have = lb.blend(mode, backdrop, source)
    want = pixel_entries(mode, backdrop, source)
    bad = np.flatnonzero((have != want).any(axis=-1))
    assert bad.size == 0, (f"{mode.name}: pixel {bad[0]}: backdrop {tuple(backdrop[bad[0]])} source "
                           f"{tuple(source[bad[0]])}: have {tuple(have[bad[0]])}, want {tuple(want[bad[0]])}")


def test_runs_longer_than_one_library_call(rng, pixel_entries):
    # The package blends in runs of 65,536 pixels; pixels on both sides of
    # each cut must come out as the entry point gives them.
    backdrop = random_pixels(rng, (3, 65536 + 7))
    source = random_pixels(rng, (3, 65536 + 7))
    have = lb.blend("overlay", backdrop, source).reshape(-1, 4)
    flat_b, flat_s = backdrop.reshape(-1, 4), source.reshape(-1, 4)
    around = np.concatenate([np.arange(k * 65536 - 5, k * 65536 + 5) for k in (1, 2, 3)] + [np.arange(len(have) - 5, len(have))])
    np.testing.assert_array_equal(have[around], pixel_entries(lb.Mode.OVERLAY, flat_b[around], flat_s[around]))


@pytest.mark.parametrize("name", ["color-dodge", "svg:color-dodge", "ColorDodge", "COLOR_DODGE", "colordodge"])
def test_modes_by_name_enum_and_value(name, rng):
    backdrop, source = random_pixels(rng, (50,)), random_pixels(rng, (50,))
    want = lb.blend(lb.Mode.COLOR_DODGE, backdrop, source)
    np.testing.assert_array_equal(lb.blend(name, backdrop, source), want)
    np.testing.assert_array_equal(lb.blend(6, backdrop, source), want)
    assert lb.Mode.from_name(name) is lb.Mode.COLOR_DODGE
    assert lb.Mode.COLOR_DODGE.op_name == "svg:color-dodge"


@pytest.mark.parametrize("mode, error, text", [
    ("glow", ValueError, "unknown blend mode 'glow'; supported: svg:src-over"),
    (19, ValueError, "blend mode 19 is not one of the library's modes 0 to 18"),
    (-1, ValueError, "blend mode -1"),
    (True, TypeError, "not a bool"),
    (1.0, TypeError, "not float"),
])
def test_modes_refused(mode, error, text):
    with pytest.raises(error, match=text.replace("(", r"\(")):
        lb.blend(mode, np.zeros((1, 4), np.uint8), np.zeros((1, 4), np.uint8))


def test_broadcasting(rng):
    picture = random_pixels(rng, (40, 30))
    pixel = np.array([200, 10, 90, 180], np.uint8)
    row = random_pixels(rng, (30,))
    for source, shaped in [(pixel, np.broadcast_to(pixel, picture.shape)),
                           (row, np.broadcast_to(row, picture.shape)),
                           (picture[:1], np.broadcast_to(picture[:1], picture.shape))]:
        np.testing.assert_array_equal(lb.blend("multiply", picture, source),
                                      lb.blend("multiply", picture, np.ascontiguousarray(shaped)))
    assert lb.blend("screen", pixel, picture).shape == picture.shape
    with pytest.raises(ValueError, match=r"backdrop of shape \(40, 30, 4\) and source of shape \(29, 4\) do not broadcast"):
        lb.blend("screen", picture, row[:29])


def test_arrays_that_are_not_contiguous_are_taken(rng):
    big = random_pixels(rng, (60, 80))
    strided, flipped = big[::2, ::3], big[::-1]
    transposed = np.ascontiguousarray(big.transpose(1, 0, 2)).transpose(1, 0, 2)
    for view in (strided, flipped, transposed):
        other = random_pixels(rng, view.shape[:-1])
        np.testing.assert_array_equal(lb.blend("hue", view, other), lb.blend("hue", np.ascontiguousarray(view), other))
    # The inputs are never written.
    before = big.copy()
    lb.blend("divide", big, big)
    np.testing.assert_array_equal(big, before)


def test_sequences_and_empty_arrays():
    have = lb.blend("multiply", [200, 200, 200, 255], (100, 50, 25, 128))
    np.testing.assert_array_equal(have, lb.blend("multiply", np.array([200, 200, 200, 255], np.uint8),
                                                 np.array([100, 50, 25, 128], np.uint8)))
    assert have.dtype == np.uint8
    empty = lb.blend("normal", np.zeros((0, 4), np.uint8), np.zeros((0, 4), np.uint8))
    assert empty.shape == (0, 4)


@pytest.mark.parametrize("backdrop, error, text", [
    (np.zeros((2, 4), np.float32), TypeError, "backdrop must be an array of numpy.uint8, not float32"),
    (np.zeros((2, 4), np.int64), TypeError, "backdrop must be an array of numpy.uint8, not int64"),
    (np.zeros((2, 3), np.uint8), ValueError, r"backdrop must have the shape \(..., 4\) of RGBA pixels, not \(2, 3\)"),
    (np.zeros((), np.uint8), ValueError, "of RGBA pixels, not"),
    ([1, 2, 3, 256], ValueError, "backdrop holds values outside 0 to 255"),
    ([0.5, 0, 0, 0], TypeError, "not float64"),
    ("pixels", TypeError, "not <U6"),
])
def test_bad_input_refused(backdrop, error, text):
    with pytest.raises(error, match=text):
        lb.blend("normal", backdrop, np.zeros((2, 4), np.uint8))


def test_out(rng):
    backdrop, source = random_pixels(rng, (70000,)), random_pixels(rng, (70000,))
    want = lb.blend("color-burn", backdrop, source)
    out = np.empty_like(backdrop)
    assert lb.blend("color-burn", backdrop, source, out=out) is out
    np.testing.assert_array_equal(out, want)
    # In place, over runs longer than one library call.
    in_backdrop, in_source = backdrop.copy(), source.copy()
    lb.blend("color-burn", in_backdrop, source, out=in_backdrop)
    lb.blend("color-burn", backdrop, in_source, out=in_source)
    np.testing.assert_array_equal(in_backdrop, want)
    np.testing.assert_array_equal(in_source, want)
    for bad, text in [(np.empty((70000, 4), np.int16), "out must be a numpy.uint8 array of shape"),
                      (np.empty((69999, 4), np.uint8), r"of shape \(70000, 4\)"),
                      (np.empty((70000, 8), np.uint8)[:, :4], "C-contiguous"),
                      (backdrop[::-1], "C-contiguous")]:
        with pytest.raises(ValueError, match=text):
            lb.blend("color-burn", backdrop, source, out=bad)
    shifted = np.zeros((70001, 4), np.uint8)
    shifted[1:] = backdrop
    with pytest.raises(ValueError, match="out overlaps backdrop or source"):
        lb.blend("color-burn", shifted[1:], source, out=shifted[:-1])
