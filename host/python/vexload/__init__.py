"""vexload for Python: loads an image data file into a record of 31 fields.

    >>> import vexload
    >>> r = vexload.load("scan.img")
    >>> r.Data.shape, r.Data.dtype        # (M, N), Fortran order, the file's class
    >>> r.images[0]                       # image 0: Ny rows of Nx samples, a view of Data
    >>> r["ScaleX"]                       # (factor, offset): x = factor * index + offset

The same loader as the MEX function vexload of MATLAB and Octave, with the same
fields. A load releases the interpreter lock, so threads loading different files
run at once. vexload.dask.from_files stacks many files as one lazy Dask array.
"""

import math as _math
import os as _os
import typing as _typing

import numpy as _numpy

from . import _vexload

__all__ = ["load", "set_threads", "get_threads", "Record", "FIELD_NAMES", "VERSION", "Error", "OpenFailedError",
           "InvalidHeaderError", "InvalidFormatError", "InvalidDataError", "UnknownError", "PathType", "Scale"]

FIELD_NAMES = _vexload.FIELD_NAMES
"""The 31 field names of a record, in their order."""

VERSION = _vexload.VERSION
"""The library's version text, as in the field DLLVersion."""

PathType = _typing.Union[str, bytes, _os.PathLike]
"""What load takes as a path: str, bytes or os.PathLike."""

Scale = _typing.Tuple[float, float]
"""A scale field: (factor, offset), value = factor * index + offset."""


class Error(Exception):
    """A file that did not load. .code is the library's error code (1 to 5) and
    str(error), also .message, the library's two-line message:
    "vexload error #<code>: <text>", a line feed, "Using DLL: <version>"."""

    code = 0

    def __init__(self, message):
        super().__init__(message)
        self.message = message

    def __str__(self):
        return self.message


class OpenFailedError(Error, OSError):
    """Error 1, "Unable to open file!": the file could not be opened. Also an
    OSError, whose errno, strerror and filename are those of the failed open,
    as Python's own open gives them (a folder: EISDIR, on Windows EACCES);
    str(error) stays the library's message."""

    code = 1

    def __init__(self, message, errno=None, strerror=None, filename=None):
        super().__init__(message)
        self.errno = errno
        self.strerror = strerror
        self.filename = filename

    def __reduce__(self):
        # OSError's own reduction would drop errno, strerror and filename.
        return type(self), (self.message, self.errno, self.strerror, self.filename), self.__dict__ or None


class InvalidHeaderError(Error):
    """Error 2, "Invalid header!": the file is shorter than its 256-byte header."""

    code = 2


class InvalidFormatError(Error):
    """Error 3, "Invalid file format!": a header this library does not load."""

    code = 3


class InvalidDataError(Error):
    """Error 4, "Invalid data!": the data block is damaged or cut short."""

    code = 4


class UnknownError(Error):
    """Error 5, "Unknown error!": out of memory, or a data block larger than its array."""

    code = 5


_ERROR_OF_CODE = {error.code: error for error in (OpenFailedError, InvalidHeaderError, InvalidFormatError,
                                                  InvalidDataError, UnknownError)}


_FIELDS_HELP = """\
    Tarvo       header version of a legacy image file; 70 for a buffer file (int)
    Source      the path as given (str)
    Data        the samples: numpy.ndarray of uint8, uint16, float32 or float64,
                shape (M, N) in Fortran order: M = Nx rows, one column per image
                row of every plane, slice and frame, in file order
    PackType    packing of the data block: 0 raw, 1 byte-delta, 2 zlib,
                3-5 and 11-13 12-bit packed, 6-10 and 14-18 8-bit packed (int)
    IType       image sub-type (legacy file) or buffer format (buffer file) (int)
    Grid        grid spacing (int)
    Nx, Ny, Nz, Nf              samples per row, rows, slices, frames (int)
    ScaleX ... ScaleI           (factor, offset) of the x, y, slice, frame and
                                value axes: value = factor * index + offset
    UnitX ... UnitI             units of those axes (str)
    LabelX ... LabelI           labels of those axes (str)
    Comment1, Comment2          comments (Comment2 only in legacy files) (str)
    Date, Time                  recording date and time (str)
    Attributes  every attribute record of the file, one line each (str)
    DLLVersion  the library's version text (str)

    Texts are the file's bytes, each byte one character (Latin-1), so
    text.encode("latin-1") gives the bytes back.
"""


def _raise_error(code, message, errno, path):
    """Raises the Error of a failure of _vexload.load or _vexload.plan: (code,
    message, errno of a failed open) for the file at path."""
    if code == OpenFailedError.code:
        raise OpenFailedError(message, errno, _os.strerror(errno), _os.fspath(path))
    raise _ERROR_OF_CODE.get(code, UnknownError)(message)


