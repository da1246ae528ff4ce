import os
from typing import Any, BinaryIO, Dict, Iterable, Optional, Union

import dask.array

from . import File

class MismatchError(ValueError):
    """A file whose Data has another shape or class than the first file's."""

def from_files(paths: Iterable[Union[str, bytes, os.PathLike]], *,
               storage_options: Optional[Dict[str, Any]] = ...) -> dask.array.Array:
    """A lazy stack (files, M, N) of the files' Data, one file per chunk; one path alone is a TypeError."""

def from_file(file: Union[str, bytes, os.PathLike, BinaryIO, File], images_per_chunk: Optional[int] = ...,
              rows_per_chunk: Optional[int] = ..., *,
              storage_options: Optional[Dict[str, Any]] = ...) -> dask.array.Array:
    """The images of one file as a lazy array (images, Ny, Nx), chunked by images."""
