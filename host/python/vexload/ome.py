"""A file's images in the open formats other tools read: OME-Zarr 0.4
(to_ome_zarr; many files through Dask with to_ome_zarr_many) and OME-TIFF
(to_ome_tiff), with the file's calibration and every one of its fields.

    >>> vexload.to_ome_zarr("scan.img", "scan.ome.zarr")
    >>> vexload.to_ome_tiff("scan.img", "scan.ome.tif")

The images are read one chunk at a time (an image, or rows of a large image),
so memory stays about one chunk whatever the file's size. Their axes, in the
order OME-Zarr asks for, are t (the frames), c (the planes), z (the slices),
y and x, each present when the file has more than one of it (y and x
always); the image of plane p, slice z and frame t is image
p + planes * (z + slices * t) of the file. Scales and offsets calibrate the
axes as to_xarray does; the file's unit words become units where they name
one (vexload.units), and are kept in the attributes where they do not.

Needs zarr (Debian: python3-zarr) for OME-Zarr, tifffile (python3-tifffile)
for OME-TIFF, Dask (python3-dask) for many files.
"""

import json
import math
import os
import tempfile
from xml.sax.saxutils import escape, quoteattr

from . import Images
from . import units as _units
from ._metadata import calibration, fields_json, float32_decimal, require_images, image_grid, name_of, opened
from ._progress import Progress

__all__ = ["to_ome_zarr", "to_ome_zarr_many", "to_ome_tiff", "CHUNK_BYTES"]

CHUNK_BYTES = 16 << 20
"""The largest chunk of an image: larger images are chunked by rows."""


def _axes(file, frames, slices, planes):
    """(name, type, size, scale, unit word) of each axis, in the order of
    OME-Zarr: those of more than one frame, plane or slice, then y and x."""
    _, rows, columns = file.images.shape
    axes = [("t", "time", frames, file.ScaleF, file.UnitF), ("c", "channel", planes, None, ""),
            ("z", "space", slices, file.ScaleZ, file.UnitZ)]
    return [axis for axis in axes if axis[2] > 1] + [("y", "space", rows, file.ScaleY, file.UnitY),
                                                     ("x", "space", columns, file.ScaleX, file.UnitX)]


def _multiscale(axes, levels, name):
    """The multiscales entry of OME-Zarr 0.4 for these axes and levels, and
    {axis: unit word} of the words that name no unit of the axis's type."""
    described, unmapped, scale, translation = [], {}, [], []
    for axis_name, axis_type, _, axis_scale, word in axes:
        axis = {"name": axis_name, "type": axis_type}
        if word.strip():
            unit = _units.ngff_unit(word, axis_type)
            if unit:
                axis["unit"] = unit
            else:
                unmapped[axis_name] = word
        described.append(axis)
        factor, offset = calibration(axis_scale) if axis_scale is not None else (1.0, 0.0)
        scale.append(factor)
        translation.append(offset)
    datasets = []
    for level in range(levels):
        step = 2 ** level
        # Level l takes every 2^l-th row and column, from the first: its samples lie 2^l apart, from the same origin.
        level_scale = [factor * step if axis[0] in ("y", "x") else factor for axis, factor in zip(axes, scale)]
        datasets.append({"path": str(level), "coordinateTransformations": [
            {"type": "scale", "scale": level_scale}, {"type": "translation", "translation": translation}]})
    multiscale = {"version": "0.4", "name": name, "axes": described, "datasets": datasets}
    if levels > 1:
        multiscale["type"] = "nearest"
        multiscale["metadata"] = {"method": "every second row and column of the level before, from the first",
                                  "library": "vexload"}
    return multiscale, unmapped


