"""Other formats and the chunk index: every seed file and the files below, raw
and packed, through vexload.references (zarr reading the file in place,
locally and from a loopback web server that honours Range, and from ones that
do not) and through to_ome_zarr and to_ome_tiff, each against vexload.load;
the OME-Zarr attributes against the rules of OME-Zarr 0.4's image metadata;
the table of unit words; the zarr codec through its entry point in a new
process; a file larger than the address space the conversion may use; the
command vexload; many files through Dask on a local cluster."""
import json
import os
import pty
import re
import select
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import vexload
from conftest import VENV, VEXWRITE, run_helper, write_file
from range_server import RangeServer

zarr = pytest.importorskip("zarr", reason="no zarr (Debian: python3-zarr)")
fsspec = pytest.importorskip("fsspec", reason="no fsspec (Debian: python3-fsspec)")
tifffile = pytest.importorskip("tifffile", reason="no tifffile (Debian: python3-tifffile)")
SEED_WRITER = os.environ.get("VEXLOAD_SEED_WRITER")


def ramp(count, top=65536, step=7919):
    return [(i * step + 3) % top for i in range(count)]


def buffer_file(pack_type, format_, sizes, data, attributes=()):
    x, y, z, f = sizes
    header = {"bufferFormat": format_, "packType": pack_type, "sizeX": x, "sizeY": y, "sizeZ": z, "sizeF": f}
    return [{"bufferHeader": header}, data, *attributes]


CALIBRATED = [
    {"attribute": {"type": "scaleX", "lines": ["0.25 -3", "nm", "position"]}},
    {"attribute": {"type": "scaleY", "lines": ["0.5 1", "nm", "height"]}},
    {"attribute": {"type": "scaleZ", "lines": ["2 0", "um", "depth"]}},
    {"attribute": {"type": "scaleF", "lines": ["40 1000", "ms", "time"]}},
    {"attribute": {"type": "comment", "text": {"hex": "72 75 6e 01 37"}}},  # a control character
]
# name, segments: files of several images (frames, slices, planes), raw and
# packed, at sizes that exercise the decoders (a byte-delta code longer than
# 64 KiB, 12-bit columns with tail words, 8-bit columns with fill bytes).
TABLE = [
    ("raw frames and slices", buffer_file(0, -4, (7, 3, 2, 3), {"raw": {"class": "uint16", "samples": ramp(126)}},
                                          CALIBRATED)),
    ("raw planes", buffer_file(0, 2, (5, 4, 1, 2), {"raw": {"class": "single", "samples": ramp(80, 4096)}},
                               [{"attribute": {"type": "scaleY", "lines": ["nan 2", "um", "y"]}}])),
    ("raw planes, slices and frames", buffer_file(0, 2, (3, 2, 3, 2), {"raw": {"class": "single",
                                                                          "samples": ramp(72, 4096)}}, CALIBRATED)),
    ("packed12 planes into single", buffer_file(11, 2, (7, 3, 1, 2), {"packed12": {"samples": ramp(84, 4096),
                                                                                  "rows": 7}}, CALIBRATED)),
    ("packed8 odd rows", buffer_file(14, -2, (7, 3, 1, 4), {"packed8": {"samples": ramp(84, 256), "rows": 7}})),
    ("packed12 large", buffer_file(3, -4, (255, 64, 1, 4), {"packed12": {"samples": ramp(255 * 256, 4096, 37),
                                                                         "rows": 255}})),
    ("raw large", buffer_file(0, -4, (256, 128, 1, 4), {"raw": {"class": "uint16", "samples": ramp(256 * 512)}})),
    ("byte-delta long code", buffer_file(1, -4, (256, 64, 1, 8), {"byteDelta": {"samples": ramp(256 * 512, 4096, 5)}},
                                         CALIBRATED)),
    ("deflate frames", buffer_file(2, -5, (6, 2, 1, 3), {"deflate": {"class": "double", "samples": ramp(36)}})),
    ("legacy frames with a depth", [{"legacyHeader": {
        "imageType": 1, "columns": 6, "rows": 4, "frameCount": 3, "depth": 7, "version": 60,
        "axisX": {"factor": 0.5, "offset": -1.25, "label": "x", "unit": "mm"},
        "axisY": {"factor": 0.25, "offset": 0, "label": "y", "unit": "mm"}}},
        {"raw": {"class": "uint16", "samples": ramp(72)}}]),
    ("raw cut short", buffer_file(0, -4, (7, 3, 1, 2), {"raw": {"class": "uint16", "samples": ramp(30)}})),
]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """(name, path, what vexload.load gives: a Record or the Error) of every seed file and of TABLE."""
    if not VEXWRITE or not SEED_WRITER:
        pytest.skip("VEXWRITE or VEXLOAD_SEED_WRITER is not set")
    folder = str(tmp_path_factory.mktemp("files"))
    run_helper([SEED_WRITER, folder])
    paths = [(name, os.path.join(folder, name)) for name in sorted(os.listdir(folder))]
    for index, (name, segments) in enumerate(TABLE):
        paths.append((name, write_file(os.path.join(folder, f"table{index}.img"), segments)))
    table = []
    for name, path in paths:
        try:
            table.append((name, path, vexload.load(path)))
        except vexload.Error as error:
            table.append((name, path, error))
    return table