class Record:
    __doc__ = """What vexload.load returns: the 31 fields in their order, each an attribute
    and an item (r.Nx is r["Nx"]); keys(), values() and items() list them in order.

""" + _FIELDS_HELP

    __slots__ = FIELD_NAMES

    def __init__(self, values):
        if len(values) != len(FIELD_NAMES):
            raise ValueError(f"a record has {len(FIELD_NAMES)} fields, not {len(values)}")
        for name, value in zip(FIELD_NAMES, values):
            setattr(self, name, value)

    def __reduce__(self):
        # Without it, protocols 0 and 1 refuse a class of __slots__.
        return type(self), (self.values(),)

    def keys(self):
        """The 31 field names, in order."""
        return FIELD_NAMES

    def values(self):
        """The 31 field values, in order."""
        return tuple(getattr(self, name) for name in FIELD_NAMES)

    def items(self):
        """(name, value) of the 31 fields, in order."""
        return tuple((name, getattr(self, name)) for name in FIELD_NAMES)

    def __getitem__(self, name):
        if name not in FIELD_NAMES:
            raise KeyError(name)
        return getattr(self, name)

    def __contains__(self, name):
        return name in FIELD_NAMES

    def __iter__(self):
        return iter(FIELD_NAMES)

    def __len__(self):
        return len(FIELD_NAMES)

    def __repr__(self):
        data = self.Data
        return (f"<vexload.Record {self.Source!r}: {data.dtype} {data.shape[0]}x{data.shape[1]}, "
                f"Nx {self.Nx}, Ny {self.Ny}, Nz {self.Nz}, Nf {self.Nf}>")

    @property
    def images(self):
        """The images of Data, without a copy: shape (N // Ny, Ny, Nx), image k
        the k-th block of Ny columns of Data (planes, then slices, then frames)
        as Ny rows of Nx samples. Writing through it writes Data. Empty when
        Ny is 0."""
        data = self.Data
        rows_per_image = int(self.Ny)
        by_row = data.T  # (N, M), C order: one image row after another
        if rows_per_image <= 0:
            return by_row[:0].reshape(0, 0, data.shape[0])
        count = data.shape[1] // rows_per_image
        return by_row[: count * rows_per_image].reshape(count, rows_per_image, data.shape[0])

    def to_xarray(self):
        """The images as an xarray.DataArray of dimensions (image, y, x), without a
        copy. The coordinates x and y are calibrated, factor * index + offset from
        ScaleX and ScaleY, with units and long_name from UnitX/LabelX and
        UnitY/LabelY. A scale that is no calibration (a factor of 0, or a factor
        or offset that is NaN or infinite) counts as factor 1, offset 0. attrs
        holds units and long_name of the values (UnitI, LabelI), value_scale, the
        (factor, offset) of ScaleI, which is not applied, and the source.

        The coordinates cover only the samples that Data holds: when the images
        hold none (no whole image, or images of no rows or no columns), every
        dimension is empty, shape (0, 0, 0), whatever sizes the header gives.
        Needs xarray (Debian: python3-xarray)."""
        try:
            import xarray
        except ImportError as missing:
            raise ImportError("Record.to_xarray needs xarray (Debian: python3-xarray)") from missing
        images = self.images
        if images.size == 0:
            # A 256-byte header may claim 2^31 samples a row: no axis is built for images that are not there.
            images = images.reshape(0, 0, 0)
        count, rows, columns = images.shape
        coords = {
            "image": _numpy.arange(count),
            "y": ("y", _calibrated_axis(self.ScaleY, rows), {"units": self.UnitY, "long_name": self.LabelY}),
            "x": ("x", _calibrated_axis(self.ScaleX, columns), {"units": self.UnitX, "long_name": self.LabelX}),
        }
        attrs = {"units": self.UnitI, "long_name": self.LabelI, "value_scale": tuple(self.ScaleI),
                 "source": self.Source}
        return xarray.DataArray(images, dims=("image", "y", "x"), coords=coords, attrs=attrs,
                                name=_os.path.basename(self.Source) or None)


def _calibrated_axis(scale, count):
    factor, offset = scale
    if factor == 0 or not (_math.isfinite(factor) and _math.isfinite(offset)):
        factor, offset = 1.0, 0.0
    return factor * _numpy.arange(count, dtype=_numpy.float64) + offset


def set_threads(count):
    """The threads one large load may use, the calling thread included: 1 loads on
    the calling thread alone, 0 returns to the environment variable VEXLOAD_THREADS
    or the default (the machine's cores, at most 8). Raw data arrays from 32 MiB and
    packed ones from 16 MiB are read on them; loads from many threads at once share
    them."""
    _vexload.set_threads(count)


def get_threads():
    """The threads one large load may use (see set_threads)."""
    return _vexload.get_threads()


def load(path):
    outcome = _vexload.load(path)
    if outcome[0]:
        _raise_error(*outcome, path)
    return Record(outcome[1])


# help(vexload.load) shows the fields: its docstring shares their list with Record's.
load.__doc__ = """load(path) -> Record

    Loads the file at path (str, bytes or os.PathLike; anything else raises
    TypeError) and returns its Record of these 31 fields, in this order, each
    an attribute and an item (r.Nx is r["Nx"]):

""" + _FIELDS_HELP + """
    Data is a NumPy array in the memory the reader filled, not a copy;
    r.images views it as images, r.to_xarray() as an xarray.DataArray.

    A file that does not load raises the Error subclass of its error code:
    OpenFailedError (1, also an OSError), InvalidHeaderError (2),
    InvalidFormatError (3), InvalidDataError (4), UnknownError (5), each with
    .code and the library's two-line message; OpenFailedError has the errno,
    strerror and filename of the failed open, as an OSError of open() has.

    The load runs without the interpreter lock, so threads may load files at once.
    """


def __getattr__(name):
    # vexload.dask is imported on first use, so that vexload does not need Dask.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
