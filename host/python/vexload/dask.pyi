import os
from typing import Iterable, Union

import dask.array

class MismatchError(ValueError):
    """A file whose Data has another shape or class than the first file's."""

def from_files(paths: Iterable[Union[str, bytes, os.PathLike]]) -> dask.array.Array:
    """A lazy stack (files, M, N) of the files' Data, one file per chunk; one path alone is a TypeError."""
