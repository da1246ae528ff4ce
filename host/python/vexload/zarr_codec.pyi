from typing import Any, Dict, Optional, Tuple

from numcodecs.abc import Codec  # type: ignore[import]  # numcodecs has no stubs

PACKINGS: Tuple[str, ...]

class VexloadCodec(Codec):
    """Decodes a chunk of packed or byte-delta samples, as vexload.load stores them."""

    codec_id: str
    packing: str
    rows: int
    dtype: str
    samples: Optional[int]
    def __init__(self, packing: str, rows: int, dtype: Any, samples: Optional[int] = ...) -> None: ...
    def get_config(self) -> Dict[str, Any]: ...
    def decode(self, buf: Any, out: Any = ...) -> Any: ...
    def encode(self, buf: Any) -> Any: ...
