"""Many files as one lazy Dask array, and one large file as a lazy array of
its images, for data that outgrow one machine.

    >>> import vexload.dask
    >>> stack = vexload.dask.from_files(sorted(glob.glob("run/*.img")))
    >>> stack.mean(axis=0).compute()
    >>> frames = vexload.dask.from_file("long-run.img", images_per_chunk=16)
    >>> frames.sum(axis=(1, 2)).compute()

Runs unchanged on a dask.distributed cluster: each chunk is one file, or a run
of images of one file, read by the worker that computes it, so every worker
must be able to import vexload and read the files. Needs Dask (Debian:
python3-dask; python3-distributed for a cluster).
"""

import os

import dask.array
from dask.base import tokenize
import numpy

from . import Error, File, _Reads, _add_note, _images_held, _sources, _vexload, load
from . import open as _open

__all__ = ["from_files", "from_file", "MismatchError"]

# Chunks of about Dask's own default size, when images_per_chunk is not given.
_CHUNK_BYTES = 128 << 20


class MismatchError(ValueError):
    """A file of the stack whose Data has another shape or class than the first file's."""


def from_files(paths, *, storage_options=None):
    """from_files(paths, *, storage_options=None) -> dask.array.Array of shape (len(paths), M, N)

    Stacks the Data arrays of the files at paths (str, bytes or os.PathLike),
    which must all have one shape (M, N) and one class, as the first file has;
    element [k] is the Data of paths[k], and each file is one chunk, loaded
    when a computation needs it. Only the first file's header is read here.

    A file of another shape or class raises MismatchError, which names it,
    when that file is loaded; a file that does not load raises its
    vexload.Error then, with the library's message and a note (in
    __notes__, shown under the message in a traceback) that names the file.
    One path alone, not in a sequence, is a TypeError. A path may be an fsspec
    URL, read with storage_options as vexload.load reads it; the tasks carry
    the URL and the options, so each worker reads its own file.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError(f"from_files takes a sequence of paths, not one path: from_files([{paths!r}])")
    paths = [os.fspath(path) for path in paths]
    if not paths:
        raise ValueError("from_files needs at least one file")
    try:
        if _sources.is_url(paths[0]):
            with _open(paths[0], storage_options=storage_options) as first:
                (rows, columns), dtype_name = first.shape, first.dtype.name
        else:
            rows, columns, dtype_name = _vexload.plan(paths[0])
    except Error as error:
        _name_file(error, paths[0])
        raise
    dtype = numpy.dtype(dtype_name)
    options = dict(storage_options or {})
    name = "vexload-" + tokenize(paths, sorted(options.items(), key=str), rows, columns, dtype_name)
    graph = {(name, index, 0, 0): (_load_chunk, path, rows, columns, dtype_name, paths[0], options)
             for index, path in enumerate(paths)}
    chunks = ((1,) * len(paths), (rows,), (columns,))
    return dask.array.Array(graph, name, chunks, dtype=dtype)


def _name_file(error, path, array="stack"):
    """Adds the note that names the file to a vexload.Error: its message stays the library's."""
    _add_note(error, f"in the vexload.dask {array}: {_sources.name_of(path)}")


def _load_chunk(path, rows, columns, dtype_name, first_path, storage_options=None):
    try:
        data = load(path, storage_options=storage_options if _sources.is_url(path) else None).Data
    except Error as error:
        _name_file(error, path)
        raise
    if data.shape != (rows, columns) or data.dtype != numpy.dtype(dtype_name):
        raise MismatchError(
            f"{os.fsdecode(path)}: Data is {data.dtype} {data.shape[0]}x{data.shape[1]}, but the stack is "
            f"{dtype_name} {rows}x{columns} as {os.fsdecode(first_path)}")
    return data[numpy.newaxis]