def loaded(files):
    """The files that load and hold images with samples."""
    return [(name, path, record) for name, path, record in files
            if isinstance(record, vexload.Record) and record.images.size]


def packing_of(path):
    with vexload.open(path) as file:
        return file._handle.data_block()[0]


def images_through(index, **options):
    return zarr.open_group(fsspec.get_mapper("reference://", fo=index, **options), mode="r")["images"]


def same_images(found, expected, name):
    found = np.asarray(found)
    assert found.dtype == expected.dtype and found.shape == expected.shape, (name, found.dtype, found.shape)
    assert found.tobytes() == expected.tobytes(), name


def test_every_file_reads_through_its_index_as_load_gives_it(files):
    seen = set()
    for name, path, record in files:
        packing = packing_of(path) if not isinstance(record, vexload.InvalidFormatError) else None
        for whole_block in (False, True):
            if isinstance(record, vexload.InvalidDataError) and packing in ("raw", "packed8", "packed12"):
                # Raw and packed images lie at known offsets: the file is seen to end before them.
                with pytest.raises(vexload.InvalidDataError):
                    vexload.references(path, whole_block=whole_block)
                seen.add(("cut short", whole_block))
                continue
            if isinstance(record, vexload.Error) or not record.images.size:
                # Never data: the index is refused with the load's error, or nothing reads through it.
                try:
                    index = vexload.references(path, whole_block=whole_block)
                except (vexload.Error, ValueError) as refused:
                    assert not isinstance(record, vexload.Error) or isinstance(refused, (type(record), ValueError))
                    continue
                with pytest.raises(Exception):
                    images_through(index)[:]
                continue
            if packing == "byte-delta" and not whole_block:
                with pytest.raises(ValueError, match="whole_block=True"):
                    vexload.references(path)
                continue
            index = vexload.references(path, whole_block=whole_block)
            refs = index["refs"]
            assert index["version"] == 1 and all(isinstance(refs[key], str) for key in refs if ".z" in key)
            images = images_through(index)
            same_images(images[:], record.images, name)
            for k in range(len(record.images)):
                same_images(images[k], record.images[k], (name, k))
            chunks = [key for key in refs if key.startswith("images/") and ".z" not in key]
            one_per_image = packing in ("raw", "packed8", "packed12") and not whole_block
            assert len(chunks) == (len(record.images) if one_per_image else 1), name
            seen.add((packing, whole_block))
    assert {("raw", False), ("packed8", False), ("packed12", False), ("deflate", False), ("byte-delta", True),
            ("raw", True), ("packed12", True), ("cut short", False)} <= seen


def test_xarray_opens_the_index_as_to_xarray_gives_the_file(files):
    xarray = pytest.importorskip("xarray")
    for name, path, record in loaded(files)[-6:]:
        index = vexload.references(path, whole_block=packing_of(path) == "byte-delta")
        dataset = xarray.open_dataset("reference://", engine="zarr",
                                      backend_kwargs={"consolidated": False, "storage_options": {"fo": index}})
        expected = record.to_xarray()
        images = dataset["images"]
        assert images.dims == expected.dims and images.dtype == expected.dtype, name
        np.testing.assert_array_equal(images.values, expected.values)
        for axis in ("x", "y"):
            np.testing.assert_array_equal(dataset[axis].values, expected[axis].values)
            assert dataset[axis].attrs == expected[axis].attrs, (name, axis)
        assert images.attrs == dict(expected.attrs, value_scale=list(expected.attrs["value_scale"])), name
        fields = json.loads(index["refs"][".zattrs"])["vexload"]["fields"]
        assert fields["Attributes"] == record.Attributes and fields["ScaleX"] == list(record.ScaleX), name


def test_the_index_over_http_fetches_each_image_alone_and_never_takes_other_bytes(files):
    pytest.importorskip("aiohttp", reason="no aiohttp (Debian: python3-aiohttp), which fsspec reads http with")
    good = [(name, path, record) for name, path, record in loaded(files)]
    folder = os.path.dirname(good[0][1])
    with RangeServer(folder) as server:
        for name, path, record in good:
            packing = packing_of(path)
            index = vexload.references(path, server.url(os.path.basename(path)),
                                       whole_block=packing == "byte-delta")
            images = images_through(index)
            same_images(images[:], record.images, name)
            if packing in ("raw", "packed8", "packed12"):
                k = len(record.images) // 2
                before = (server.requests, server.sent)
                same_images(images[k], record.images[k], (name, k))
                url, offset, length = index["refs"][f"images/{k}.0.0"]
                assert (server.requests - before[0], server.sent - before[1]) == (1, length), name
    for mode in ("ignore", "short"):
        with RangeServer(folder, mode) as server:
            for name, path, record in good:
                index = vexload.references(path, server.url(os.path.basename(path)),
                                           whole_block=packing_of(path) == "byte-delta")
                images = images_through(index)
                for key in (0, slice(0, 2), slice(None)):
                    try:
                        found = images[key]
                    except Exception:  # noqa: whatever fsspec or zarr raise, no data
                        continue
                    # Bytes cut short give data only where the missing byte holds none (an 8-bit column's fill).
                    assert mode == "short" and packing_of(path) == "packed8", (mode, name, key)
                    same_images(found, record.images[key], (mode, name, key))


