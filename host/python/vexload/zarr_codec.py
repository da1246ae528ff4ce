"""The zarr codec of the maker's packings, for chunks that zarr reads in place
from a file (see vexload.references): packed 8-bit and 12-bit columns, and a
whole byte-delta block, decoded by the library's own decoders into samples of
the file's class, exactly as vexload.load stores them.

Registered with numcodecs as "vexload" under the entry point group
numcodecs.codecs, so that zarr finds it in any process where vexload is
installed (numcodecs reads entry points with python3-entrypoints). It only
decodes: nothing writes these packings.

    >>> numcodecs.get_codec({"id": "vexload", "packing": "packed12", "rows": 512, "dtype": "uint16"})
"""

import numpy
from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray, ndarray_copy
from numcodecs.registry import register_codec

from . import _vexload

__all__ = ["VexloadCodec", "PACKINGS"]

PACKINGS = ("packed8", "packed12", "byte-delta")
"""The packings the codec decodes."""

_DTYPES = ("uint8", "uint16", "float32", "float64")


class VexloadCodec(Codec):
    """Decodes a chunk of a file's data block into its samples.

    packing: "packed8" or "packed12" (a chunk is whole columns of rows
    samples: `samples` of them, or without it as many as its bytes hold), or
    "byte-delta" (a chunk is the whole block, decoded to its `samples`
    samples);
    rows: the samples of one column (the field Nx); dtype: the class of the
    samples (uint8, uint16, float32, float64), into which each 16-bit sample
    is stored as vexload.load stores it (uint8 saturates at 255).

    Bytes that are not such a chunk (another length, a code that ends before
    its samples) raise ValueError: they are never taken for data."""

    codec_id = "vexload"

    def __init__(self, packing, rows, dtype, samples=None):
        if packing not in PACKINGS:
            raise ValueError(f"the vexload codec decodes {', '.join(PACKINGS)}, not {packing!r}")
        if numpy.dtype(dtype).name not in _DTYPES:
            raise ValueError(f"the vexload codec stores samples as {', '.join(_DTYPES)}, not {dtype!r}")
        if int(rows) < 1:
            raise ValueError("a column has at least one sample")
        if packing == "byte-delta" and samples is None:
            raise ValueError("a byte-delta block decodes to the samples asked for: give samples")
        self.packing = packing
        self.rows = int(rows)
        self.dtype = numpy.dtype(dtype).name
        self.samples = None if samples is None else int(samples)

    def get_config(self):
        config = {"id": self.codec_id, "packing": self.packing, "rows": self.rows, "dtype": self.dtype}
        if self.samples is not None:
            config["samples"] = self.samples
        return config

    def decode(self, buf, out=None):
        data = ensure_contiguous_ndarray(buf).view(numpy.uint8).reshape(-1)
        samples = _vexload.decode_samples(self.packing, data, self.rows, self.samples, self.dtype)
        # Samples in file order: the columns of the Fortran-order array one after another.
        return ndarray_copy(samples.ravel(order="F"), out)

    def encode(self, buf):
        raise NotImplementedError("the vexload codec only reads the maker's packings; nothing writes them")

    def __repr__(self):
        return (f"VexloadCodec(packing={self.packing!r}, rows={self.rows}, dtype={self.dtype!r}"
                + (f", samples={self.samples})" if self.samples is not None else ")"))


register_codec(VexloadCodec)
