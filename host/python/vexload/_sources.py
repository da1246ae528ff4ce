"""Where a file's bytes come from when it is not a local path: a URL, read
through fsspec, or a binary file object. Each is a reader that the library
asks for the bytes it needs, read_at(offset, count), on the calling thread:
the header and the attribute block at the open, then only the bytes of the
images asked for, as ranged reads. A reader gives exactly the bytes asked for
or raises: an answer of other bytes (a server that ignores Range and sends
the whole file, another range, fewer bytes) is never data. Over HTTP each
answer's Content-Range and ETag are checked against what the open saw, and a
file found changed raises FileChangedError. What a reader raised is its
fault, which the package chains to the library's error (see call).

A plain path never comes here, and nothing here imports fsspec until a URL
is given.
"""

import io
import os
import re
import threading

_URL_PATTERN = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*://")
_CONTENT_RANGE = re.compile(r"bytes (\d+)-(\d+)/(\d+|\*)")


class SourceFault(OSError):
    """A read of a URL or file object that did not give the bytes asked for."""


def is_url(source):
    return isinstance(source, str) and _URL_PATTERN.match(source) is not None


def is_file_object(source):
    return hasattr(source, "read") and hasattr(source, "seek") and not isinstance(source, (str, bytes, os.PathLike))


def reader_of(source, storage_options=None):
    """The reader of a URL or a file object; None for a path (str, bytes, os.PathLike)."""
    if is_url(source):
        return UrlReader(source, storage_options or {})
    if storage_options:
        raise TypeError("storage_options is for URLs only, not for " + type(source).__name__)
    if is_file_object(source):
        return FileObjectReader(source)
    return None


def name_of(source):
    """The text of a path, URL or reader, for messages."""
    if hasattr(source, "read_at"):
        return source.name
    return os.fsdecode(source)


class _Faults(threading.local):
    fault = None


class _Reader:
    """What both kinds of reader share: the fault of the last failed read, one per thread."""

    def _faults(self):
        faults = self.__dict__.get("_fault_slots")
        if faults is None:
            faults = self.__dict__.setdefault("_fault_slots", _Faults())
        return faults

    def read_at(self, offset, count):
        try:
            return self._read(offset, count)
        except BaseException as error:
            self._faults().fault = error
            raise

    def take_fault(self):
        faults = self._faults()
        fault, faults.fault = faults.fault, None
        return fault

    def __repr__(self):
        return f"<vexload source {self.name!r}>"


class FileObjectReader(_Reader):
    """A binary file object with read and seek: an open file, io.BytesIO, an
    fsspec file. Its position is moved by the reads, one at a time. Pickles
    as the file object (io.BytesIO pickles its bytes; an open file does not
    pickle)."""

    def __init__(self, file_object, size=None):
        self.file_object = file_object
        name = getattr(file_object, "name", None) or getattr(file_object, "path", None)
        self.name = os.fsdecode(name) if isinstance(name, (str, bytes, os.PathLike)) else repr(file_object)
        self._lock = threading.Lock()
        with self._lock:
            self.size = file_object.seek(0, io.SEEK_END) if size is None else size

    def __reduce__(self):
        return FileObjectReader, (self.file_object,)

    def __dask_tokenize__(self):
        return ("vexload-file-object", self.name, self.size, id(self.file_object))

    def _read(self, offset, count):
        pieces, held = [], 0
        with self._lock:
            if self.file_object.seek(offset) != offset:
                raise SourceFault(f"{self.name}: seek to byte {offset} did not get there")
            while held < count:
                piece = self.file_object.read(count - held)
                if not piece:
                    raise SourceFault(f"{self.name}: the file object ended at byte {offset + held}, "
                                      f"{count - held} bytes before the end of the {count} asked for at {offset}")
                if len(piece) > count - held:
                    raise SourceFault(f"{self.name}: read({count - held}) gave {len(piece)} bytes")
                pieces.append(piece)
                held += len(piece)
        return pieces[0] if len(pieces) == 1 else b"".join(pieces)


def _fsspec():
    try:
        import fsspec
    except ImportError as error:
        raise ImportError("vexload reads URLs through fsspec, which is not installed: "
                          "pip install vexload[remote] (Debian: apt install python3-fsspec)") from error
    return fsspec


