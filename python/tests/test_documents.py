"""open() and flatten() against the command line: every example and every
generated Photoshop case (documents that flatten, features left out,
hostile and unsupported files) gives the CLI's bytes, warnings and errors;
the tree and the layers' pixels as the files hold them; PNG files."""
import glob
import os
import subprocess
import sys
import warnings
import zipfile
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import layerblend as lb
from conftest import random_pixels


def documents(examples, psd_cases):
    found = sorted(glob.glob(os.path.join(examples, "*.ora")) + glob.glob(os.path.join(examples, "*.psd")))
    for kind in ("twins", "ignore", "bad"):
        found += sorted(glob.glob(os.path.join(psd_cases, kind, "*.ps[db]")) + glob.glob(os.path.join(psd_cases, kind, "*.ora")))
    return found


# The command line's exit status for each kind of failure.
EXIT_OF = {lb.DocumentError: 65, OSError: 66, lb.LayerblendError: 70, ValueError: 64}


def exit_status(exception):
    return next(status for kind, status in EXIT_OF.items() if isinstance(exception, kind))


def cli_line(exception):
    """What the command line prints for the same failure."""
    text = str(exception)
    return text if text.startswith("layerblend ") else "layerblend: " + text


def test_every_document_as_the_command_line(examples, psd_cases, run_tool, tmp_path):
    paths = documents(examples, psd_cases)
    assert len(paths) > 80
    for path in paths:
        for ignore in (False, True) if "/ignore/" in path else (False,):
            name = os.path.basename(path) + (" --ignore-unsupported" if ignore else "")
            want_file = tmp_path / "cli.png"
            status, stderr = run_tool("flatten", path, "-o", want_file, *(["--ignore-unsupported"] if ignore else []))
            try:
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    pixels = lb.flatten(path, ignore_unsupported=ignore)
            except Exception as e:  # noqa: BLE001 - every failure must be the CLI's
                assert status != 0, f"{name}: the CLI flattens it, Python raised {e!r}"
                assert (exit_status(e), cli_line(e)) == (status, stderr.strip()), name
                continue
            assert status == 0, f"{name}: the CLI refused it ({stderr.strip()}), Python flattened it"
            have_file = tmp_path / "python.png"
            lb.write_png(pixels, have_file)
            assert have_file.read_bytes() == want_file.read_bytes(), name
            lines = ["layerblend flatten: " + str(w.message) for w in caught if w.category is lb.UnsupportedFeatureWarning]
            assert lines == stderr.splitlines(), name


def test_bytes_threads_and_options_give_the_same_picture(examples, psd_cases):
    for path in (os.path.join(examples, "garden.ora"), os.path.join(examples, "garden.psd"),
                 os.path.join(psd_cases, "twins", "groups-psb.psb")):
        want = lb.flatten(path)
        with open(path, "rb") as f:
            np.testing.assert_array_equal(lb.flatten(f.read()), want)
        document = lb.open(path)
        np.testing.assert_array_equal(lb.flatten(document, threads=1), want)
        np.testing.assert_array_equal(document.flatten(threads=3), want)
        assert lb.encode_png(want) == lb.encode_png(want, threads=1)


def test_unknown_ops(tmp_path, run_tool):
    stack = tmp_path / "stack"
    (stack / "data").mkdir(parents=True)
    lb.write_png(np.full((4, 5, 4), 200, np.uint8), stack / "data" / "a.png")
    (stack / "stack.xml").write_text('<image w="5" h="4"><stack><layer src="data/a.png" composite-op="krita:glow"/>'
                                     '</stack></image>')
    with pytest.raises(lb.DocumentError) as refused:
        lb.flatten(stack)
    status, stderr = run_tool("flatten", stack, "-o", tmp_path / "out.png")
    assert (65, stderr.strip()) == (status, cli_line(refused.value))
    status, _ = run_tool("flatten", stack, "-o", tmp_path / "out.png", "--unknown-op=normal")
    assert status == 0
    lb.write_png(lb.flatten(stack, unknown_op="normal"), tmp_path / "python.png")
    assert (tmp_path / "python.png").read_bytes() == (tmp_path / "out.png").read_bytes()
    assert lb.open(stack).root[0].mode is None and lb.open(stack).root[0].op == "krita:glow"


