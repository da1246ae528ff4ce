import os
from typing import Any, Callable, Iterable, Optional, Union

from . import File

CHUNK_BYTES: int

def to_ome_zarr(source: Union[str, bytes, os.PathLike, File], store: Any, *, levels: int = ...,
                chunk_bytes: int = ..., compressor: Any = ..., overwrite: bool = ...,
                progress: Union[None, bool, Callable[[int, int], Any]] = ...) -> Any:
    """Writes the images as an OME-Zarr 0.4 image into store (a folder, a URL or a zarr store); the zarr.Group."""

def to_ome_zarr_many(sources: Iterable[Union[str, bytes, os.PathLike, File]], store: Any, *, stack: bool = ...,
                     names: Optional[Iterable[str]] = ..., levels: int = ..., chunk_bytes: int = ...,
                     compressor: Any = ..., overwrite: bool = ..., compute: bool = ...) -> Any:
    """Many files through Dask, each an image of its own or, stack=True, one image along t; the group names."""

def to_ome_tiff(source: Union[str, bytes, os.PathLike, File], path: Union[str, os.PathLike], *,
                compression: Optional[str] = ..., overwrite: bool = ...,
                progress: Union[None, bool, Callable[[int, int], Any]] = ...) -> Union[str, os.PathLike]:
    """Writes the images as an OME-TIFF, one page per image; returns path."""