class UrlReader(_Reader):
    """A file at an fsspec URL (https://, memory://, s3:// where its file system
    is installed), with the storage options of its file system. Pickles as
    the URL, the options and the size and ETag the open saw: a reader made
    again in another process checks them first."""

    def __init__(self, url, storage_options, expected=None):
        self.name, self.storage_options = url, dict(storage_options)
        fsspec = _fsspec()
        try:
            self._fs, self._path = fsspec.core.url_to_fs(url, **self.storage_options)
            info = self._fs.info(self._path)
        except FileNotFoundError as error:
            raise SourceFault(2, f"{url}: not found ({error})", url) from error
        except Exception as error:
            raise SourceFault(f"{url}: cannot read its size ({type(error).__name__}: {error})") from error
        size = info.get("size")
        if size is None or int(size) < 0:
            raise SourceFault(f"{url}: the server gives no size of the file")
        self.size = int(size)
        self.etag = info.get("ETag") or info.get("etag")
        protocols = (self._fs.protocol,) if isinstance(self._fs.protocol, str) else tuple(self._fs.protocol)
        # Over HTTP the answers are checked here, not through cat_file, which takes any answer as the range.
        self._http = "http" in protocols or "https" in protocols
        if expected is not None:
            self._check_same(*expected, self.size, self.etag)

    def __reduce__(self):
        return UrlReader, (self.name, self.storage_options, (self.size, self.etag))

    def __dask_tokenize__(self):
        return ("vexload-url", self.name, sorted(self.storage_options.items(), key=str), self.size, self.etag)

    def _check_same(self, size, etag, size_now, etag_now):
        """FileChangedError when the size or ETag (where both are given) that the open saw is not what is seen now."""
        from . import FileChangedError

        if size != size_now or (etag and etag_now and etag != etag_now):
            raise FileChangedError(f"{self.name}: the file is no longer the one the open saw (size {size} then, "
                                   f"{size_now} now; ETag {etag} then, {etag_now} now); open it again")

    def _read(self, offset, count):
        if count == 0:
            return b""
        if self._http:
            return self._read_http(offset, count)
        got = self._fs.cat_file(self._path, start=offset, end=offset + count)
        if len(got) != count:
            raise SourceFault(f"{self.name}: asked for bytes {offset}-{offset + count - 1}, got {len(got)} bytes")
        return got

    def _read_http(self, offset, count):
        from fsspec.asyn import sync

        body, status, content_range, etag, encoding = sync(self._fs.loop, self._get_range, offset, count)
        asked = f"bytes {offset}-{offset + count - 1}"
        if status != 206:
            what = "the whole file" if status == 200 else f"status {status}"
            raise SourceFault(f"{self.name}: asked for {asked}, the server answered with {what}")
        if encoding not in (None, "identity"):
            raise SourceFault(f"{self.name}: asked for {asked}, the server answered in encoding {encoding}")
        given = _CONTENT_RANGE.fullmatch(content_range or "")
        if given is None or (int(given.group(1)), int(given.group(2))) != (offset, offset + count - 1):
            raise SourceFault(f"{self.name}: asked for {asked}, the server answered with {content_range!r}")
        total = given.group(3)
        self._check_same(self.size, self.etag, int(total) if total != "*" else self.size, etag)
        if len(body) != count:
            raise SourceFault(f"{self.name}: asked for {asked}, the server sent {len(body)} bytes")
        return body

    async def _get_range(self, offset, count):
        fs = self._fs
        session = await fs.set_session()
        options = dict(fs.kwargs)
        headers = dict(options.pop("headers", None) or {})
        headers["Range"] = f"bytes={offset}-{offset + count - 1}"
        headers["Accept-Encoding"] = "identity"
        async with session.get(fs.encode_url(self._path), headers=headers, **options) as answer:
            status = answer.status
            # The body of an answer that is not the range is not read: it may be the whole file.
            body = await answer.read() if status == 206 else b""
            return (body, status, answer.headers.get("Content-Range"), answer.headers.get("ETag"),
                    answer.headers.get("Content-Encoding"))


def call(reader, function, *arguments):
    """function(*arguments), a call of the module that reads through reader:
    its error with what the reader raised chained and noted under it, naming
    the URL; a FileChangedError or a KeyboardInterrupt that the reader raised
    is raised itself."""
    from . import FileChangedError, _add_note

    reader.take_fault()
    try:
        return function(*arguments)
    except BaseException as error:
        fault = reader.take_fault()
        if fault is None or fault is error:
            raise
        if isinstance(fault, FileChangedError) or not isinstance(fault, Exception):
            raise fault.with_traceback(None) from error
        text = str(fault) or type(fault).__name__
        _add_note(error, text if reader.name in text else f"reading {reader.name}: {text}")
        raise error from fault


class Handle:
    """An opened file's handle whose reads go through a reader: each call of
    the module is made through call."""

    __slots__ = ("_handle", "_reader")

    def __init__(self, handle, reader):
        self._handle, self._reader = handle, reader

    def __getattr__(self, name):
        attribute = getattr(self._handle, name)
        if not callable(attribute):
            return attribute
        return lambda *arguments: call(self._reader, attribute, *arguments)
