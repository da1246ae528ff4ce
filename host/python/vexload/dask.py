"""Many files as one lazy Dask array, for collections that outgrow one machine.

    >>> import vexload.dask
    >>> stack = vexload.dask.from_files(sorted(glob.glob("run/*.img")))
    >>> stack.mean(axis=0).compute()

Runs unchanged on a dask.distributed cluster: each chunk is one file, loaded by
the worker that computes it, so every worker must be able to import vexload and
read the files. Needs Dask (Debian: python3-dask; python3-distributed for a cluster).
"""

import os

import dask.array
from dask.base import tokenize
import numpy

from . import Error, _raise_error, _vexload, load

__all__ = ["from_files", "MismatchError"]


class MismatchError(ValueError):
    """A file of the stack whose Data has another shape or class than the first file's."""


def from_files(paths):
    """from_files(paths) -> dask.array.Array of shape (len(paths), M, N)

    Stacks the Data arrays of the files at paths (str, bytes or os.PathLike),
    which must all have one shape (M, N) and one class, as the first file has;
    element [k] is the Data of paths[k], and each file is one chunk, loaded
    when a computation needs it. Only the first file's header is read here.

    A file of another shape or class raises MismatchError, which names it,
    when that file is loaded; a file that does not load raises its
    vexload.Error then, with the library's message and a note (in
    __notes__, shown under the message in a traceback) that names the file.
    One path alone, not in a sequence, is a TypeError.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError(f"from_files takes a sequence of paths, not one path: from_files([{paths!r}])")
    paths = [os.fspath(path) for path in paths]
    if not paths:
        raise ValueError("from_files needs at least one file")
    outcome = _vexload.plan(paths[0])
    if outcome[0]:
        _raise_naming_file(outcome, paths[0])
    rows, columns, dtype_name = outcome[1]
    dtype = numpy.dtype(dtype_name)
    name = "vexload-" + tokenize(paths, rows, columns, dtype_name)
    graph = {(name, index, 0, 0): (_load_chunk, path, rows, columns, dtype_name, paths[0])
             for index, path in enumerate(paths)}
    chunks = ((1,) * len(paths), (rows,), (columns,))
    return dask.array.Array(graph, name, chunks, dtype=dtype)


def _raise_naming_file(outcome, path):
    try:
        _raise_error(*outcome, path)
    except Error as error:
        _name_file(error, path)
        raise


def _name_file(error, path):
    """Adds the note that names the file to a vexload.Error: its message stays the library's."""
    note = f"in the vexload.dask stack: {os.fsdecode(path)}"
    if hasattr(error, "add_note"):
        error.add_note(note)
    else:  # Python before 3.11 has no add_note; the note is kept, not shown
        error.__notes__ = getattr(error, "__notes__", []) + [note]


def _load_chunk(path, rows, columns, dtype_name, first_path):
    try:
        data = load(path).Data
    except Error as error:
        _name_file(error, path)
        raise
    if data.shape != (rows, columns) or data.dtype != numpy.dtype(dtype_name):
        raise MismatchError(
            f"{os.fsdecode(path)}: Data is {data.dtype} {data.shape[0]}x{data.shape[1]}, but the stack is "
            f"{dtype_name} {rows}x{columns} as {os.fsdecode(first_path)}")
    return data[numpy.newaxis]
