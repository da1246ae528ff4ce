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
import re as _re
import typing as _typing

import numpy as _numpy

from . import _sources, _vexload

__all__ = ["load", "open", "set_threads", "get_threads", "Record", "File", "Images", "FIELD_NAMES",
           "FILE_FIELD_NAMES", "VERSION", "__version__", "Error", "OpenFailedError", "InvalidHeaderError",
           "InvalidFormatError", "InvalidDataError", "UnknownError", "FileChangedError", "PathType", "Scale",
           "to_ome_zarr", "to_ome_zarr_many", "to_ome_tiff", "references"]

FIELD_NAMES = _vexload.FIELD_NAMES
"""The 31 field names of a record, in their order."""

VERSION = _vexload.VERSION
"""The library's version text, as in the field DLLVersion."""

__version__ = _re.search(r"\$Version: ([0-9.]+)\$", VERSION).group(1)
"""The version number of the library's version text, which is also the package's."""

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


def _add_note(error, note):
    """A note under the message of error in a traceback; str(error) stays the library's message."""
    if hasattr(error, "add_note"):
        error.add_note(note)
    else:  # Python before 3.11 has no add_note; the note is kept, not shown
        error.__notes__ = getattr(error, "__notes__", []) + [note]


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
        return _xarray_of(self, self.images, "Record.to_xarray")


def _xarray_of(fields, images, caller):
    """The DataArray (image, y, x) of images (a NumPy or Dask array) with the
    calibration and texts of fields (a Record or a File)."""
    try:
        import xarray
    except ImportError as missing:
        raise ImportError(f"{caller} needs xarray (Debian: python3-xarray)") from missing
    if images.size == 0:
        # A 256-byte header may claim 2^31 samples a row: no axis is built for images that are not there.
        images = _numpy.zeros((0, 0, 0), images.dtype)
    count, rows, columns = images.shape
    coords = {
        "image": _numpy.arange(count),
        "y": ("y", _calibrated_axis(fields.ScaleY, rows), {"units": fields.UnitY, "long_name": fields.LabelY}),
        "x": ("x", _calibrated_axis(fields.ScaleX, columns), {"units": fields.UnitX, "long_name": fields.LabelX}),
    }
    attrs = {"units": fields.UnitI, "long_name": fields.LabelI, "value_scale": tuple(fields.ScaleI),
             "source": fields.Source}
    return xarray.DataArray(images, dims=("image", "y", "x"), coords=coords, attrs=attrs,
                            name=_os.path.basename(fields.Source) or None)


def _calibrated_axis(scale, count):
    factor, offset = scale
    if factor == 0 or not (_math.isfinite(factor) and _math.isfinite(offset)):
        factor, offset = 1.0, 0.0
    return factor * _numpy.arange(count, dtype=_numpy.float64) + offset


def set_threads(count):
    """The threads one large load may use, the calling thread included: 1 loads on
    the calling thread alone, 0 returns to the environment variable VEXLOAD_THREADS
    or the default (the machine's cores, at most 8). Raw data arrays take one of
    them for each 16 MiB and packed ones for each 8 MiB; loads from many threads at
    once share them."""
    _vexload.set_threads(count)


def get_threads():
    """The threads one large load may use (see set_threads)."""
    return _vexload.get_threads()


def load(path, *, storage_options=None):
    reader = _reader_of(path, storage_options)
    if reader is None:
        return Record(_vexload.load(path))
    return Record(_sources.call(reader, _vexload.load, reader))


def _reader_of(source, storage_options):
    """The reader of a URL or a file object, None for a path; a URL that cannot
    be read raises OpenFailedError naming it."""
    try:
        return _sources.reader_of(source, storage_options)
    except _sources.SourceFault as fault:
        error = OpenFailedError(_vexload._open_failed_message(), fault.errno, fault.strerror or str(fault),
                                _sources.name_of(source))
        _add_note(error, str(fault))
        raise error from fault


class FileChangedError(Error):
    """The file is no longer the one that vexload.open saw: a read (through the
    open File, its images after the close, a pickled File or a Dask task)
    found another file at the path, or another size, header, modification or
    change time, or, for byte-delta and deflate data, other code where the read
    started to decode. No data of it is given. .code is 0: this is not one of
    the library's error codes."""

    code = 0


