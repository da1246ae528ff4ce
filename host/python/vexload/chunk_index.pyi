import os
from typing import Any, Callable, Dict, Optional, Union

from . import File

def references(source: Union[str, bytes, os.PathLike, File], url: Optional[Union[str, os.PathLike]] = ..., *,
               whole_block: bool = ..., output: Optional[Union[str, os.PathLike]] = ...,
               progress: Union[None, bool, Callable[[int, int], Any]] = ...) -> Dict[str, Any]:
    """The reference JSON (version 1) of a zarr group that reads the file's images in place."""