def test_the_codec_refuses_bytes_that_are_not_its_chunk(files):
    numcodecs = pytest.importorskip("numcodecs")
    by_name = {name: (path, record) for name, path, record in files}
    cases = [("packed12 large", "packed12"), ("packed8 odd rows", "packed8"), ("byte-delta long code", "byte-delta")]
    for name, packing in cases:
        path, record = by_name[name]
        with vexload.open(path) as file:
            _, first, column_bytes, start, end = file._handle.data_block()
        with open(path, "rb") as source:
            data = source.read()
        rows = record.Data.shape[0]
        config = {"id": "vexload", "packing": packing, "rows": rows, "dtype": record.Data.dtype.name,
                  "samples": record.Data.size}
        if packing == "byte-delta":
            chunk = data[start:end]
        else:
            chunk = data[first:first + column_bytes * record.Data.shape[1]]
        codec = numcodecs.get_codec(config)
        assert np.asarray(codec.decode(chunk)).tobytes() == record.Data.tobytes(order="F"), name
        out = np.empty(record.Data.size, record.Data.dtype)
        codec.decode(chunk, out)
        assert out.tobytes() == record.Data.tobytes(order="F")
        for wrong in (chunk[:-1], chunk + b"\0", data):
            if packing == "packed8" and wrong == chunk[:-1]:
                # The fill byte of the last column may be missing, as at a file's end.
                assert np.asarray(codec.decode(wrong)).tobytes() == record.Data.tobytes(order="F")
                continue
            with pytest.raises(ValueError, match="byte-delta block" if packing == "byte-delta" else
                               r"no whole columns|hold \d+ samples, not"):
                codec.decode(wrong)
        assert numcodecs.get_codec(codec.get_config()) == codec
        if packing != "byte-delta":  # without samples, as many columns as the bytes hold
            loose = numcodecs.get_codec(dict(config, samples=None))
            assert np.asarray(loose.decode(chunk[:column_bytes * 2])).tobytes() == \
                record.Data[:, :2].tobytes(order="F")
            with pytest.raises(ValueError):
                loose.decode(chunk[:column_bytes * 2 - 2])
    with pytest.raises(NotImplementedError):
        numcodecs.get_codec({"id": "vexload", "packing": "packed8", "rows": 3, "dtype": "uint8"}).encode(b"abc")


