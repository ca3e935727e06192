"""Flattening on a Dask cluster (distributed, Debian's python3-distributed).

flatten_files: many documents, one task each, every picture written as a
PNG by the worker that flattened it, byte for byte the file `layerblend
flatten` writes. Every worker must be able to read the documents and write
to the output folder under the same paths (a shared file system), and must
have this package installed.
"""
import dataclasses
import os
import typing
import uuid
import warnings

import distributed

from ._options import threads_value
from .document import check_flatten_options, flatten
from .png import write_png


@dataclasses.dataclass(frozen=True)
class FlattenedFile:
    """What became of one document: output is the PNG written, or None
    when it failed with error (the exception flatten raised, such as a
    DocumentError or an OSError); warnings are the features left out under
    ignore_unsupported."""

    path: str
    output: typing.Optional[str]
    error: typing.Optional[BaseException] = None
    warnings: tuple = ()

    @property
    def ok(self):
        return self.error is None


def _flatten_file(path, output, threads, options):
    """One task: the document flattened and written atomically, or the
    reason it was not; never raises, so that one bad file stops nothing."""
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            pixels = flatten(path, threads, **options)
        os.makedirs(os.path.dirname(output), exist_ok=True)
        write_png(pixels, output, threads=threads)
        return FlattenedFile(path, output, None, tuple(str(w.message) for w in caught))
    except Exception as e:  # noqa: BLE001 - reported per file
        return FlattenedFile(path, None, e)


def _output_names(paths, out_dir):
    outputs = [os.path.join(out_dir, os.path.splitext(os.path.basename(os.path.normpath(p)))[0] + ".png")
               for p in paths]
    seen = {}
    for path, output in zip(paths, outputs):
        if output in seen:
            raise ValueError(f"{seen[output]} and {path} would both be written to {output}")
        seen[output] = path
    return outputs


def flatten_files(paths, out_dir, client=None, *, threads=1, progress=False, **options):
    """Flattens every document in `paths` on the cluster, one task each, and
    writes OUT_DIR/NAME.png for a document NAME.ora, NAME.psd or a stack
    directory NAME, each PNG written atomically by its worker.

    client: the distributed.Client to use (default: the current one).
    threads: threads per task (default 1: the cluster's worker threads
    give the parallelism, one document per thread; the bytes are the same
    for any number). progress: show Dask's own progress bar while the
    tasks run (the dashboard shows them too, as layerblend-flatten).
    options: those of layerblend.flatten (unknown_op, ignore_unsupported,
    max_pixels).

    Returns a FlattenedFile per path, in order. A document that fails is
    reported in its FlattenedFile and stops none of the others. Relative
    paths are made absolute here, on the client.
    """
    threads_value(threads)
    check_flatten_options(options)
    paths = [os.path.abspath(os.fspath(p)) for p in paths]
    outputs = _output_names(paths, os.path.abspath(os.fspath(out_dir)))
    client = client or distributed.get_client()
    # Keys of their own for every call: the tasks write files, so a result
    # of an earlier call must never stand in for one.
    run = uuid.uuid4().hex
    keys = [f"layerblend-flatten-{run}-{i}" for i in range(len(paths))]
    futures = client.map(_flatten_file, paths, outputs, threads=threads, options=options, key=keys, pure=False)
    if progress:
        distributed.progress(futures)
    return client.gather(futures)
