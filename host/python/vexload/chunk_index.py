"""A chunk index of a file: zarr reads its images in place, from the file's own
bytes, wherever the file lies (a folder, a web server, object storage), with
no conversion and no copy.

    >>> index = vexload.references("scan.img", "https://example.org/data/scan.img")
    >>> xarray.open_dataset("reference://", engine="zarr", backend_kwargs={
    ...     "consolidated": False, "storage_options": {"fo": index}})

The index is the reference JSON of fsspec (version 1) of a zarr v2 group:
the array "images" (image, y, x) of the file's whole images, as
File.images gives them, each chunk a byte range [url, offset, length] of
the file: one chunk per image for raw data (no codec) and packed data (the
codec "vexload", vexload.zarr_codec, which unpacks its rows); a deflate block
as one chunk with the zlib codec. A byte-delta code decodes only from its
start, so its images have no byte ranges of their own: whole_block=True
makes the whole block one chunk for the vexload codec (a reader then decodes
it whole). The arrays "x" and "y" hold the calibrated coordinates of
to_xarray, and the attributes the file's fields.

The offsets are those that vexload.open learned of the file. Needs fsspec
(Debian: python3-fsspec) and zarr to read the index; aiohttp for http(s).
"""

import base64
import json
import os

import numpy

from . import _calibrated_axis
from ._metadata import fields_json, require_images, json_number, opened
from ._progress import Progress

__all__ = ["references"]


def _json(value):
    # Metadata as JSON text: fsspec reads object values as data, not as JSON.
    return json.dumps(value, allow_nan=False)


def _array_metadata(shape, chunks, dtype, compressor):
    return _json({"zarr_format": 2, "shape": list(shape), "chunks": list(chunks), "dtype": dtype.str,
                  "compressor": compressor, "fill_value": None, "filters": None, "order": "C",
                  "dimension_separator": "."})


def _coordinate(refs, name, values, units, long_name):
    """An array of coordinates, its bytes in the index itself."""
    values = numpy.ascontiguousarray(values, "<f8")
    refs[f"{name}/.zarray"] = _array_metadata(values.shape, values.shape, values.dtype, None)
    refs[f"{name}/.zattrs"] = _json({"_ARRAY_DIMENSIONS": [name], "units": units, "long_name": long_name})
    refs[f"{name}/0"] = "base64:" + base64.b64encode(values.tobytes()).decode("ascii")


def _register_codec():
    """The codec of the index, registered in this process too: its entry point
    names it to other processes, where vexload is installed."""
    try:
        from . import zarr_codec  # noqa: F401
    except ImportError:  # no numcodecs here: the index is read elsewhere
        pass


def _chunks(file, whole_block):
    """(chunk shape, compressor, [(chunk key, offset, length)]) of the images."""
    count, rows, columns = file.images.shape
    packing, first, column_bytes, block_start, block_end = file._handle.data_block()
    dtype = file.dtype
    image_columns = rows  # an image's rows are columns of Data
    path = os.fsdecode(file._source.path)
    if packing == "byte-delta" and not whole_block:
        raise ValueError(f"{path}: a byte-delta code decodes only from its start, so its images have no byte ranges "
                         "of their own; whole_block=True (vexload references --whole-block) makes the whole data "
                         "block one chunk, which a reader then decodes whole")
    if packing in ("packed8", "packed12", "byte-delta"):
        # The codec's rows are those of Data's columns: the samples of an image's row.
        compressor = {"id": "vexload", "packing": packing, "rows": columns, "dtype": dtype.name}
        _register_codec()
    elif packing == "deflate":
        compressor = {"id": "zlib", "level": 1}
    else:
        compressor = None
    if packing in ("raw", "packed8", "packed12") and not whole_block:
        image_bytes = image_columns * column_bytes
        if compressor:
            compressor["samples"] = rows * columns
        return (1, rows, columns), compressor, [
            (f"{image}.0.0", first + image * image_bytes, image_bytes) for image in range(count)]
    if packing == "deflate" and file.shape[1] != count * image_columns:
        raise ValueError(f"{path}: its deflate stream holds columns after its last whole image, which one chunk "
                         "of its images cannot leave out")
    if packing in ("packed8", "packed12", "byte-delta"):
        compressor["samples"] = count * rows * columns
    if packing in ("byte-delta", "deflate"):
        start, length = block_start, block_end - block_start
    else:
        start, length = first, count * image_columns * column_bytes
    return (count, rows, columns), compressor, [("0.0.0", start, length)]


def references(source, url=None, *, whole_block=False, output=None, progress=None):
    """references(source, url=None, *, whole_block=False, output=None) -> dict

    The chunk index of source (a path, or an opened vexload.File) as the
    reference JSON of fsspec, version 1: {"version": 1, "refs": {...}}, whose
    byte ranges point at url (by default the file's absolute path; any URL
    fsspec reads, such as https://host/scan.img or s3://bucket/scan.img,
    where the same file lies). output, a path, also writes it there as JSON.

    The group holds "images" (image, y, x), of the file's class and its
    values as vexload.load stores them; "x" and "y", the calibrated
    coordinates; and in its attributes "vexload": {"fields": the 30 fields}.
    See vexload.chunk_index for the chunks of each packing; a byte-delta file
    needs whole_block=True, which also makes one chunk of a raw or packed
    block. A file whose bytes do not hold all its images raises the error
    that reading them raises (InvalidDataError for a file cut short).
    progress: True draws a bar, a callable gets (done, total) in bytes of
    the samples indexed.
    """
    with opened(source) as file:
        require_images(file)
        count, rows, columns = file.images.shape
        file._handle.check_columns(0, count * rows)
        if url is None:
            url = os.path.abspath(os.fsdecode(file._source.path))
        url = os.fsdecode(url)
        chunks, compressor, pieces = _chunks(file, whole_block)
        refs = {".zgroup": _json({"zarr_format": 2}), ".zattrs": _json({"vexload": {"fields": fields_json(file)}})}
        refs["images/.zarray"] = _array_metadata((count, rows, columns), chunks, file.dtype.newbyteorder("<"),
                                                 compressor)
        refs["images/.zattrs"] = _json({"_ARRAY_DIMENSIONS": ["image", "y", "x"], "units": file.UnitI,
                                        "long_name": file.LabelI,
                                        "value_scale": [json_number(part) for part in file.ScaleI],
                                        "source": file.Source})
        _coordinate(refs, "x", _calibrated_axis(file.ScaleX, columns), file.UnitX, file.LabelX)
        _coordinate(refs, "y", _calibrated_axis(file.ScaleY, rows), file.UnitY, file.LabelY)
        with Progress(progress, file.images.nbytes, os.path.basename(url)) as bar:
            step = file.images.nbytes // max(len(pieces), 1)
            for key, offset, length in pieces:
                refs[f"images/{key}"] = [url, offset, length]
                bar.advance(step)
        index = {"version": 1, "refs": refs}
    if output is not None:
        with open(output, "w", encoding="utf-8") as out:
            json.dump(index, out)
    return index