def _rows_per_chunk(rows, row_bytes, chunk_bytes, levels):
    """The rows of one chunk of level 0: the whole image when it fits in
    chunk_bytes, else a multiple of 2^(levels - 1) rows, so that each level's
    chunks hold the rows of whole chunks above them."""
    if rows * row_bytes <= chunk_bytes:
        return max(rows, 1)
    alignment = 2 ** (levels - 1)
    return min(rows, max(alignment, chunk_bytes // max(row_bytes, 1) // alignment * alignment))


def _read_rows(file, image, first, stop):
    """Rows [first, stop) of an image, read alone: (stop - first, Nx)."""
    images = file.images
    rows = images.shape[1]
    if first == 0 and stop == rows:
        return images[image]
    if not isinstance(images, Images):
        return images[image, first:stop]  # a memory map of raw data
    source = file._source
    return source.read_columns(image * rows + first, stop - first, file._handle).T


def _check_levels(levels, chunk_bytes):
    if int(levels) != levels or levels < 1:
        raise ValueError(f"levels is a count of resolutions, at least 1, not {levels!r}")
    if int(chunk_bytes) != chunk_bytes or chunk_bytes < 1:
        raise ValueError(f"chunk_bytes is a positive count of bytes, not {chunk_bytes!r}")


class _Image:
    """The arrays of one image of OME-Zarr, one for each level, and how they
    are chunked: whole images, or rows_per_chunk rows of level 0."""

    def __init__(self, arrays, rows, rows_per_chunk):
        self.arrays, self.rows, self.rows_per_chunk = arrays, rows, rows_per_chunk

    @classmethod
    def create(cls, group, file, axes, levels, chunk_bytes, compressor, overwrite):
        """The arrays of the axes' sizes in the group, for images of the file's shape and class."""
        _, rows, columns = file.images.shape
        rows_per_chunk = _rows_per_chunk(rows, columns * file.dtype.itemsize, chunk_bytes, levels)
        leading = tuple(axis[2] for axis in axes[:-2])
        options = {} if compressor == "default" else {"compressor": compressor}
        arrays = []
        for level in range(levels):
            step = 2 ** level
            chunk_rows = -(-rows // step) if rows_per_chunk == rows else rows_per_chunk // step
            arrays.append(group.create_dataset(
                str(level), shape=leading + (-(-rows // step), -(-columns // step)),
                chunks=(1,) * len(leading) + (chunk_rows, -(-columns // step)), dtype=file.dtype.newbyteorder("<"),
                dimension_separator="/", fill_value=0, overwrite=overwrite, **options))
        return cls(arrays, rows, rows_per_chunk)

    def write(self, file, position_of, progress):
        """Writes every image of the file at its position (the index of its
        leading axes) in each level, chunk by chunk."""
        for image in range(len(file.images)):
            position = position_of(image)
            for first in range(0, self.rows, self.rows_per_chunk):
                stop = min(self.rows, first + self.rows_per_chunk)
                block = _read_rows(file, image, first, stop)
                for level, array in enumerate(self.arrays):
                    step = 2 ** level
                    array[position + (slice(first // step, -(-stop // step)), slice(None))] = block[::step, ::step]
                progress.advance(block.nbytes)


def _position_in(frames, slices, planes, first_frame=0, frames_axis=None):
    """image -> the index of its leading axes (t, c, z, as present)."""
    with_frames = frames > 1 if frames_axis is None else frames_axis

    def position_of(image):
        plane, slice_, frame = image % planes, image // planes % slices, image // (planes * slices)
        position = (first_frame + frame,) if with_frames else ()
        return position + ((plane,) if planes > 1 else ()) + ((slice_,) if slices > 1 else ())

    return position_of


def _store_argument(store):
    """A store as zarr takes it: a path or URL as str, else the store itself."""
    return os.fsdecode(store) if isinstance(store, (str, bytes, os.PathLike)) else store


def _group(store, path, mode):
    """The group at path in store, opened in zarr's mode: "w" makes it anew,
    "w-" refuses one that exists, "r+" opens one that exists."""
    import zarr

    return zarr.open_group(store=_store_argument(store), path=path, mode=mode)


def _creation_mode(overwrite):
    return "w" if overwrite else "w-"


def to_ome_zarr(source, store, *, levels=1, chunk_bytes=CHUNK_BYTES, compressor="default", overwrite=False,
                progress=None):
    """to_ome_zarr(source, store, ...) -> zarr.Group

    Writes the images of source (a path, or an opened vexload.File) as an
    OME-Zarr 0.4 image into store: a local folder, a URL of a file system
    that fsspec knows (s3://..., where installed), or any zarr store. The
    group holds the array "0" of the images, axes (t, c, z, y, x) as the file
    has them (see vexload.ome), chunked by image, or by rows for an image
    larger than chunk_bytes; levels > 1 adds levels "1", "2", ... of half the
    rows and columns of the level before (every second one, from the first).

    The group's attributes: "multiscales" (axes with their types and units,
    scale and translation from the file's scales), and "vexload": "fields",
    the file's 30 fields (texts, date, time, the attribute block, scales as
    [factor, offset], as vexload.open gives them), and "unmapped_units", the
    unit words that name no unit of their axis. They are written last, so a
    conversion that stops early leaves no OME-Zarr image behind.

    compressor: zarr's default ("default"), None for raw chunks, or any
    numcodecs codec. overwrite=False refuses a store that holds a group or an
    array already. progress: True draws a bar (with tqdm), a callable is
    called as progress(done, total) in bytes of samples.
    """
    _check_levels(levels, chunk_bytes)
    options = {"levels": levels, "chunk_bytes": chunk_bytes, "compressor": compressor, "overwrite": overwrite}
    return _convert_into_group(source, store, None, options, progress)


def _convert_into_group(source, store, path, options, progress=None):
    """The file as an OME-Zarr image in the group at path of store (None:
    its root), its attributes last; the group."""
    with opened(source) as file:
        require_images(file)
        frames, slices, planes = image_grid(file)
        axes = _axes(file, frames, slices, planes)
        multiscale, unmapped = _multiscale(axes, options["levels"], path or name_of(file))
        group = _group(store, path, _creation_mode(options["overwrite"]))
        image = _Image.create(group, file, axes, options["levels"], options["chunk_bytes"], options["compressor"],
                              options["overwrite"])
        with Progress(progress, file.images.nbytes, name_of(file)) as bar:
            image.write(file, _position_in(frames, slices, planes), bar)
        group.attrs.put({"multiscales": [multiscale],
                         "vexload": {"fields": fields_json(file), "unmapped_units": unmapped}})
        return group


def _one_group(source, store, name, options):
    """One task of to_ome_zarr_many: the file as an image of its own in the group name."""
    _convert_into_group(source, store, name, options)
    return name


def _stack_shape(file):
    """What every file of a stack must share: its images' shape and class and their layout."""
    return file.images.shape, file.dtype.name, image_grid(file)


def _write_into_stack(source, store, index, expected, options):
    """One task of a stack: the file's frames at its place on t, in the
    arrays that the first file made; returns its fields."""
    from .dask import MismatchError

    with opened(source) as file:
        found = _stack_shape(file)
        if found != expected:
            raise MismatchError(f"{file.Source}: images {found[0]} of {found[1]} as (frames, slices, planes) "
                                f"{found[2]}, where the stack's first file has {expected[0]} of {expected[1]} "
                                f"as {expected[2]}")
        frames, slices, planes = expected[2]
        root = _group(store, None, "r+")
        arrays = [root[str(level)] for level in range(options["levels"])]
        image = _Image(arrays, expected[0][1], options["rows_per_chunk"])
        image.write(file, _position_in(frames, slices, planes, index * frames, True), Progress(None, 0, ""))
        return fields_json(file)


def _finish_stack(store, multiscale, unmapped, fields):
    """The last task of a stack: its attributes, once every file is in."""
    root = _group(store, None, "r+")
    root.attrs.put({"multiscales": [multiscale], "vexload": {"files": list(fields), "unmapped_units": unmapped}})
    return [root.path]


def to_ome_zarr_many(sources, store, *, stack=False, names=None, levels=1, chunk_bytes=CHUNK_BYTES,
                     compressor="default", overwrite=False, compute=True):
    """to_ome_zarr_many(sources, store, ...) -> the names of the groups
    written ([""], the store's root, for a stack), or a dask.delayed of them
    with compute=False

    Converts many files to OME-Zarr 0.4 through Dask, each file on the worker
    that computes it (also on a dask.distributed cluster: the workers must
    reach the files and the store under the same paths or URLs).

    By default each file becomes an image of its own, as to_ome_zarr writes
    it, in the group of its file name without extension (or names[k]) in
    store. With stack=True the files, of one shape and class, become one
    image whose t axis holds their frames one file after another (file k's
    frame f at t = k * frames + f); the calibration is the first file's, and
    "vexload" holds "files", the fields of each file in order. A file of
    another shape, class or layout of images raises vexload.dask.MismatchError
    when its task runs. Options are those of to_ome_zarr.
    """
    import dask

    _check_levels(levels, chunk_bytes)
    sources = list(sources)
    if not sources:
        raise ValueError("to_ome_zarr_many needs at least one file")
    store = _store_argument(store)
    options = {"levels": levels, "chunk_bytes": chunk_bytes, "compressor": compressor, "overwrite": overwrite}
    root = _group(store, None, _creation_mode(overwrite))
    if not stack:
        names = [name_of(source) for source in sources] if names is None else list(names)
        if len(names) != len(sources):
            raise ValueError(f"{len(names)} names for {len(sources)} files")
        repeated = sorted({name for name in names if names.count(name) > 1})
        if repeated:
            raise ValueError(f"files of one name would share a group: {', '.join(repeated)}; give names=")
        tasks = [dask.delayed(_one_group, pure=False)(source, store, name, options)
                 for source, name in zip(sources, names)]
        result = dask.delayed(list, pure=False)(tasks)
    else:
        with opened(sources[0]) as first:
            require_images(first)
            expected = _stack_shape(first)
            frames, slices, planes = expected[2]
            axes = _axes(first, frames, slices, planes)
            if frames == 1:
                axes.insert(0, ("t", "time", 1, None, ""))
            axes[0] = axes[0][:2] + (frames * len(sources),) + axes[0][3:]
            multiscale, unmapped = _multiscale(axes, levels, name_of(first))
            image = _Image.create(root, first, axes, levels, chunk_bytes, compressor, overwrite)
        options["rows_per_chunk"] = image.rows_per_chunk
        tasks = [dask.delayed(_write_into_stack, pure=False)(source, store, index, expected, options)
                 for index, source in enumerate(sources)]
        result = dask.delayed(_finish_stack, pure=False)(store, multiscale, unmapped, tasks)
    return dask.compute(result)[0] if compute else result


def _xml_value(value):
    """(text, whether JSON): the text of a field for OME-XML; a text that
    XML 1.0 cannot hold (control characters) as its JSON string, which can."""
    if isinstance(value, str):
        if all(ch in "\t\n\r" or ord(ch) >= 0x20 for ch in value):
            return value, False
        return json.dumps(value), True
    return json.dumps(value), False


def _annotation(fields):
    """A MapAnnotation of the fields, key by key in their order."""
    entries = []
    for name, value in fields.items():
        text, as_json = _xml_value(value)
        key = f"{name} (JSON)" if as_json else name
        entries.append(f"<M K={quoteattr(key)}>{escape(text)}</M>")
    return ('<MapAnnotation ID="Annotation:vexload.fields" Namespace="vexload/fields"><Value>'
            + "".join(entries) + "</Value></MapAnnotation>")


def _physical_size(scale, word, axis_type):
    """(size, OME symbol) of a calibrated axis whose unit word names a unit
    of its type, else None. OME sizes are positive: a negative factor (an
    axis that runs backwards) gives its magnitude; its sign and the offset
    stay in the annotation of the fields."""
    factor, _ = scale
    unit = _units.ngff_unit(word, axis_type)
    if unit is None or factor == 0 or not math.isfinite(factor):
        return None
    return abs(float32_decimal(factor)), _units.ome_symbol(unit)


def to_ome_tiff(source, path, *, compression="zlib", overwrite=False, progress=None):
    """to_ome_tiff(source, path, ...) -> path

    Writes the images of source (a path, or an opened vexload.File) as an
    OME-TIFF at path: one page per image, read and written image by image, in
    the file's order (planes, then slices, then frames: axes T, Z, C, Y, X
    as the file has more than one of each; DimensionOrder XYCZT). The OME-XML
    gives PhysicalSizeX and PhysicalSizeY (and PhysicalSizeZ for a file of
    slices, TimeIncrement for frames) with their units where the file's unit
    words name one, and a MapAnnotation with the file's 30 fields (a text
    that XML cannot hold, one with control characters, under the key
    "NAME (JSON)" as its JSON string).

    compression: "zlib" (deflate, without imagecodecs) or None. The file is
    written under a temporary name beside path and renamed when complete;
    overwrite=False refuses an existing path. BigTIFF when the samples
    outgrow 4 GiB. progress as for to_ome_zarr.
    """
    import tifffile

    path = os.fspath(path)
    if not overwrite and os.path.exists(path):
        raise FileExistsError(f"{os.fsdecode(path)} exists; overwrite=True replaces it")
    with opened(source) as file:
        require_images(file)
        count, rows, columns = file.images.shape
        frames, slices, planes = image_grid(file)
        present = [(axis, size) for axis, size in (("T", frames), ("Z", slices), ("C", planes)) if size > 1]
        axes = "".join(axis for axis, _ in present) + "YX"
        shape = tuple(size for _, size in present) + (rows, columns)
        metadata = {"Name": name_of(file)}
        sizes = [("PhysicalSizeX", file.ScaleX, file.UnitX, "space"), ("PhysicalSizeY", file.ScaleY, file.UnitY, "space")]
        if slices > 1:
            sizes.append(("PhysicalSizeZ", file.ScaleZ, file.UnitZ, "space"))
        if frames > 1:
            sizes.append(("TimeIncrement", file.ScaleF, file.UnitF, "time"))
        for key, scale, word, axis_type in sizes:
            size = _physical_size(scale, word, axis_type)
            if size:
                metadata[key], metadata[key + "Unit"] = size
        dtype = file.dtype.newbyteorder("<")
        omexml = tifffile.OmeXml()
        omexml.addimage(dtype, shape, (count, 1, 1, rows, columns, 1), axes=axes, **metadata)
        omexml.images[-1] = omexml.images[-1].replace("</Image>", '<AnnotationRef ID="Annotation:vexload.fields"/>'
                                                      "</Image>")
        omexml.annotations.append(_annotation(fields_json(file)))
        description = omexml.tostring(declaration=True).encode("utf-8")
        folder, base = os.path.split(os.path.abspath(path))
        descriptor, partial = tempfile.mkstemp(prefix=f".{os.fsdecode(base)}.", suffix=".partial", dir=folder)
        os.close(descriptor)
        try:
            with Progress(progress, file.images.nbytes, name_of(file)) as bar:
                def pages():
                    for image in range(count):
                        page = _read_rows(file, image, 0, rows)
                        yield page
                        bar.advance(page.nbytes)

                with tifffile.TiffWriter(partial, bigtiff=file.images.nbytes > (4 << 30) - (64 << 20),
                                         ome=False) as tiff:
                    tiff.write(pages(), shape=(count, rows, columns), dtype=dtype, photometric="minisblack",
                               compression=compression, description=description, metadata=None)
            os.replace(partial, path)
        except BaseException:
            os.unlink(partial)
            raise
    return path
