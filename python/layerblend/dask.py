"""Flattening on a Dask cluster (distributed, Debian's python3-distributed).

flatten_files: many documents, one task each, every picture written as a
PNG by the worker that flattened it. flatten_bands: one document cut into
bands of rows, each flattened and deflated by a worker as pieces of one
PNG stream, the pieces joined into the file by the client. Either way a
file is byte for byte the one `layerblend flatten` writes. Every worker
must be able to read the documents (and, for flatten_files, write to the
output folder) under the same paths (a shared file system), and must have
this package installed.
"""
import bisect
import dataclasses
import os
import tempfile
import typing
import uuid
import warnings

import distributed

from ._library import native
from ._options import band_rows_value, level_value, threads_value
from .document import check_flatten_options, flatten, flatten_arguments
from .document import open as open_document
from .errors import UnsupportedFeatureWarning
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


# As many bands as this asks PngBandEdges for every row where a piece of
# the stream starts.
_EVERY_PIECE = 2**31 - 1
# Default bands per worker thread for a document whose layers are all read
# by rows (see _band_edges).
_BANDS_PER_THREAD_BY_ROWS = 4


def _band_edges(path, bands, band_rows, options, level):
    """The first task: the document opened as flatten opens it (so that a
    document it refuses fails here, as it fails there), and its bands' row
    edges: `bands` parts of about as many pieces of the PNG stream each, or
    runs of band_rows rows. A run in which no piece starts would have
    nothing to make: it joins the band above it, which changes no byte."""
    document = open_document(path, max_pixels=options.get("max_pixels"))._native
    if band_rows is None:
        # Bands of one document differ widely in work (noise deflates many
        # times slower than flat colour); where no layer must be decoded
        # from its top, finer bands cost nothing and let the workers even
        # it out.
        _, _, limit = flatten_arguments(options)
        if not native.has_streamed_layers(document, limit):
            bands *= _BANDS_PER_THREAD_BY_ROWS
        edges = native.png_band_edges(document, bands, level)
    else:
        starts = native.png_band_edges(document, _EVERY_PIECE, level)[:-1]
        edges = [0]
        for y in range(band_rows, document.height, band_rows):
            i = bisect.bisect_left(starts, y)
            if i < len(starts) and starts[i] < y + band_rows:
                edges.append(y)
        edges.append(document.height)
    return document.width, document.height, edges


def _flatten_band(path, y0, y1, threads, options, level):
    """One band's task: the pieces of the stream that start in rows [y0,
    y1), made from the rows they need, read from the document here."""
    unknown_op_as_normal, ignore_unsupported, limit = flatten_arguments(options)
    document = native.Document.open(path, limit)
    return native.flatten_png_band(document, y0, y1, threads, unknown_op_as_normal, ignore_unsupported, limit, level)


def _check_writable(out):
    """An OSError now, before any band is made, for an output the client
    could not write at the end."""
    if os.path.isdir(out):
        raise IsADirectoryError(f"{out}: cannot write (it is a directory)")
    try:
        probe, name = tempfile.mkstemp(prefix=os.path.basename(out) + ".tmp-", dir=os.path.dirname(out))
    except OSError as e:
        raise type(e)(e.errno, f"{out}: cannot write ({e.strerror})") from None
    os.close(probe)
    os.unlink(name)


def _cancel(client, futures):
    # Only those still to come: the scheduler retries for a second on a
    # key it no longer has.
    running = [f for f in futures if not f.done()]
    if running:
        client.cancel(running)


def _bands_in_order(client, futures):
    """The bands' results in order; when bands fail, the exception of the
    topmost that fails, as the flatten of the whole picture meets it first
    (so it waits for the bands above that one, and cancels those below)."""
    failed = len(futures)
    done = 0  # the bands above this one have all finished
    position = {f.key: i for i, f in enumerate(futures)}
    for future in distributed.as_completed(futures):
        i = position[future.key]
        if future.status == "error" and i < failed:
            failed = i
            _cancel(client, futures[i + 1:])
        while done < failed and futures[done].status == "finished":
            done += 1
        if done == failed:
            break
    if failed < len(futures):
        futures[failed].result()  # raises the band's exception
    return client.gather(futures)


def flatten_bands(path, out, client=None, band_rows=None, *, threads=1, compression="default", progress=False,
                  **options):
    """Flattens one document on the cluster in bands of rows and writes it
    to `out` as a PNG, the file `layerblend flatten` writes, byte for byte.

    Each band is a task: its worker reads only what the band needs (the
    band's rows of each layer that can be read by rows, such as
    Photoshop's raw and RLE channels; a stream, such as a PNG layer or a
    ZIP channel, from its top down to the band's end), composites it, and
    filters and deflates its rows into the pieces of the PNG stream that
    start there. The client joins the pieces into the file, written
    atomically (a failed run leaves no file and replaces none). The
    workers must read the document under `path` (made absolute on the
    client); only the client writes.

    band_rows: the rows per band; default: one band per worker thread of
    the cluster, each of about as many pieces of the stream, or four per
    thread when every layer drawn is read by rows (bands differ in work,
    and finer ones even it out where they cost nothing more). A run of
    rows in which no piece starts (rows are many and pieces few) joins the
    band above it. threads: threads per band (default 1: the cluster's
    worker threads give the parallelism; the bytes are the same for any).
    compression: "fast", "default" or "small", as the command line's
    --compression. progress: show Dask's progress bar while the bands
    run. options: those of layerblend.flatten (unknown_op,
    ignore_unsupported, max_pixels); the features left out under
    ignore_unsupported are warned about as flatten warns.

    Returns the absolute path written. A band that fails raises on the
    client the exception flatten raises for the same document.
    """
    threads = threads_value(threads)
    check_flatten_options(options)
    level = level_value(compression)
    band_rows = band_rows_value(band_rows)
    path = os.path.abspath(os.fspath(path))
    out = os.path.abspath(os.fspath(out))
    _check_writable(out)
    client = client or distributed.get_client()
    bands = max(1, sum(client.nthreads().values()))
    run = uuid.uuid4().hex
    plan = client.submit(_band_edges, path, bands, band_rows, options, level, key=f"layerblend-bands-{run}",
                         pure=False)
    width, height, edges = plan.result()
    keys = [f"layerblend-band-{run}-{i}" for i in range(len(edges) - 1)]
    futures = client.map(_flatten_band, [path] * len(keys), edges[:-1], edges[1:], threads=threads, options=options,
                         level=level, key=keys, pure=False)
    try:
        if progress:
            distributed.progress(futures)
        parts = _bands_in_order(client, futures)
    finally:
        _cancel(client, futures)
    native.write_png_bands(out, width, height, parts, level)
    for line in parts[0].warnings:
        warnings.warn(line, UnsupportedFeatureWarning, stacklevel=2)
    return out