def _open_failed(message, errno, strerror, path):
    """The error of a file that did not open: its reason and path, as OSError
    shows them, are a note under the library's message."""
    error = OpenFailedError(message, errno, strerror, _os.fspath(path))
    _add_note(error, OSError.__str__(error))
    return error


# The classes that the module's failed calls raise, by their code.
_vexload._register_errors(_ERROR_OF_CODE, FileChangedError, _open_failed)


class _Source:
    """What an open learned of a file, with its path: enough to open it again
    anywhere (another thread, a Dask worker) and read its images, once it is
    found unchanged. Pickles as the path and those bytes."""

    __slots__ = ("path", "layout", "rows", "columns", "dtype", "image_rows", "image_count", "raw", "data_offset",
                 "lead_bytes")

    def __init__(self, path, layout, geometry):
        self.path = path
        self.layout = layout
        rows, columns, dtype_name, image_rows, image_count, raw, data_offset, lead_bytes = geometry
        self.rows, self.columns, self.dtype = rows, columns, _numpy.dtype(dtype_name)
        self.image_rows, self.image_count, self.raw, self.data_offset = image_rows, image_count, raw, data_offset
        self.lead_bytes = lead_bytes

    def __reduce__(self):
        return _Source, (self.path, self.layout, self.geometry())

    def geometry(self):
        return (self.rows, self.columns, self.dtype.name, self.image_rows, self.image_count, self.raw,
                self.data_offset, self.lead_bytes)

    def with_layout(self, layout):
        """The same file with another layout of it (one with more checkpoints, or fewer)."""
        return _Source(self.path, layout, self.geometry())

    def reopen(self):
        """A new handle on the file, after checking that it is unchanged."""
        if hasattr(self.path, "read_at"):
            return _sources.Handle(_sources.call(self.path, _vexload.reopen, self.path, self.layout), self.path)
        return _vexload.reopen(self.path, self.layout)

    def read_columns(self, first, count, handle=None):
        """Data's columns [first, first + count), through the handle while it
        is open, else through a handle of their own."""
        with _Reads(self, handle) as reads:
            return reads.columns(first, count)


class _Reads:
    """The handle that the reads of one request go through: the File's while it
    is open, else one opened for them, after checking the file, and closed with
    this context."""

    __slots__ = ("_source", "_handle", "_own")

    def __init__(self, source, handle=None):
        self._source, self._handle, self._own = source, handle, None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self._own is not None:
            self._own.close()

    def _call(self, method, *arguments):
        handle = self._handle
        if self._own is None and handle is not None and not handle.closed:
            try:
                return getattr(handle, method)(*arguments)
            except ValueError:
                if not handle.closed:
                    raise
                # Closed meanwhile: read as a closed file's images do.
        if self._own is None:
            self._own = self._source.reopen()
        return getattr(self._own, method)(*arguments)

    def columns(self, first, count):
        """Data's columns [first, first + count), shape (M, count) in Fortran order."""
        return self._call("read_columns", first, count)

    def check(self, first, count):
        """Raises the error of a read of these columns when the file cannot hold them; reads nothing."""
        self._call("check_columns", first, count)

    def images(self, first, stop, rows=None):
        """Images [first, stop) as an array (stop - first, Ny, Nx); with rows,
        a (start, stop) of image rows, only those rows of each image, read
        alone where the packing allows."""
        source = self._source
        if rows is None or rows == (0, source.image_rows):
            columns = self.columns(first * source.image_rows, (stop - first) * source.image_rows)
            return columns.T.reshape(stop - first, source.image_rows, source.rows)
        columns = self._call("read_image_rows", first, stop, rows[0], rows[1])
        return columns.T.reshape(stop - first, rows[1] - rows[0], source.rows)


def _chosen_images(key, count):
    """The images a key of Images selects, as NumPy counts them: (a range, or an
    int64 array of image numbers from 0, and whether one image) for an int, a
    slice or a sequence of ints. No Python object is made per image."""
    if isinstance(key, slice):
        return range(*key.indices(count)), False
    if isinstance(key, (int, _numpy.integer)):
        index = int(key)
        if not -count <= index < count:
            raise IndexError(f"image {index} is out of range for {count} images")
        return range(index % count, index % count + 1), True
    indices = _numpy.asarray(key)
    if indices.size == 0 and indices.ndim == 1 and not isinstance(key, _numpy.ndarray):
        return range(0), False  # [] and (), which NumPy takes as no index
    if indices.dtype == bool or indices.ndim != 1 or not _numpy.issubdtype(indices.dtype, _numpy.integer):
        raise TypeError("images are chosen by an int, a slice or a sequence of ints")
    if indices.size and not (int(indices.min()) >= -count and int(indices.max()) < count):
        raise IndexError(f"an image number is out of range for {count} images")
    indices = indices.astype(_numpy.int64, copy=False)
    return _numpy.where(indices < 0, indices + count, indices), False


