import os
from typing import Any, BinaryIO, Dict, Iterator, Optional, Sequence, Tuple, Union

import numpy

from . import dask as dask
from . import units as units
from .chunk_index import references as references
from .ome import to_ome_tiff as to_ome_tiff, to_ome_zarr as to_ome_zarr, to_ome_zarr_many as to_ome_zarr_many

PathType = Union[str, bytes, os.PathLike]
Scale = Tuple[float, float]

FIELD_NAMES: Tuple[str, ...]
FILE_FIELD_NAMES: Tuple[str, ...]
VERSION: str
__version__: str

class Error(Exception):
    """A file that did not load: .code (1 to 5) and the library's two-line message."""

    code: int
    message: str
    def __init__(self, message: str) -> None: ...

class OpenFailedError(Error, OSError):
    """Error 1, "Unable to open file!"; also an OSError with the errno, strerror and filename of the failed open."""

    def __init__(self, message: str, errno: Optional[int] = ..., strerror: Optional[str] = ...,
                 filename: Union[str, bytes, None] = ...) -> None: ...

class InvalidHeaderError(Error):
    """Error 2, "Invalid header!"."""

class InvalidFormatError(Error):
    """Error 3, "Invalid file format!"."""

class InvalidDataError(Error):
    """Error 4, "Invalid data!"."""

class UnknownError(Error):
    """Error 5, "Unknown error!"."""

class FileChangedError(Error):
    """The file is no longer the one vexload.open saw (another file, size, header, times or code); .code is 0."""

