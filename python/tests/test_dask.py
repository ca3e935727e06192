"""layerblend.dask on a LocalCluster of two worker processes: every file the
command line's, byte for byte; failures per file, stopping nothing."""
import logging
import os
import shutil

import distributed
import pytest

import layerblend as lb
import layerblend.dask as lbd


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