def test_the_tree_as_the_files_state_it(examples):
    ora = lb.open(os.path.join(examples, "garden.ora"))
    assert (ora.format, ora.width, ora.height) == ("openraster", 240, 160)
    with zipfile.ZipFile(os.path.join(examples, "garden.ora")) as z:
        stack = ET.fromstring(z.read("stack.xml")).find("stack")
        entries = {name: z.read(name) for name in z.namelist()}

    def check(group, xml, dx, dy):
        children = list(xml)[::-1]  # stack.xml lists the top first
        assert [c.name for c in group] == [c.get("name") for c in children]
        for node, element in zip(group, children):
            x, y = dx + int(element.get("x", 0)), dy + int(element.get("y", 0))
            assert (node.x, node.y) == (x, y)
            assert node.op == element.get("composite-op", "svg:src-over")
            assert node.opacity == pytest.approx(float(element.get("opacity", 1)))
            assert node.visible == (element.get("visibility", "visible") == "visible")
            assert node.is_group == (element.tag == "stack")
            if node.is_group:
                check(node, element, x, y)
            else:
                pixels = node.pixels
                assert pixels.shape == (node.height, node.width, 4)
                # Colour under alpha 0 is cleared, as the flatten takes it.
                want = lb.read_png(entries[element.get("src")])
                want[want[..., 3] == 0] = 0
                np.testing.assert_array_equal(pixels, want)
    check(ora.root, stack, 0, 0)
    assert [layer.name for layer in ora.layers()] == ["sky", "sun", "hills", "rays", "haze", "shadow", "tint", "note"]

    # The Photoshop twin holds the same layers with the same pixels.
    psd = lb.open(os.path.join(examples, "garden.psd"))
    assert psd.format == "photoshop"
    for a, b in zip(ora.layers(), psd.layers()):
        assert (a.name, a.x, a.y, a.width, a.height, a.mode, a.visible) == (b.name, b.x, b.y, b.width, b.height, b.mode, b.visible)
        assert a.opacity == pytest.approx(b.opacity, abs=1 / 255)
        np.testing.assert_array_equal(a.pixels, b.pixels)
    assert psd.root[3].name == "glow" and psd.root[3].mode is lb.Mode.OVERLAY and psd.root[3].op == "Overlay"


@pytest.mark.parametrize("opener, error, text", [
    (lambda d: lb.open(os.path.join(d, "missing.ora")), OSError, "missing.ora"),
    (lambda d: lb.open(b"not a document at all"), lb.DocumentError, "document bytes"),
    (lambda d: lb.open(b"8BPS nonsense", name="upload.psd"), lb.DocumentError, "upload.psd"),
    (lambda d: lb.open(os.path.join(d, "garden.ora"), max_pixels=100), lb.DocumentError, "limit"),
    (lambda d: lb.flatten(os.path.join(d, "garden.ora"), max_pixels=0), ValueError, "max_pixels must be at least 1"),
    (lambda d: lb.flatten(os.path.join(d, "garden.ora"), threads=0), ValueError, "threads must be at least 1"),
    (lambda d: lb.flatten(os.path.join(d, "garden.ora"), speed="fast"), TypeError, "unknown options"),
    (lambda d: lb.flatten(os.path.join(d, "garden.ora"), unknown_op="skip"), ValueError, "unknown_op must be"),
])
def test_bad_documents_and_options(examples, opener, error, text):
    with pytest.raises(error, match=text):
        opener(examples)


def test_png_files(rng, tmp_path):
    pixels = random_pixels(rng, (33, 47))
    path = tmp_path / "p.png"
    lb.write_png(pixels, path)
    np.testing.assert_array_equal(lb.read_png(path), pixels)
    np.testing.assert_array_equal(lb.read_png(path.read_bytes()), pixels)
    assert path.read_bytes() == lb.encode_png(pixels) == lb.encode_png(pixels[::-1][::-1].copy(), threads=4)
    assert len(lb.encode_png(pixels, compression="small")) <= len(lb.encode_png(pixels, compression="fast"))
    # A failed write leaves the file that was there.
    path.write_bytes(b"keep")
    with pytest.raises(ValueError, match="shape"):
        lb.write_png(pixels[0], path)
    with pytest.raises(OSError):
        lb.write_png(pixels, tmp_path / "no such folder" / "p.png")
    assert path.read_bytes() == b"keep"
    assert os.listdir(tmp_path) == ["p.png"]
    with pytest.raises(lb.DocumentError, match="PNG bytes"):
        lb.read_png(b"\x89PNG broken")
    with pytest.raises(ValueError, match="compression must be"):
        lb.write_png(pixels, path, compression=9)


def test_the_example(examples, run_tool, tmp_path):
    done = subprocess.run([sys.executable, os.path.join(examples, "python", "garden.py"), str(tmp_path)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[:2] == ["sky      NORMAL at 100%, 240 x 160", "sun      SCREEN at 100%, 60 x 60"]
    assert run_tool("flatten", os.path.join(examples, "garden.psd"), "-o", tmp_path / "cli.png")[0] == 0
    assert (tmp_path / "garden.png").read_bytes() == (tmp_path / "cli.png").read_bytes()
    assert lb.read_png(tmp_path / "garden-blue.png").shape == (160, 240, 4)