# Chosen images that are not one run: a gap between two of them is read
# across, rather than each read alone, when it holds at most this many bytes,
# or, in a byte-delta or deflate block, at most a quarter of what a read may
# decode before its first image (less than a read alone decodes before its
# image, on average); one read takes at most about this many bytes.
_GAP_BYTES = 64 << 10
_PIECE_BYTES = 16 << 20


def _read_chosen(reads, source, chosen, rows=None):
    """The chosen images (a range or an array from _chosen_images) as one array
    (count, Ny, Nx), or with rows (start, stop) only those rows of each,
    (count, stop - start, Nx). A run of consecutive images is one read; the
    memory of any other choice is asked for only once the file is known to
    hold the last image it needs."""
    count = len(chosen)
    rows = (0, source.image_rows) if rows is None else rows
    shape = (rows[1] - rows[0], source.rows)
    if count == 0 or shape[0] == 0:
        return _numpy.zeros((count,) + shape, source.dtype)
    if isinstance(chosen, range) and abs(chosen.step) == 1:
        first = min(chosen[0], chosen[-1])
        images = reads.images(first, first + count, rows)
        return images if chosen.step == 1 else images[::-1]
    last = max(chosen[0], chosen[-1]) if isinstance(chosen, range) else int(chosen.max())
    reads.check(last * source.image_rows + rows[0], rows[1] - rows[0])
    out = _numpy.empty((count,) + shape, source.dtype)
    image_bytes = source.image_rows * source.rows * source.dtype.itemsize
    if out.size == 0:
        return out
    gap = max(_GAP_BYTES, source.lead_bytes // 4) // image_bytes  # images a gap may hold and be read across
    per_piece = max(1, _PIECE_BYTES // image_bytes)
    if isinstance(chosen, range):
        _read_stride(reads, chosen, out, gap, per_piece, rows)
    else:
        _read_scattered(reads, chosen, out, gap, per_piece, rows)
    return out


def _read_stride(reads, chosen, out, gap, per_piece, rows):
    """Every step-th image of a range into out."""
    step = abs(chosen.step)
    forward, target = (chosen, out) if chosen.step > 0 else (chosen[::-1], out[::-1])
    if step - 1 > gap:
        for index, image in enumerate(forward):
            target[index] = reads.images(image, image + 1, rows)[0]
        return
    taken = max(1, per_piece // step)  # chosen images per read
    for index in range(0, len(forward), taken):
        part = forward[index:index + taken]
        target[index:index + len(part)] = reads.images(part[0], part[-1] + 1, rows)[::step]


def _read_scattered(reads, chosen, out, gap, per_piece, rows):
    """The images of an array of image numbers into out, in its order: the
    numbers sorted, cut into pieces where a gap is too wide to read across or
    a piece would take more than per_piece images, each piece one read."""
    order = _numpy.argsort(chosen, kind="stable")
    ordered = chosen[order]
    new_span = _numpy.empty(len(ordered), bool)
    new_span[0] = True
    new_span[1:] = _numpy.diff(ordered) > gap + 1
    span = _numpy.cumsum(new_span) - 1
    span_first = ordered[new_span][span]
    block = (ordered - span_first) // per_piece
    new_piece = new_span.copy()
    new_piece[1:] |= block[1:] != block[:-1]
    bounds = _numpy.append(_numpy.flatnonzero(new_piece), len(ordered)).tolist()
    for low, high in zip(bounds[:-1], bounds[1:]):
        first, last = int(ordered[low]), int(ordered[high - 1])
        piece = reads.images(first, last + 1, rows)
        out[order[low:high]] = piece[ordered[low:high] - first]


def _chosen_rows(rest, count):
    """The rows (start, stop) that the index of the y axis (an int or a slice)
    needs, and the index that takes them out of those rows; None and the
    index as it is for any other index, which takes them out of whole images."""
    if not rest:
        return None, rest
    key = rest[0]
    if isinstance(key, slice):
        chosen = range(*key.indices(count))
        if not chosen:
            return (0, 0), (slice(None),) + rest[1:]  # no row: nothing read
        low, high = min(chosen[0], chosen[-1]), max(chosen[0], chosen[-1]) + 1
        stop = chosen[-1] - low + (1 if chosen.step > 0 else -1)
        inner = slice(chosen[0] - low, None if stop < 0 else stop, chosen.step)
        return (low, high), (inner,) + rest[1:]
    if isinstance(key, (int, _numpy.integer)) and not isinstance(key, bool):
        index = int(key)
        if not -count <= index < count:
            raise IndexError(f"row {index} is out of range for images of {count} rows")
        return (index % count, index % count + 1), (0,) + rest[1:]
    return None, rest


class Images:
    """The images of a file opened with vexload.open, read only when indexed:
    images[k] is image k as (Ny, Nx), images[a:b:c] and images[[i, j]] are
    (count, Ny, Nx), each reading only the images chosen (and the small gaps
    between them). A region, images[k, y0:y1, x0:x1] (or of several images),
    reads only rows y0 to y1 of raw and packed images, and decodes byte-delta
    and deflate images from the checkpoint before the first row, keeping only
    those rows; the columns are cut from the rows read. Image k is the k-th block of Ny columns of Data in file
    order (planes, then slices, then frames), as Record.images views it.

    It works after its File is closed: it then opens the file itself for each
    read, as it does after pickling (it pickles as the path and what the open
    learned), and raises FileChangedError when the file is no longer the one
    the open saw. numpy.asarray(images) reads them all."""

    __slots__ = ("_source", "_file")

    def __init__(self, source, file=None):
        self._source = source
        self._file = file

    def __reduce__(self):
        return Images, (self._source,)

    @property
    def shape(self):
        source = self._source
        return (source.image_count, source.image_rows, source.rows)

    @property
    def dtype(self):
        return self._source.dtype

    @property
    def ndim(self):
        return 3

    @property
    def size(self):
        count, rows, columns = self.shape
        return count * rows * columns

    @property
    def nbytes(self):
        return self.size * self.dtype.itemsize

    def __len__(self):
        return self._source.image_count

    def __iter__(self):
        for index in range(len(self)):
            yield self[index]

    def _handle(self):
        file = self._file
        return None if file is None else file._handle

    def __getitem__(self, key):
        rest = ()
        if isinstance(key, tuple):
            key, rest = (key[0], key[1:]) if key else (slice(None), ())
        chosen, single = _chosen_images(key, len(self))
        rows, rest = _chosen_rows(rest, self._source.image_rows)
        with _Reads(self._source, self._handle()) as reads:
            images = _read_chosen(reads, self._source, chosen, rows)
        if single:
            return images[0][rest] if rest else images[0]
        return images[(slice(None),) + rest] if rest else images

    def __array__(self, dtype=None, copy=None):
        images = self[:]
        return images if dtype is None else images.astype(dtype, copy=False)

    def __repr__(self):
        count, rows, columns = self.shape
        return f"<vexload.Images of {_os.fsdecode(self._source.path)!r}: {count} x {rows} x {columns} {self.dtype}>"


def _images_held(handle, source):
    """How many images, from the first on, the file's bytes can hold, by the
    bound that every read checks first; nothing is read."""
    def held(count):
        try:
            handle.check_columns(0, count * source.image_rows)
        except Error:
            return False
        return True

    low, high = 0, source.image_count
    if held(high):
        return high
    while high - low > 1:  # low images are held, high are not
        middle = (low + high) // 2
        low, high = (middle, high) if held(middle) else (low, middle)
    return low


FILE_FIELD_NAMES = tuple(name for name in FIELD_NAMES if name != "Data")
"""The 30 field names of a File: those of a Record but Data, in their order."""


class File:
    __doc__ = """A file opened with vexload.open: its 30 fields besides Data, read from the
    header and the attribute block, and its data read only when asked for.

        >>> with vexload.open("scan.img") as f:
        ...     f.shape, f.dtype, f.Nx, f["ScaleX"]   # no sample read yet
        ...     frame = f.images[10]                  # reads image 10 alone
        ...     data = f.read()                       # the whole Data

    Each field is an attribute and an item (f.Nx is f["Nx"]); keys(), values()
    and items() list them in order. shape and dtype are those of Data (M, N).
    images reads images when indexed (see Images); read() gives Data as
    vexload.load does; to_xarray() gives the images as an xarray.DataArray,
    read at once or, with lazy=True, through Dask.

    A File pickles as its path and what the open learned: unpickled, it opens
    the file again and raises FileChangedError when it is no longer the one
    the open saw. Closing it (close(), or the end of a with block) closes the
    file; images keeps working, opening the file for each read.

    With mmap=True (raw data only), Data and the images are a NumPy memory map
    of the file: no copy and no read until the samples are used.

""" + """    Fields: those of a Record without Data.
"""

    # The 30 values in one tuple, each field a property over it; what the open
    # learned of the data block (a _Source) is made from the handle when first
    # needed, so that an open that only reads fields costs no more.
    __slots__ = ("_path", "_learned", "_handle", "_values", "_mapped", "__weakref__")

    def __init__(self, path, handle, values, mmap=False, source=None):
        self._path = path
        self._learned = source
        self._handle = handle
        self._values = values
        self._mapped = _map_raw_data(self._source, handle) if mmap else None

    @property
    def _source(self):
        if self._learned is None:
            self._learned = _Source(self._path, self._handle.layout(), self._handle.geometry())
        return self._learned

    def __reduce__(self):
        # With the checkpoints that reads have made since the open.
        source = self._source if self._handle.closed else self._source.with_layout(self._handle.layout())
        return _reopen_file, (source, self.values(), self._mapped is not None)

    @property
    def closed(self):
        """Whether the file is closed."""
        return self._handle.closed

    def close(self):
        """Closes the file. images, and the arrays already read, keep working."""
        self._handle.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def _check_open(self):
        if self._handle.closed:
            raise ValueError("I/O operation on a closed vexload file")

    @property
    def shape(self):
        """The shape (M, N) of Data."""
        return (self._source.rows, self._source.columns)

    @property
    def dtype(self):
        """The class of Data's elements."""
        return self._source.dtype

    @property
    def images(self):
        """Images [k] as (Ny, Nx), read when indexed (see Images), also after the
        file is closed; a view of the map with mmap=True."""
        if self._mapped is not None:
            source = self._source
            by_row = self._mapped.T
            return by_row[: source.image_count * source.image_rows].reshape(source.image_count, source.image_rows,
                                                                            source.rows)
        return Images(self._source, self)

    def read(self):
        """The whole Data, shape (M, N) in Fortran order, as vexload.load gives it
        (with mmap=True, the map)."""
        self._check_open()
        if self._mapped is not None:
            return self._mapped
        return self._source.read_columns(0, self._source.columns, self._handle)

    def to_xarray(self, lazy=False):
        """The images as an xarray.DataArray (image, y, x), with the calibrated
        axes and texts of Record.to_xarray: read at once, or with lazy=True a
        Dask array chunked by image, read when computed (needs Dask). A file
        that cannot hold all its images raises, lazy or not, the error that a
        read of all of them raises, before any axis is built."""
        self._check_open()
        if lazy:
            from . import dask as vexload_dask

            source = self._source
            self._handle.check_columns(0, source.image_count * source.image_rows)
            images = vexload_dask.from_file(self)
        elif self._mapped is not None:
            images = self.images
        else:
            images = self.images[:]
        return _xarray_of(self, images, "File.to_xarray")

    def keys(self):
        """The 30 field names, in order."""
        return FILE_FIELD_NAMES

    def values(self):
        """The 30 field values, in order."""
        return self._values

    def items(self):
        """(name, value) of the 30 fields, in order."""
        return tuple(zip(FILE_FIELD_NAMES, self._values))

    def __getitem__(self, name):
        if name not in FILE_FIELD_NAMES:
            raise KeyError(name)
        return getattr(self, name)

    def __contains__(self, name):
        return name in FILE_FIELD_NAMES

    def __iter__(self):
        return iter(FILE_FIELD_NAMES)

    def __len__(self):
        return len(FILE_FIELD_NAMES)

    def __repr__(self):
        state = "closed" if self.closed else "open"
        rows, columns = self.shape
        return (f"<vexload.File {self.Source!r} ({state}): {self.dtype} {rows}x{columns}, "
                f"Nx {self.Nx}, Ny {self.Ny}, Nz {self.Nz}, Nf {self.Nf}>")


def _map_raw_data(source, handle):
    """Data as a read-only NumPy memory map of the file's raw data block, once
    the file is known to hold all of it."""
    if hasattr(source.path, "read_at"):
        raise ValueError(f"{source.path.name}: mmap=True maps local files only, not a URL or a file object")
    if not source.raw:
        raise ValueError(f"{_os.fsdecode(source.path)}: mmap=True maps raw data only; this file's data block is "
                         "packed, and its samples are decoded when read")
    handle.check_columns(0, source.columns)
    dtype = source.dtype.newbyteorder("<")
    if source.rows * source.columns == 0:
        return _numpy.zeros((source.rows, source.columns), dtype, order="F")
    return _numpy.memmap(source.path, dtype=dtype, mode="r", offset=source.data_offset,
                         shape=(source.rows, source.columns), order="F")


for _index, _name in enumerate(FILE_FIELD_NAMES):
    setattr(File, _name, property(lambda self, index=_index: self._values[index]))
del _index, _name


def _reopen_file(source, values, mmap):
    """A pickled File: opened again, once its size and header are found unchanged."""
    return File(source.path, source.reopen(), tuple(values), mmap, source)


def open(path, mmap=False, *, storage_options=None):
    reader = _reader_of(path, storage_options)
    if reader is None:
        handle, values = _vexload.open(path)
        where = _os.fspath(path)
    else:
        handle, values = _sources.call(reader, _vexload.open, reader)
        handle = _sources.Handle(handle, reader)
        where = reader
    try:
        return File(where, handle, values, mmap)
    except BaseException:
        handle.close()
        raise


open.__doc__ = """open(path, mmap=False, *, storage_options=None) -> File

    Opens the file at path (str, bytes or os.PathLike), at an fsspec URL
    ("https://...", "memory://...", "s3://..." where its file system is
    installed; storage_options go to that file system), or behind a binary
    file object with read and seek (an open file, io.BytesIO, an fsspec file)
    without loading its data: the 30 fields besides Data come from the header and the attribute
    block, and images are read when asked for, at their offsets in the file.
    Raw, packed and deflate files are opened without reading a sample; a
    byte-delta file's code is decoded once, storing no sample, to find where
    it ends, and leaves checkpoints from which any image is reached. Use it
    as a context manager, or close() it. The open releases the interpreter
    lock, as every read does.

    A file that does not open raises the Error of its code, as load does;
    pipes and devices, which cannot be read at an offset, raise
    OpenFailedError once their header is read (load reads them). A damaged
    data block opens: the images whose bytes are all in the file and decode
    read as load gives them, and a read of images that the damage reaches,
    or that follow it, raises the error load raises for the file (a read of
    all of them, exactly load's error). A deflate stream is checked as far as
    a read reaches: its Adler-32 check, which covers the whole stream, by the
    first read that reaches its last image; once that read found the whole
    stream damaged, every later read raises load's error.

    mmap=True maps a raw file's data block into memory as a read-only
    numpy.memmap: Data and the images are views of the file, no sample is
    copied or read until it is used. Files of other packings raise
    ValueError. A mapped file that shrinks while mapped ends the process with
    SIGBUS, as with numpy.memmap and the mmap module, and no reader can
    recover from that. Without mmap, nothing is ever mapped.

    A URL or file object is read as ranged reads: the open reads the file's
    first 64 KiB and its attribute block, each image read its own bytes
    (raw and packed data) in one read. Source is the URL, or the file
    object's name, as given. Every answer is checked to be exactly the bytes
    asked for: a server that ignores Range, answers other bytes, fewer bytes,
    an HTTP error or a reset raises the load's error (a URL that cannot be
    reached OpenFailedError), with the cause chained and noted, naming the
    URL; a file whose size or ETag changed since the open raises
    FileChangedError. A pickled File of a URL carries the URL and its
    storage options, and opens it again where it is unpickled, after the
    same checks. mmap=True maps local files only.
    """


# help(vexload.load) shows the fields: its docstring shares their list with Record's.
load.__doc__ = """load(path, *, storage_options=None) -> Record

    Loads the file at path (str, bytes or os.PathLike), at an fsspec URL, or
    behind a binary file object with read and seek, as open takes them
    (anything else raises TypeError), and returns its Record of these 31 fields, in this order, each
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


# Other formats and the chunk index, in modules of their own (they import zarr or tifffile when called).
from .ome import to_ome_tiff, to_ome_zarr, to_ome_zarr_many  # noqa: E402
from .chunk_index import references  # noqa: E402


def __getattr__(name):
    # vexload.dask is imported on first use, so that vexload does not need Dask.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
