"""layerblend.dask on a LocalCluster of two worker processes: every file the
command line's, byte for byte; failures per file, stopping nothing; a
document flattened in bands, and its failures raised as flatten raises
them."""
import glob
import logging
import os
import pickle
import shutil
import struct
import subprocess
import sys
import time
import warnings
import zipfile

import distributed
import pytest

import layerblend as lb
import layerblend.dask as lbd
from conftest import SOURCE_DIR
from layerblend._library import native

sys.path.insert(0, os.path.join(SOURCE_DIR, "examples"))
import psd_writer  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as c:
        yield c


def local_failure(path, **options):
    try:
        lb.flatten(path, **options)
    except Exception as e:  # noqa: BLE001
        return e
    raise AssertionError(f"{path} flattens")


def test_flatten_files(client, examples, psd_cases, run_tool, tmp_path):
    documents = tmp_path / "in"
    documents.mkdir()
    shutil.copy(os.path.join(examples, "garden.psd"), documents / "garden-psd.psd")
    paths = [os.path.join(examples, "garden.ora"), documents / "garden-psd.psd",
             psd_cases / "twins" / "groups-psb.psb", psd_cases / "bad" / "truncated.psd", tmp_path / "missing.ora",
             psd_cases / "ignore" / "features.psd", psd_cases / "twins" / "masks.ora"]
    out = tmp_path / "out"
    results = lbd.flatten_files(paths, out, client)
    assert [r.path for r in results] == [os.path.abspath(p) for p in paths]
    assert [r.ok for r in results] == [True, True, True, False, False, False, True]
    for path, result in zip(paths, results):
        if result.ok:
            assert result.output == str(out / (os.path.splitext(os.path.basename(path))[0] + ".png"))
            assert run_tool("flatten", path, "-o", tmp_path / "cli.png")[0] == 0
            with open(result.output, "rb") as f:
                assert f.read() == (tmp_path / "cli.png").read_bytes(), path
        else:
            # The worker's exception, as flatten raises it here.
            want = local_failure(path)
            assert (type(result.error), str(result.error)) == (type(want), str(want))
            assert result.output is None
    assert sorted(os.listdir(out)) == ["garden-psd.png", "garden.png", "groups-psb.png", "masks.png"]

    # Options reach the workers; warnings come back.
    again = lbd.flatten_files([psd_cases / "ignore" / "features.psd"], out, client, ignore_unsupported=True, progress=True)[0]
    status, stderr = run_tool("flatten", psd_cases / "ignore" / "features.psd", "-o", tmp_path / "cli.png",
                              "--ignore-unsupported")
    assert status == 0 and again.ok
    assert ["layerblend flatten: " + w for w in again.warnings] == stderr.splitlines()
    with open(again.output, "rb") as f:
        assert f.read() == (tmp_path / "cli.png").read_bytes()


def test_refused_before_any_task(client, examples, tmp_path):
    with pytest.raises(ValueError, match="would both be written to"):
        lbd.flatten_files([os.path.join(examples, "garden.ora"), os.path.join(examples, "garden.psd")], tmp_path, client)
    with pytest.raises(TypeError, match="unknown options"):
        lbd.flatten_files([os.path.join(examples, "garden.ora")], tmp_path, client, colour="red")
    with pytest.raises(ValueError, match="threads must be at least 1"):
        lbd.flatten_files([os.path.join(examples, "garden.ora")], tmp_path, client, threads=0)
    assert os.listdir(tmp_path) == []


# flatten_bands: the documents above need one piece of the PNG stream
# (2 MiB of filtered rows) each; these need several, so that bands are cut,
# made apart and joined.
@pytest.fixture(scope="module")
def big_cases(tmp_path_factory):
    """The big benchmark documents at 1,200 x 1,200 (three pieces): RLE and
    ZIP channels (layers read by rows, and streams), and PNG layers."""
    out = tmp_path_factory.mktemp("big")
    subprocess.run([sys.executable, "-B", os.path.join(SOURCE_DIR, "bench", "make_big_documents.py"), str(out),
                    "--size", "1200", "psb16k-rle", "psb16k-zip", "ora16k"], check=True, capture_output=True)
    return sorted(str(p) for p in out.iterdir())


