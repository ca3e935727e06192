"""composite(): layers against a model made of blend() (whose every mode is
its pixel entry point), the library's own edge cases, placement and
cropping, and layers it must refuse."""
import subprocess
import sys

import numpy as np
import pytest

import layerblend as lb
from conftest import random_pixels


def scaled(pixels, opacity):
    """ScaleAlpha: alpha times opacity in single precision, truncated."""
    out = pixels.copy()
    out[..., 3] = (pixels[..., 3].astype(np.float32) * np.float32(opacity)).astype(np.int32).astype(np.uint8)
    return out


def model(layers, width, height):
    """Each canvas pixel starts empty and goes through every layer's pixel
    blend in turn, bottom first."""
    canvas = np.zeros((height, width, 4), np.uint8)
    for pixels, x, y, mode, opacity in layers:
        h, w = pixels.shape[:2]
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, width), min(y + h, height)
        if x1 <= x0 or y1 <= y0:
            continue
        part = scaled(pixels, opacity)[y0 - y:y1 - y, x0 - x:x1 - x]
        canvas[y0:y1, x0:x1] = lb.blend(mode, canvas[y0:y1, x0:x1], part)
    return canvas


def test_layers_against_the_model(rng):
    modes = list(lb.Mode)
    layers = [(random_pixels(rng, (int(rng.integers(1, 60)), int(rng.integers(1, 60)))),
               int(rng.integers(-20, 70)), int(rng.integers(-20, 50)), modes[i % len(modes)],
               float(rng.choice([1.0, 0.35, 0.7, 0.0, 0.5])))
              for i in range(40)]
    np.testing.assert_array_equal(lb.composite(layers, (80, 60)), model(layers, 80, 60))


@pytest.mark.parametrize("layers, want", [
    # A bottom pixel of alpha 7: Normal runs its arithmetic, Multiply copies it.
    ([((30, 31, 32, 7), "normal")], (29, 30, 31, 7)),
    ([((30, 31, 32, 7), "multiply")], (30, 31, 32, 7)),
    # A fully transparent pixel still goes through its mode.
    ([((1, 2, 4, 7), "multiply"), ((9, 9, 9, 0), "normal")], (0, 1, 3, 7)),
])
def test_the_library_edge_cases(layers, want):
    stack = [(np.array([[pixel]], np.uint8), 0, 0, mode) for pixel, mode in layers]
    assert tuple(lb.composite(stack)[0, 0]) == want


def test_placement_size_and_cropping(rng):
    red, blue = np.full((2, 2, 4), (255, 0, 0, 255), np.uint8), np.full((1, 1, 4), (0, 0, 255, 255), np.uint8)
    canvas = lb.composite([(red, 0, 0), (blue, 1, 1)])
    assert canvas.shape == (2, 2, 4)
    assert [tuple(p) for p in canvas.reshape(-1, 4)] == [(255, 0, 0, 255)] * 3 + [(0, 0, 255, 255)]
    # By default the canvas reaches every layer's right and bottom edges
    # from (0, 0); what lies left of or above it is cut off.
    layer = random_pixels(rng, (10, 20))
    canvas = lb.composite([(layer, -5, -3, "multiply")])
    assert canvas.shape == (7, 15, 4)
    np.testing.assert_array_equal(canvas, layer[3:, 5:])
    # A given size cuts the right and bottom too, and a layer far outside
    # draws nothing.
    canvas = lb.composite([(layer, 4, 2, "multiply"), (layer, 10**12, -10**15)], size=(8, 5))
    np.testing.assert_array_equal(canvas[2:, 4:], layer[:3, :4])
    assert not canvas[:2].any() and not canvas[:, :4].any()


def test_threads_give_the_same_pixels(rng):
    layers = [(random_pixels(rng, (700, 900)), 0, 0), (random_pixels(rng, (500, 600)), 100, 150, "overlay", 0.6)]
    one = lb.composite(layers, threads=1)
    np.testing.assert_array_equal(lb.composite(layers, threads=4), one)
    np.testing.assert_array_equal(one, model([(p, x, y, *rest) + ("normal", 1.0)[len(rest):] for p, x, y, *rest in layers], 900, 700))