def test_zarr_finds_the_codec_in_a_new_process_through_its_entry_point(files, tmp_path):
    by_name = {name: (path, record) for name, path, record in files}
    path, record = by_name["packed12 planes into single"]
    vexload.references(path, output=os.path.join(tmp_path, "index.json"))
    np.save(os.path.join(tmp_path, "expected.npy"), record.images)
    script = """
import sys, numpy, fsspec, zarr
images = zarr.open_group(fsspec.get_mapper("reference://", fo="index.json"), mode="r")["images"]
assert type(images.compressor).__module__ == "vexload.zarr_codec", images.compressor
numpy.testing.assert_array_equal(images[:], numpy.load("expected.npy"))
print(images.compressor)
"""
    environment = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    result = subprocess.run([os.path.join(VENV, "bin", "python"), "-c", script], cwd=tmp_path, env=environment,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert "VexloadCodec(packing='packed12'" in result.stdout


# OME-Zarr 0.4's image metadata, written here from its published rules. The
# units of space and time axes are those the rules list.
SPACE_UNITS = ["angstrom", "attometer", "centimeter", "decimeter", "exameter", "femtometer", "foot", "gigameter",
               "hectometer", "inch", "kilometer", "megameter", "meter", "micrometer", "mile", "millimeter",
               "nanometer", "parsec", "petameter", "picometer", "terameter", "yard", "yoctometer", "yottameter",
               "zeptometer", "zettameter"]
TIME_UNITS = ["attosecond", "centisecond", "day", "decisecond", "exasecond", "femtosecond", "gigasecond",
              "hectosecond", "hour", "kilosecond", "megasecond", "microsecond", "millisecond", "minute", "nanosecond",
              "petasecond", "picosecond", "second", "terasecond", "yoctosecond", "yottasecond", "zeptosecond",
              "zettasecond"]


def _of_type(name):
    return {"type": "object", "required": ["type"], "properties": {"type": {"const": name}}}


def _vector(kind):
    return {"type": "object", "required": ["type", kind],
            "properties": {"type": {"const": kind}, kind: {"type": "array", "minItems": 2, "items": {"type": "number"}}}}


# Exactly one scale, first; at most one translation, after it.
TRANSFORMATIONS = {"type": "array", "minItems": 1, "maxItems": 2, "prefixItems": [_vector("scale"),
                                                                                 _vector("translation")]}
NGFF_IMAGE_SCHEMA = {
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "type": "object",
    "required": ["multiscales"],
    "properties": {"multiscales": {"type": "array", "minItems": 1, "items": {
        "type": "object",
        "required": ["version", "name", "axes", "datasets"],
        "properties": {
            "version": {"const": "0.4"},
            "name": {"type": "string"},
            "axes": {
                "type": "array", "minItems": 2, "maxItems": 5,
                "items": {
                    "type": "object", "required": ["name", "type"],
                    "properties": {"name": {"type": "string"}, "type": {"enum": ["space", "time", "channel"]},
                                   "unit": {"type": "string"}},
                    "allOf": [
                        {"if": _of_type("space"), "then": {"properties": {"unit": {"enum": SPACE_UNITS}}}},
                        {"if": _of_type("time"), "then": {"properties": {"unit": {"enum": TIME_UNITS}}}},
                        {"if": _of_type("channel"), "then": {"not": {"required": ["unit"]}}},
                    ]},
                "allOf": [{"contains": _of_type("space"), "minContains": 2, "maxContains": 3},
                          {"contains": _of_type("time"), "minContains": 0, "maxContains": 1},
                          {"contains": _of_type("channel"), "minContains": 0, "maxContains": 1}]},
            "datasets": {"type": "array", "minItems": 1, "items": {
                "type": "object", "required": ["path", "coordinateTransformations"],
                "properties": {"path": {"type": "string"}, "coordinateTransformations": TRANSFORMATIONS}}},
            "coordinateTransformations": TRANSFORMATIONS,
        }}}},
}


def check_ngff_image(group, text):
    """The group's attributes (text: its .zattrs as stored) against the
    schema and the rules that a schema cannot state."""
    jsonschema = pytest.importorskip("jsonschema", reason="no jsonschema (Debian: python3-jsonschema)")
    jsonschema.Draft202012Validator.check_schema(NGFF_IMAGE_SCHEMA)

    def no_constant(word):
        raise AssertionError(f"{word} is not JSON")

    attributes = json.loads(text, parse_constant=no_constant)
    jsonschema.Draft202012Validator(NGFF_IMAGE_SCHEMA).validate(attributes)
    multiscale = attributes["multiscales"][0]
    axes = multiscale["axes"]
    names = [axis["name"] for axis in axes]
    assert len(set(names)) == len(names), names
    order = {"time": 0, "channel": 1, "space": 2}
    ranks = [order[axis["type"]] for axis in axes]
    assert ranks == sorted(ranks), f"axes not ordered time, channel, space: {names}"
    shapes = []
    for dataset in multiscale["datasets"]:
        array = group[dataset["path"]]
        assert array.ndim == len(axes), (dataset["path"], array.shape, names)
        for transformation in dataset["coordinateTransformations"]:
            assert len(transformation[transformation["type"]]) == len(axes), transformation
        shapes.append(array.shape)
    assert all(all(a >= b for a, b in zip(larger, smaller)) for larger, smaller in zip(shapes, shapes[1:])), shapes
    return attributes


# Unit words of the files above and of the seeds, as the rules name their units.
UNIT_NAMES = {("space", "mm"): "millimeter", ("space", "um"): "micrometer", ("space", "nm"): "nanometer",
              ("time", "ms"): "millisecond"}


def grid_of(record):
    """(frames, slices, planes) of a record's images, from its header's sizes:
    a legacy file's depth is not in its data."""
    count = len(record.images)
    frames = record.Nf
    slices = record.Nz if record.Tarvo == 70 else 1
    return frames, slices, count // (frames * slices)


def calibrated(scale):
    """Whether a scale calibrates its axis: a factor of 0, or a factor or offset that is not finite, does not."""
    return scale[0] != 0 and bool(np.isfinite(scale).all())


def in_file_order(array, grid):
    """The images of an OME-Zarr array of axes (t, c, z, y, x), those of one
    frame, plane or slice left out, in the file's order: planes fastest,
    then slices, then frames."""
    frames, slices, planes = grid
    rows, columns = array.shape[-2:]
    return array.reshape(frames, planes, slices, rows, columns).transpose(0, 2, 1, 3, 4).reshape(-1, rows, columns)


def as_json(value):
    """A field as JSON holds it: scale pairs as lists, NaN and the infinities as zarr's strings."""
    if isinstance(value, tuple):
        return [as_json(part) for part in value]
    if isinstance(value, float) and not np.isfinite(value):
        return "NaN" if np.isnan(value) else ("Infinity" if value > 0 else "-Infinity")
    return value


def test_ome_zarr_of_every_file_holds_its_images_its_calibration_and_every_field(files, tmp_path):
    for index, (name, path, record) in enumerate(loaded(files)):
        store = os.path.join(tmp_path, f"image{index}.ome.zarr")
        group = vexload.to_ome_zarr(path, store)
        with open(os.path.join(store, ".zattrs")) as text:
            attributes = check_ngff_image(group, text.read())
        multiscale = attributes["multiscales"][0]
        axes = [axis["name"] for axis in multiscale["axes"]]
        frames, slices, planes = grid_of(record)
        expected_axes = [axis for axis, size in (("t", frames), ("c", planes), ("z", slices)) if size > 1] + ["y",
                                                                                                        "x"]
        assert axes == expected_axes, name
        same_images(in_file_order(group["0"][:], (frames, slices, planes)), record.images, name)
        fields = {field: as_json(value) for field, value in record.items() if field != "Data"}
        assert attributes["vexload"]["fields"] == fields, name
        words = {"t": record.UnitF, "z": record.UnitZ, "y": record.UnitY, "x": record.UnitX}
        scales = {"t": record.ScaleF, "z": record.ScaleZ, "y": record.ScaleY, "x": record.ScaleX}
        scale, translation = (multiscale["datasets"][0]["coordinateTransformations"][i][kind]
                              for i, kind in ((0, "scale"), (1, "translation")))
        for axis, described, factor, offset in zip(axes, multiscale["axes"], scale, translation):
            if axis == "c":
                assert (factor, offset) == (1, 0) and "unit" not in described
                continue
            unit = UNIT_NAMES.get((described["type"], words[axis]))
            assert described.get("unit") == unit, (name, axis, words[axis])
            assert (axis in attributes["vexload"]["unmapped_units"]) == (unit is None and words[axis] != ""), name
            if calibrated(scales[axis]):
                # The file's float32, as its shortest decimal: 0.05, not 0.05000000074505806.
                assert (np.float32(factor), np.float32(offset)) == tuple(np.float32(scales[axis])), (name, axis)
                assert len(repr(factor)) <= len(repr(np.float32(factor))) + 2, (name, axis, factor)
            else:
                assert (factor, offset) == (1, 0), (name, axis)


def test_levels_halve_rows_and_columns_and_large_images_are_chunked_by_rows(tmp_path):
    path = write_file(os.path.join(tmp_path, "large.img"),
                      buffer_file(0, -4, (255, 63, 1, 3), {"raw": {"class": "uint16", "samples": ramp(255 * 189)}},
                                  CALIBRATED[:2]))
    record = vexload.load(path)
    group = vexload.to_ome_zarr(path, os.path.join(tmp_path, "large.ome.zarr"), levels=3, chunk_bytes=10 * 510,
                                compressor=None)
    datasets = group.attrs["multiscales"][0]["datasets"]
    assert [dataset["path"] for dataset in datasets] == ["0", "1", "2"]
    for level, dataset in enumerate(datasets):
        array = group[str(level)]
        step = 2 ** level
        expected = record.images[:, ::step, ::step]
        same_images(array[:], expected, level)
        # Rows of level 0 in multiples of 4, so that every level's chunks hold whole chunks above them.
        assert array.chunks == (1, 8 // step, -(-255 // step)), array.chunks
        scale, translation = (transformation[transformation["type"]]
                              for transformation in dataset["coordinateTransformations"])
        assert scale == [1.0, 0.5 * step, 0.25 * step] and translation == [0.0, 1.0, -3.0]
    assert group.attrs["multiscales"][0]["type"] == "nearest"
    check_ngff_image(group, json.dumps(group.attrs.asdict()))
    with vexload.open(path, mmap=True) as mapped:  # rows of the map
        group = vexload.to_ome_zarr(mapped, zarr.MemoryStore(), chunk_bytes=10 * 510)
        assert group["0"].chunks == (1, 10, 255)
        same_images(group["0"][:], record.images, "mapped")


def ome_xml(path):
    with tifffile.TiffFile(path) as tiff:
        assert tiff.is_ome
        series = tiff.series[0]
        return tiff.ome_metadata, series.axes, series.asarray(), [page.compression for page in tiff.pages]


OME = "{http://www.openmicroscopy.org/Schemas/OME/2016-06}"
OME_SYMBOLS = {"millimeter": "mm", "micrometer": "\u00b5m", "nanometer": "nm", "millisecond": "ms"}


def test_ome_tiff_of_every_file_holds_its_images_physical_sizes_and_fields(files, tmp_path):
    for index, (name, path, record) in enumerate(loaded(files)):
        tiff = os.path.join(tmp_path, f"image{index}.ome.tif")
        assert vexload.to_ome_tiff(path, tiff, compression="zlib" if index % 2 else None) == tiff
        xml, axes, pixels, compressions = ome_xml(tiff)
        frames, slices, planes = grid_of(record)
        assert axes == "".join(axis for axis, size in (("T", frames), ("Z", slices), ("C", planes)) if size > 1) + \
            "YX", name
        same_images(pixels.reshape(record.images.shape), record.images, name)
        assert set(compressions) == {8 if index % 2 else 1}, name
        pixel_element = ElementTree.fromstring(xml).find(f"{OME}Image/{OME}Pixels")
        attributes = pixel_element.attrib
        sizes = {"T": frames, "Z": slices, "C": planes}
        assert [axis for axis in attributes["DimensionOrder"][2:] if sizes[axis] > 1] == \
            [axis for axis in "CZT" if sizes[axis] > 1], name  # pages: planes fastest, then slices, then frames
        assert [attributes[f"Size{axis}"] for axis in "TZC"] == [str(sizes[axis]) for axis in "TZC"], name
        for key, present, scale, word, kind in (("PhysicalSizeX", True, record.ScaleX, record.UnitX, "space"),
                                                ("PhysicalSizeY", True, record.ScaleY, record.UnitY, "space"),
                                                ("PhysicalSizeZ", slices > 1, record.ScaleZ, record.UnitZ, "space"),
                                                ("TimeIncrement", frames > 1, record.ScaleF, record.UnitF, "time")):
            unit = UNIT_NAMES.get((kind, word))
            if present and unit and np.isfinite(scale[0]) and scale[0] != 0:
                assert float(attributes[key]) == pytest.approx(abs(scale[0]), rel=1e-6), (name, key)
                assert attributes[key + "Unit"] == OME_SYMBOLS[unit], (name, key)
            else:
                assert key not in attributes, (name, key)
        entries = {entry.get("K"): entry.text or "" for entry in
                   ElementTree.fromstring(xml).iter(f"{OME}M")}
        for field, value in zip(vexload.FIELD_NAMES, record.values()):
            if field == "Data":
                continue
            if isinstance(value, str) and any(ord(ch) < 0x20 and ch not in "\t\n\r" for ch in value):
                assert json.loads(entries[f"{field} (JSON)"]) == value, (name, field)
            elif isinstance(value, str):
                assert entries[field] == value, (name, field)
            else:
                assert json.loads(entries[field]) == as_json(value), (name, field)


# word, axis type, the OME-Zarr unit or None (the word is kept, not mapped).
UNIT_TABLE = [
    ("mm", "space", "millimeter"), ("um", "space", "micrometer"), ("\u00b5m", "space", "micrometer"),
    ("\u03bcm", "space", "micrometer"), ("\u00c2\u00b5m", "space", "micrometer"), ("nm", "space", "nanometer"),
    ("m", "space", "meter"), ("km", "space", "kilometer"), ("Mm", "space", "megameter"), ("MM", "space", None),
    ("\u00c5", "space", "angstrom"), ("micron", "space", "micrometer"), ("Millimetres", "space", "millimeter"),
    ("meters", "space", "meter"), ("in", "space", "inch"), ("ft", "space", "foot"), (" mm ", "space", "millimeter"),
    ("px", "space", None), ("pixel", "space", None), ("s", "space", None), ("", "space", None),
    ("s", "time", "second"), ("ms", "time", "millisecond"), ("us", "time", "microsecond"),
    ("ns", "time", "nanosecond"), ("min", "time", "minute"), ("h", "time", "hour"), ("Seconds", "time", "second"),
    ("m", "time", None), ("fr", "time", None), ("frame", "time", None), ("mm", "time", None), ("Hz", "time", None),
    ("mm", "channel", None),
]


def test_unit_words_map_to_the_units_of_ome_zarr_or_are_kept():
    for word, axis_type, unit in UNIT_TABLE:
        assert vexload.units.ngff_unit(word, axis_type) == unit, (word, axis_type)
    for axis_type, allowed in (("space", SPACE_UNITS), ("time", TIME_UNITS)):
        for words in vexload.units.UNIT_WORDS[axis_type]:
            assert set(words.values()) <= set(allowed), axis_type
        assert all(vexload.units.ome_symbol(unit) for unit in allowed)
    assert vexload.units.ome_symbol("micrometer") == "\u00b5m" and vexload.units.ome_symbol("angstrom") == "\u00c5"


def test_progress_counts_bytes_and_a_stopped_conversion_leaves_no_image(files, tmp_path):
    name, path, record = next(entry for entry in loaded(files) if entry[0] == "raw large")
    calls = []
    vexload.to_ome_zarr(path, os.path.join(tmp_path, "whole.ome.zarr"), progress=lambda *call: calls.append(call))
    total = record.images.nbytes
    assert calls[0] == (0, total) and calls[-1] == (total, total) and len(calls) == len(record.images) + 1
    assert all(a[0] < b[0] for a, b in zip(calls, calls[1:]))

    class Stop(Exception):
        pass

    def stop_at_half(done, total):
        if done >= total // 2:
            raise Stop

    with pytest.raises(Stop):
        vexload.to_ome_zarr(path, os.path.join(tmp_path, "stopped.ome.zarr"), progress=stop_at_half)
    assert "multiscales" not in zarr.open_group(os.path.join(tmp_path, "stopped.ome.zarr"), mode="r").attrs
    folder = os.path.join(tmp_path, "tiff")
    os.mkdir(folder)
    with pytest.raises(Stop):
        vexload.to_ome_tiff(path, os.path.join(folder, "stopped.ome.tif"), progress=stop_at_half)
    assert os.listdir(folder) == []
    with pytest.raises(TypeError):
        vexload.to_ome_zarr(path, os.path.join(tmp_path, "other.ome.zarr"), progress="yes")


def test_existing_outputs_are_kept_unless_overwritten(files, tmp_path):
    name, path, record = loaded(files)[0]
    store, tiff = os.path.join(tmp_path, "a.ome.zarr"), os.path.join(tmp_path, "a.ome.tif")
    vexload.to_ome_zarr(path, store)
    vexload.to_ome_tiff(path, tiff)
    with pytest.raises(ValueError):
        vexload.to_ome_zarr(path, store)
    with pytest.raises(FileExistsError):
        vexload.to_ome_tiff(path, tiff)
    vexload.to_ome_zarr(path, store, overwrite=True)
    vexload.to_ome_tiff(path, tiff, overwrite=True)
    with vexload.open(path) as file:  # an opened File is converted, and left open
        vexload.to_ome_zarr(file, os.path.join(tmp_path, "b.ome.zarr"))
        assert not file.closed


MEMORY_SCRIPT = r"""
import os, resource, sys
import numpy, zarr, vexload, vexload.ome

def status(name):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) * 1024 for line in lines if line.startswith(name + ":"))

class Tally(dict):
    # A zarr store that keeps its metadata and the first bytes of each chunk, and drops the rest.
    def __setitem__(self, key, value):
        value = bytes(memoryview(value).cast("B"))
        super().__setitem__(key, value if key.split("/")[-1].startswith(".") else value[:8])

path, budget, marks = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
limit = status("VmSize") + budget
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
store = Tally()
vexload.to_ome_zarr(path, store, compressor=None)
print(limit, os.path.getsize(path), status("VmHWM"), store["0/.zarray"].decode().replace("\n", ""))
print(" ".join(str(int.from_bytes(store[key][:2], "little")) for key in marks))
"""


def test_a_file_larger_than_the_address_space_it_may_use_converts_chunk_by_chunk(tmp_path):
    if not sys.platform.startswith("linux"):
        pytest.skip("the address-space limit and /proc/self/status are Linux's")
    # Three images of 512 MiB, each larger than the memory the conversion may take: chunks of rows.
    columns, rows, images = 8192, 32768, 3
    path = write_file(os.path.join(tmp_path, "large.img"),
                      [{"bufferHeader": {"bufferFormat": -4, "sizeX": columns, "sizeY": rows, "sizeF": images}}])
    row_bytes = columns * 2
    rows_per_chunk = vexload.ome.CHUNK_BYTES // row_bytes
    marks = {}  # chunk key: the sample at the start of its rows
    with open(path, "r+b") as file:  # holes, but for a mark at the start of some chunks
        file.truncate(256 + images * rows * row_bytes)
        for k in range(images):
            for chunk in (0, 1, rows // rows_per_chunk - 1):
                file.seek(256 + (k * rows + chunk * rows_per_chunk) * row_bytes)
                marks[f"0/{k}/{chunk}/0"] = k * 100 + chunk + 1
                file.write(marks[f"0/{k}/{chunk}/0"].to_bytes(2, "little"))
    budget = 384 << 20
    environment = dict(os.environ, OPENBLAS_NUM_THREADS="1", MALLOC_ARENA_MAX="2")
    result = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, path, str(budget), *marks],
                            capture_output=True, text=True, timeout=240, env=environment)
    assert result.returncode == 0, result.stderr[-3000:]
    first, second = result.stdout.split("\n")[:2]
    limit, size, peak, metadata = first.split(maxsplit=3)
    assert int(size) > int(limit) and rows * row_bytes > budget, (size, limit)
    assert json.loads(metadata)["chunks"] == [1, rows_per_chunk, columns]
    assert second.split() == [str(mark) for mark in marks.values()]
    print(f"a file of {int(size) >> 20} MiB converted within an address space of {int(limit) >> 20} MiB, "
          f"peak resident {int(peak) >> 20} MiB")


def run_command(*arguments, cwd=None):
    command = os.path.join(VENV, "bin", "vexload")
    return subprocess.run([command, *arguments], capture_output=True, text=True, timeout=120, cwd=cwd)


def test_the_command_converts_and_indexes_and_says_why_it_cannot(files, tmp_path):
    name, path, record = next(entry for entry in loaded(files) if entry[0] == "raw frames and slices")
    store, tiff, index = (os.path.join(tmp_path, name) for name in ("a.ome.zarr", "a.ome.tif", "a.json"))
    for arguments in (("convert", path, store, "--levels", "2"), ("convert", path, tiff),
                      ("references", path, index)):
        result = run_command(*arguments)
        assert (result.returncode, result.stdout, result.stderr) == (0, "", ""), arguments
    assert zarr.open_group(store, mode="r")["1"].shape == (3, 2, 2, 4)
    assert ome_xml(tiff)[1] == "TZYX"
    same_images(images_through(index)[:], record.images, name)
    result = run_command("convert", path, store)
    assert result.returncode == 1 and result.stderr.startswith(f"vexload: {path}: "), result.stderr
    missing = os.path.join(tmp_path, "missing.img")
    result = run_command("convert", missing, os.path.join(tmp_path, "b.ome.zarr"))
    assert result.returncode == 1 and "Unable to open file!" in result.stderr
    assert "No such file or directory" in result.stderr and not os.path.exists(os.path.join(tmp_path, "b.ome.zarr"))
    delta = next(entry[1] for entry in loaded(files) if entry[0] == "byte-delta long code")
    result = run_command("references", delta, os.path.join(tmp_path, "delta.json"))
    assert result.returncode == 1 and "--whole-block" in result.stderr
    assert run_command("references", delta, os.path.join(tmp_path, "delta.json"), "--whole-block").returncode == 0
    assert run_command("convert", path).returncode == 2
    assert run_command("--version").stdout.strip() == vexload.VERSION


def test_the_command_draws_its_progress_on_a_terminal(files, tmp_path):
    name, path, record = next(entry for entry in loaded(files) if entry[0] == "raw large")
    leader, follower = pty.openpty()
    process = subprocess.Popen([os.path.join(VENV, "bin", "vexload"), "convert", path,
                                os.path.join(tmp_path, "a.ome.zarr")], stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    shown = b""
    while True:
        ready, _, _ = select.select([leader], [], [], 60)
        try:
            chunk = os.read(leader, 4096) if ready else b""
        except OSError:  # the terminal closed with the process
            chunk = b""
        if not chunk:
            break
        shown += chunk
    assert process.wait(60) == 0
    os.close(leader)
    text = shown.decode()
    mib = f"{record.images.nbytes / 2**20:.1f}"
    assert f"\r[  0.0%] 0.0 of {mib} MiB {path}\x1b[K" in text and f"\r[100.0%] {mib} of {mib} MiB {path}" in text, text
    assert text.endswith("\r\x1b[K"), text


def test_many_files_through_dask_each_its_own_image_or_one_stack(tmp_path):
    distributed = pytest.importorskip("distributed")
    import logging

    paths = [write_file(os.path.join(tmp_path, f"run{k}.img"),
                        buffer_file(k % 3, -4, (5, 3, 1, 2), [{"raw": {"class": "uint16", "samples": ramp(30, 4096, k + 1)}},
                                                             {"byteDelta": {"samples": ramp(30, 4096, k + 1)}},
                                                             {"deflate": {"class": "uint16",
                                                                          "samples": ramp(30, 4096, k + 1)}}][k % 3],
                                    CALIBRATED[3:4]))
             for k in range(5)]
    records = [vexload.load(path) for path in paths]
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                       silence_logs=logging.ERROR)
    with cluster, distributed.Client(cluster):
        names = vexload.to_ome_zarr_many(paths, os.path.join(tmp_path, "each.zarr"))
        assert names == [f"run{k}" for k in range(5)]
        root = zarr.open_group(os.path.join(tmp_path, "each.zarr"), mode="r")
        for name, record in zip(names, records):
            check_ngff_image(root[name], json.dumps(root[name].attrs.asdict()))
            same_images(root[name]["0"][:], record.images, name)
        vexload.to_ome_zarr_many(paths, os.path.join(tmp_path, "stack.zarr"), stack=True)
        stack = zarr.open_group(os.path.join(tmp_path, "stack.zarr"), mode="r")
        attributes = check_ngff_image(stack, json.dumps(stack.attrs.asdict()))
        assert [axis["name"] for axis in attributes["multiscales"][0]["axes"]] == ["t", "y", "x"]
        same_images(stack["0"][:], np.concatenate([record.images for record in records]), "stack")
        assert [fields["Source"] for fields in attributes["vexload"]["files"]] == paths
        odd = write_file(os.path.join(tmp_path, "odd.img"),
                         buffer_file(0, -4, (5, 4, 1, 2), {"raw": {"class": "uint16", "samples": ramp(40)}}))
        with pytest.raises(vexload.dask.MismatchError, match=re.escape(odd)):
            vexload.to_ome_zarr_many(paths[:2] + [odd], os.path.join(tmp_path, "odd.zarr"), stack=True)
    with pytest.raises(ValueError, match="run0"):
        vexload.to_ome_zarr_many([paths[0], paths[0]], os.path.join(tmp_path, "twice.zarr"))