def cli_bytes(run_tool, path, tmp_path, *options):
    status, stderr = run_tool("flatten", path, "-o", tmp_path / "cli.png", *options)
    assert status == 0, stderr
    return (tmp_path / "cli.png").read_bytes(), stderr


def test_flatten_bands_as_the_command_line(client, examples, psd_cases, big_cases, run_tool, tmp_path):
    small = sorted(glob.glob(os.path.join(examples, "*.ora")) + glob.glob(os.path.join(examples, "*.psd")) +
                   glob.glob(os.path.join(psd_cases, "twins", "*.ps[db]")) +
                   glob.glob(os.path.join(psd_cases, "rules", "*.psd")))
    out = tmp_path / "bands.png"
    for path in small + big_cases:
        want, stderr = cli_bytes(run_tool, path, tmp_path)
        # The bands the workers give, one band, a band per row (most hold
        # no piece: they join the band above), and cuts anywhere.
        for band_rows in (None, 1, 10**6, 7, 450) if path in big_cases else (None,):
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                assert lbd.flatten_bands(path, out, client, band_rows=band_rows) == str(out)
            assert out.read_bytes() == want, (path, band_rows)
            assert ["layerblend flatten: " + str(w.message) for w in caught] == stderr.splitlines(), path
    assert sorted(os.listdir(tmp_path)) == ["bands.png", "cli.png"]

    # Options, warnings and the compression reach the workers and back.
    features = psd_cases / "ignore" / "features.psd"
    want, stderr = cli_bytes(run_tool, features, tmp_path, "--ignore-unsupported", "--compression", "fast")
    with pytest.warns(lb.UnsupportedFeatureWarning) as caught:
        lbd.flatten_bands(features, out, client, ignore_unsupported=True, compression="fast", threads=2)
    assert out.read_bytes() == want
    assert ["layerblend flatten: " + str(w.message) for w in caught] == stderr.splitlines()
    want, _ = cli_bytes(run_tool, big_cases[0], tmp_path, "--compression", "small")
    lbd.flatten_bands(big_cases[0], out, client, band_rows=300, compression="small")
    assert out.read_bytes() == want


def rle_channel(rows):
    """A Photoshop channel of RLE rows (PackBits), as given."""
    return struct.pack(">H", 1) + b"".join(struct.pack(">H", len(r)) for r in rows) + b"".join(rows)


def flat_row(value, width):
    """A row of one byte value in PackBits: runs of at most 128."""
    runs, left = b"", width
    while left:
        n = min(128, left)
        runs += bytes([257 - n, value]) if n > 1 else bytes([0, value])
        left -= n
    return runs