def from_file(file, images_per_chunk=None, rows_per_chunk=None, *, storage_options=None):
    """from_file(file, images_per_chunk=None, rows_per_chunk=None, *, storage_options=None)
    -> dask.array.Array of shape (images, Ny, Nx)

    The images of one file (a path, an fsspec URL with its storage_options, a
    binary file object, or a vexload.File) as one lazy array,
    element [k] image k as File.images gives it, in chunks of
    images_per_chunk images and rows_per_chunk of their rows (by default
    whole images, as many as make about 128 MiB, at least one; an image
    larger than that is split into bands of rows of about 128 MiB). A chunk
    of some rows reads only those rows of raw and packed images, and decodes
    byte-delta and deflate images from the checkpoint before its first row.
    Only the open's reading is done here (the header, the attribute block
    and, for byte-delta data, one pass over the code; for deflate data, one
    pass over the stream that leaves its checkpoints); each chunk is read
    when a computation needs it, by the worker that computes it: the task
    opens the file itself, checks that it is still the one the open saw
    (else FileChangedError) and reads only its images. Tasks pickle as the
    path and what the open learned, so the array runs on a dask.distributed
    cluster. A chunk that the file cannot give raises its vexload.Error, with
    a note that names the file ("in the vexload.dask images: <path>"); the
    images that a file's bytes cannot hold by their count (a file cut short,
    or a header that claims more) are one last run of chunks, so that the
    chunks follow the file's bytes, not its header.
    """
    if isinstance(file, File):
        # A closed File is opened again as it was, after checking that the file is unchanged.
        source = file._source
        handle = file._handle if not file.closed else source.reopen()
    else:
        opened = _open(file, storage_options=storage_options)
        source, handle = opened._source, opened._handle
    try:
        count, rows, columns = source.image_count, source.image_rows, source.rows
        row_bytes = max(1, columns * source.dtype.itemsize)
        if rows_per_chunk is None:
            rows_per_chunk = max(1, min(rows, _CHUNK_BYTES // row_bytes))
        rows_per_chunk = _whole_number(rows_per_chunk, "rows_per_chunk", "rows")
        if images_per_chunk is None:
            images_per_chunk = max(1, _CHUNK_BYTES // (row_bytes * min(rows_per_chunk, max(rows, 1))))
        images_per_chunk = _whole_number(images_per_chunk, "images_per_chunk", "images")
        runs = []  # of images [first, stop), one a chunk; none when no image holds a sample
        bands = [(first, min(first + rows_per_chunk, rows)) for first in range(0, rows, rows_per_chunk)]
        if count * rows * columns:
            held = _images_held(handle, source)
            runs = [(first, min(first + images_per_chunk, held)) for first in range(0, held, images_per_chunk)]
            if held < count:
                runs.append((held, count))
        # Each task carries what reads of its images need: for a byte-delta or
        # deflate block only the checkpoint they start from (made here, for deflate).
        sources = [[source.with_layout(handle.layout(first * rows + band[0])) for band in bands]
                   for first, _ in runs]
    finally:
        if not isinstance(file, File) or handle is not file._handle:
            handle.close()
    if count * rows * columns == 0:
        # No sample to read: one chunk, however many images the header gives.
        return dask.array.from_array(numpy.zeros((count, rows, columns), source.dtype), chunks=-1)
    name = "vexload-images-" + tokenize(source.path, source.layout, images_per_chunk, rows_per_chunk)
    whole = bands == [(0, rows)]
    graph = {(name, index, band_index, 0): (_read_images, sources[index][band_index], first, stop,
                                            None if whole else band)
             for index, (first, stop) in enumerate(runs) for band_index, band in enumerate(bands)}
    chunks = (tuple(stop - first for first, stop in runs), tuple(stop - first for first, stop in bands),
              (columns,))
    return dask.array.Array(graph, name, chunks, dtype=source.dtype)


def _whole_number(value, name, what):
    if isinstance(value, bool) or not isinstance(value, (int, numpy.integer)):
        raise TypeError(f"{name} is a whole number of {what}")
    if int(value) < 1:
        raise ValueError(f"{name} is 1 or more")
    return int(value)


def _read_images(source, first, stop, rows=None):
    try:
        with _Reads(source) as reads:
            return reads.images(first, stop, rows)
    except Error as error:
        _name_file(error, source.path, "images")
        raise