class Record:
    """The 31 fields of a loaded file, in order; each an attribute and an item."""

    Tarvo: int
    """Header version of a legacy image file; 70 for a buffer file."""
    Source: str
    """The path as given."""
    Data: numpy.ndarray
    """The samples: uint8, uint16, float32 or float64, shape (M, N), Fortran order."""
    PackType: int
    """Packing: 0 raw, 1 byte-delta, 2 zlib, 3-5 and 11-13 12-bit, 6-10 and 14-18 8-bit packed."""
    IType: int
    """Image sub-type (legacy file) or buffer format (buffer file)."""
    Grid: int
    """Grid spacing."""
    Nx: int
    """Samples per row."""
    Ny: int
    """Rows of one image."""
    Nz: int
    """Slices."""
    Nf: int
    """Frames."""
    ScaleX: Scale
    """(factor, offset) of the x axis: x = factor * index + offset."""
    ScaleY: Scale
    """(factor, offset) of the y axis."""
    ScaleZ: Scale
    """(factor, offset) of the slice axis."""
    ScaleF: Scale
    """(factor, offset) of the frame axis."""
    ScaleI: Scale
    """(factor, offset) of the values."""
    UnitX: str
    UnitY: str
    UnitZ: str
    UnitF: str
    UnitI: str
    LabelX: str
    LabelY: str
    LabelZ: str
    LabelF: str
    LabelI: str
    Comment1: str
    Comment2: str
    """Only in legacy files."""
    Date: str
    Time: str
    Attributes: str
    """Every attribute record of the file, one line each."""
    DLLVersion: str
    """The library's version text."""

    def __init__(self, values: Sequence[object]) -> None: ...
    def keys(self) -> Tuple[str, ...]: ...
    def values(self) -> tuple: ...
    def items(self) -> Tuple[Tuple[str, object], ...]: ...
    def __getitem__(self, name: str) -> object: ...
    def __contains__(self, name: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    @property
    def images(self) -> numpy.ndarray:
        """A view of Data of shape (N // Ny, Ny, Nx); empty when Ny is 0."""
    def to_xarray(self):  # -> xarray.DataArray
        """The images as an xarray.DataArray (image, y, x) with calibrated coordinates."""

def set_threads(count: int) -> None:
    """The threads one large load may use; 1 the calling thread alone, 0 the default."""
def get_threads() -> int:
    """The threads one large load may use."""
def load(path: Union[str, bytes, os.PathLike, BinaryIO], *, storage_options: Optional[Dict[str, Any]] = ...) -> Record:
    """Loads the file into a Record; raises an Error subclass when it does not load."""

class Images:
    """The images of an opened file, read only when indexed; works after its File is closed, and pickles."""

    def __init__(self, source: Any, file: Optional[File] = ...) -> None: ...
    @property
    def shape(self) -> Tuple[int, int, int]: ...
    @property
    def dtype(self) -> numpy.dtype: ...
    @property
    def ndim(self) -> int: ...
    @property
    def size(self) -> int: ...
    @property
    def nbytes(self) -> int: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[numpy.ndarray]: ...
    def __getitem__(self, key: Union[int, slice, Sequence[int], numpy.ndarray, tuple]) -> numpy.ndarray: ...
    def __array__(self, dtype: Any = ..., copy: Optional[bool] = ...) -> numpy.ndarray: ...

class File:
    """A file opened without loading its data: the 30 fields besides Data, and reads of its images."""

    @property
    def Tarvo(self) -> int: ...
    @property
    def Source(self) -> str: ...
    @property
    def PackType(self) -> int: ...
    @property
    def IType(self) -> int: ...
    @property
    def Grid(self) -> int: ...
    @property
    def Nx(self) -> int: ...
    @property
    def Ny(self) -> int: ...
    @property
    def Nz(self) -> int: ...
    @property
    def Nf(self) -> int: ...
    @property
    def ScaleX(self) -> Scale: ...
    @property
    def ScaleY(self) -> Scale: ...
    @property
    def ScaleZ(self) -> Scale: ...
    @property
    def ScaleF(self) -> Scale: ...
    @property
    def ScaleI(self) -> Scale: ...
    @property
    def UnitX(self) -> str: ...
    @property
    def UnitY(self) -> str: ...
    @property
    def UnitZ(self) -> str: ...
    @property
    def UnitF(self) -> str: ...
    @property
    def UnitI(self) -> str: ...
    @property
    def LabelX(self) -> str: ...
    @property
    def LabelY(self) -> str: ...
    @property
    def LabelZ(self) -> str: ...
    @property
    def LabelF(self) -> str: ...
    @property
    def LabelI(self) -> str: ...
    @property
    def Comment1(self) -> str: ...
    @property
    def Comment2(self) -> str: ...
    @property
    def Date(self) -> str: ...
    @property
    def Time(self) -> str: ...
    @property
    def Attributes(self) -> str: ...
    @property
    def DLLVersion(self) -> str: ...

    def __init__(
        self, path: Any, handle: Any, values: Sequence[object], mmap: bool = ..., source: Any = ...
    ) -> None: ...
    @property
    def closed(self) -> bool: ...
    def close(self) -> None: ...
    def __enter__(self) -> File: ...
    def __exit__(self, *exception: object) -> None: ...
    @property
    def shape(self) -> Tuple[int, int]: ...
    @property
    def dtype(self) -> numpy.dtype: ...
    @property
    def images(self) -> Union[Images, numpy.ndarray]:
        """Images read when indexed; a view of the map with mmap=True."""
    def read(self) -> numpy.ndarray:
        """The whole Data, (M, N) in Fortran order."""
    def to_xarray(self, lazy: bool = ...):  # -> xarray.DataArray
        """The images as an xarray.DataArray (image, y, x), read at once or, lazy=True, through Dask."""
    def keys(self) -> Tuple[str, ...]: ...
    def values(self) -> tuple: ...
    def items(self) -> Tuple[Tuple[str, object], ...]: ...
    def __getitem__(self, name: str) -> object: ...
    def __contains__(self, name: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...

def open(path: Union[str, bytes, os.PathLike, BinaryIO], mmap: bool = ..., *, storage_options: Optional[Dict[str, Any]] = ...) -> File:
    """Opens the file without loading its data; raises an Error subclass when it does not open."""
