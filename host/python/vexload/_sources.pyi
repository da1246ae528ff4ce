import os
import threading
from typing import Any, Callable, Dict, Optional, Tuple, TypeVar, Union

_T = TypeVar("_T")

class SourceFault(OSError):
    """A read of a URL or file object that did not give the bytes asked for."""

def is_url(source: object) -> bool: ...
def is_file_object(source: object) -> bool: ...
def reader_of(source: object, storage_options: Optional[Dict[str, Any]] = ...) -> Optional[Union[UrlReader, FileObjectReader]]:
    """The reader of a URL or a file object; None for a path."""

def name_of(source: Union[str, bytes, os.PathLike, UrlReader, FileObjectReader]) -> str: ...

class _Faults(threading.local):
    fault: Optional[BaseException]

class _Reader:
    name: str
    size: int
    def read_at(self, offset: int, count: int) -> bytes: ...
    def take_fault(self) -> Optional[BaseException]: ...

class FileObjectReader(_Reader):
    file_object: Any
    def __init__(self, file_object: Any, size: Optional[int] = ...) -> None: ...
    def __dask_tokenize__(self) -> Tuple[Any, ...]: ...

class UrlReader(_Reader):
    storage_options: Dict[str, Any]
    etag: Optional[str]
    def __init__(self, url: str, storage_options: Dict[str, Any],
                 expected: Optional[Tuple[int, Optional[str]]] = ...) -> None: ...
    def __dask_tokenize__(self) -> Tuple[Any, ...]: ...

def call(reader: _Reader, function: Callable[..., _T], *arguments: Any) -> _T: ...

class Handle:
    def __init__(self, handle: Any, reader: _Reader) -> None: ...
    def __getattr__(self, name: str) -> Any: ...