@pytest.mark.parametrize("layers, size, error, text", [
    ([(np.zeros((2, 2, 4), np.uint8), 0, 0, "normal", float("nan"))], None, ValueError, "opacity nan is not a number from 0 to 1"),
    ([(np.zeros((2, 2, 4), np.uint8), 0, 0, "normal", 1.5)], None, ValueError, "layer 0: opacity 1.5"),
    ([(np.zeros((2, 2, 4), np.uint8), 0.5, 0)], None, TypeError, "layer 0: x and y must be integers"),
    ([np.zeros((2, 2, 4), np.uint8)], None, TypeError, r"layer 0 must be a tuple \(pixels, x, y, mode, opacity\)"),
    ([(np.zeros((8, 4), np.uint8),)], None, ValueError, r"layer 0 must have the shape \(height, width, 4\)"),
    ([(np.zeros((2, 2, 4), np.uint16),)], None, TypeError, "layer 0 must be an array of numpy.uint8"),
    ([(np.zeros((2, 2, 4), np.uint8), 0, 0, "glow")], None, ValueError, "unknown blend mode 'glow'"),
    ([], None, ValueError, "no layer has pixels, so the canvas needs a size"),
    ([(np.zeros((2, 2, 4), np.uint8), -5, 0)], None, ValueError, "a canvas of -3 x 2 pixels holds nothing"),
    ([], (3, 0), ValueError, "a canvas of 3 x 0 pixels holds nothing"),
    ([], "big", TypeError, r"size must be \(width, height\)"),
])
def test_bad_layers_refused(layers, size, error, text):
    with pytest.raises(error, match=text):
        lb.composite(layers, size)


def test_a_layer_far_away_makes_a_canvas_too_large():
    # The default canvas reaches the layer; the limit refuses it before any
    # memory is taken.
    with pytest.raises(lb.DocumentError, match="canvas"):
        lb.composite([(np.zeros((1, 1, 4), np.uint8), 10**6, 10**6)])
    assert lb.composite([(np.zeros((1, 1, 4), np.uint8), 0, 0)], size=(3000, 3000), max_pixels=9 * 10**6).shape == (3000, 3000, 4)
    with pytest.raises(lb.DocumentError, match="canvas"):
        lb.composite([], size=(3000, 3000), max_pixels=10**6)


def test_an_empty_canvas_with_no_layers():
    assert not lb.composite([], size=(3, 2)).any()


def test_pillow_in_and_out(rng):
    from PIL import Image
    pixels = random_pixels(rng, (12, 9))
    image = Image.fromarray(pixels, "RGBA")
    np.testing.assert_array_equal(lb.composite([(image, 1, 2, "screen")]), lb.composite([(pixels, 1, 2, "screen")]))
    np.testing.assert_array_equal(lb.blend("hue", image, pixels), lb.blend("hue", pixels, pixels))
    back = lb.to_pil(lb.blend("hue", image, pixels))
    assert back.mode == "RGBA" and back.size == (9, 12)
    np.testing.assert_array_equal(np.asarray(back), lb.blend("hue", pixels, pixels))
    # Other modes are converted to RGBA first.
    rgb = image.convert("RGB")
    np.testing.assert_array_equal(lb.blend("normal", pixels, rgb), lb.blend("normal", pixels, np.asarray(rgb.convert("RGBA"))))


def test_pillow_is_never_needed():
    # With Pillow unimportable the package imports and works; only to_pil
    # says what it lacks.
    script = """
import sys
sys.modules["PIL"] = None
import numpy as np, layerblend as lb
assert lb.blend("multiply", [1, 2, 3, 4], [5, 6, 7, 8]).shape == (4,)
try:
    lb.to_pil(np.zeros((1, 1, 4), np.uint8))
except ImportError as e:
    print(e)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "to_pil needs Pillow (Debian: python3-pil), which is not installed"