def test_a_failing_band_raises_what_flatten_raises(client, psd_cases, big_cases, tmp_path):
    # Two layers of RLE rows, read by rows: one with a row too long in the
    # middle band, one with a row too short in the bottom one. The picture
    # fails first at the upper row, whichever band fails first.
    size = 1200

    def layer(name, bad_row, bad):
        def channel(c):
            rows = [flat_row((y * (c + 3) + 40 * c) % 256, size) for y in range(size)]
            rows[bad_row] = bad(rows[bad_row])
            return (c if c < 3 else -1, rle_channel(rows))
        return psd_writer.Layer(name, (0, 0, size, size), channels=[channel(c) for c in (3, 0, 1, 2)])
    broken = tmp_path / "broken.psd"
    psd_writer.write_psd(broken, size, size, [layer("long row", 700, lambda r: r + b"\x01ab"),
                                              layer("short row", 1100, lambda r: r[:-2])])
    # A stream cut near its end: only the bands below its cut fail.
    cut = tmp_path / "cut.ora"
    ora = next(p for p in big_cases if p.endswith(".ora"))
    shutil.copy(ora, cut)
    with zipfile.ZipFile(ora) as z:
        entry = z.getinfo("data/texture.png")
    with open(cut, "r+b") as f:
        f.seek(entry.header_offset + 30 + len(entry.filename) + len(entry.extra) + entry.compress_size * 9 // 10)
        f.write(bytes(64))
    out = tmp_path / "out.png"
    out.write_bytes(b"kept")
    for path in (broken, cut, psd_cases / "bad" / "truncated.psd", psd_cases / "bad" / "rle-row-overrun.psd",
                 psd_cases / "ignore" / "features.psd", tmp_path / "missing.psd"):
        want = local_failure(path)
        for band_rows in (None, 100):
            with pytest.raises(type(want)) as raised:
                lbd.flatten_bands(path, out, client, band_rows=band_rows)
            assert str(raised.value) == str(want), (path, band_rows)
    assert "long row" in str(local_failure(broken))
    assert out.read_bytes() == b"kept"
    assert sorted(os.listdir(tmp_path)) == sorted(["broken.psd", "cut.ora", "out.png"])


def test_the_topmost_failing_band_is_reported(client):
    # Band 2 fails at once, band 1 later: band 1's failure is the one.
    def band(i):
        if i == 1:
            time.sleep(0.3)
            raise lb.DocumentError("band 1")
        if i == 2:
            raise lb.DocumentError("band 2")
        return i
    futures = client.map(band, range(4), pure=False)
    with pytest.raises(lb.DocumentError, match="band 1"):
        lbd._bands_in_order(client, futures)
    assert futures[3].status in ("cancelled", "finished")
    assert lbd._bands_in_order(client, client.map(band, [0, 3], pure=False)) == [0, 3]


def test_flatten_bands_refuses_before_any_band(client, examples, tmp_path):
    garden = os.path.join(examples, "garden.ora")
    for band_rows, error in ((0, ValueError), (-3, ValueError), (True, TypeError), (2.5, TypeError)):
        with pytest.raises(error, match="band_rows"):
            lbd.flatten_bands(garden, tmp_path / "out.png", client, band_rows=band_rows)
    with pytest.raises(TypeError, match="unknown options"):
        lbd.flatten_bands(garden, tmp_path / "out.png", client, colour="red")
    with pytest.raises(ValueError, match="compression"):
        lbd.flatten_bands(garden, tmp_path / "out.png", client, compression="best")
    with pytest.raises(FileNotFoundError, match="cannot write"):
        lbd.flatten_bands(garden, tmp_path / "no" / "out.png", client)
    with pytest.raises(IsADirectoryError, match="it is a directory"):
        lbd.flatten_bands(garden, tmp_path, client)
    assert os.listdir(tmp_path) == []


def test_bands_pickle_and_join_in_any_order(big_cases, run_tool, tmp_path):
    path = big_cases[1]
    want, _ = cli_bytes(run_tool, path, tmp_path)
    document = native.Document.open(path, 0)
    edges = native.png_band_edges(document, 8, 6)
    assert len(edges) == 4  # as many bands as pieces, at most
    bands = [pickle.loads(pickle.dumps(native.flatten_png_band(document, y0, y1, 1, False, False, 0, 6)))
             for y0, y1 in zip(edges, edges[1:])]
    assert [(b.y0, b.y1, b.first_piece, b.piece_count) for b in bands] == [(0, 436, 0, 1), (436, 873, 1, 1),
                                                                            (873, 1200, 2, 1)]
    assert native.join_png_bands(1200, 1200, bands[::-1], 6) == want
    # Rows that hold no piece's start give a part without pieces.
    assert native.flatten_png_band(document, 1, 436, 1, False, False, 0, 6).piece_count == 0
    for parts, error in ((bands[1:], "pieces 0 to 0 are missing"), (bands + bands[:1], "piece 0 is given twice")):
        with pytest.raises(ValueError, match=error):
            native.join_png_bands(1200, 1200, parts, 6)
    with pytest.raises(ValueError, match="another picture"):
        native.join_png_bands(1200, 1199, bands, 6)


def test_default_bands_finer_where_layers_are_read_by_rows(big_cases):
    # Sorted: ora16k, psb16k-rle, psb16k-zip, each of three pieces. Asked
    # for two bands (two worker threads), the RLE document is cut finer,
    # as finely as its pieces allow; the PNG and ZIP layers, which every
    # band decodes from their top, into two.
    ora, rle, zip_ = big_cases
    for path, bands in ((ora, 2), (rle, 3), (zip_, 2)):
        _, _, edges = lbd._band_edges(path, 2, None, {}, 6)
        assert len(edges) - 1 == bands, path
