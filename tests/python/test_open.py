"""vexload.open: a file opened without loading its data, its fields, its images
read one range at a time, pickling, a file changed between the open and a read,
damaged files, the memory map of raw data, and reads on many threads."""
import errno
import json
import os
import pickle
import re
import shutil
import subprocess
import sys
import threading

import numpy as np
import pytest

import vexload
import vexload.dask
from conftest import write_file

TRAILER = [
    {"attribute": {"type": "scaleX", "lines": ["0.1 -2.5e-3", "mm", "position"]}},
    {"attribute": {"type": "comment", "text": "run 7"}},
    {"attribute": {"type": "date", "text": "22.12.2026"}},
]
# 7 samples a row, 3 rows an image, 2 slices, 3 frames: 6 images.
SIZES = {"sizeX": 7, "sizeY": 3, "sizeZ": 2, "sizeF": 3}
COUNT = 7 * 3 * 2 * 3
TWELVE = [(i * 389 + 17) % 4096 for i in range(COUNT)]
EIGHT = [sample % 256 for sample in TWELVE]
WIDE = [(i * 7919 + 3) % 65536 for i in range(COUNT)]

# name, packType, bufferFormat, data segment: every packing, several classes.
PACKINGS = [
    ("raw uint16", 0, -4, {"raw": {"class": "uint16", "samples": WIDE}}),
    ("raw single", 0, -3, {"raw": {"class": "single", "samples": [s / 8 for s in WIDE]}}),
    ("raw double", 0, -5, {"raw": {"class": "double", "samples": [s / 8 for s in WIDE]}}),
    ("byte-delta uint16", 1, -4, {"byteDelta": {"samples": WIDE}}),
    ("byte-delta into single", 1, -3, {"byteDelta": {"samples": WIDE}}),
    ("deflate uint16", 2, -4, {"deflate": {"class": "uint16", "samples": WIDE}}),
    ("deflate double", 2, -5, {"deflate": {"class": "double", "samples": [s / 8 for s in WIDE]}}),
    ("packed12 uint16", 3, -4, {"packed12": {"samples": TWELVE, "rows": 7}}),
    ("packed12 into single", 11, -3, {"packed12": {"samples": TWELVE, "rows": 7}}),
    ("packed8 uint8", 14, -2, {"packed8": {"samples": EIGHT, "rows": 7}}),
]
IMAGES = 6
# Choices of images: runs, strides either way, repeats and any order, nothing.
KEYS = (slice(1, 4), slice(None), slice(None, None, 2), slice(5, 0, -2), slice(4, 2), slice(None, None, -1),
        slice(-1, None, -3), slice(0, 6, 5), [5, 0, 1, 2], np.array([3, 3, -1]), [4, 0, 4, 2, 5, 1, 3],
        np.array([1, 2, 3], np.uint8), slice(-2, None), [], (), np.array([], np.int64))


def segments_of(pack_type, format_, data, trailer=True):
    header = dict(SIZES, bufferFormat=format_, packType=pack_type)
    return [{"bufferHeader": header}, data] + (TRAILER if trailer else [])


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """Each packing's file, with the record vexload.load gives for it."""
    folder = tmp_path_factory.mktemp("open")
    table = []
    for index, (name, pack_type, format_, data) in enumerate(PACKINGS):
        path = write_file(os.path.join(folder, f"file{index}.img"), segments_of(pack_type, format_, data))
        table.append((name, path, vexload.load(path)))
    return table


def fields_but_data(record):
    return tuple(value for key, value in record.items() if key != "Data")


def test_the_open_file_has_the_fields_shape_and_class_of_the_load(files):
    for name, path, record in files:
        with vexload.open(path) as file:
            assert file.values() == fields_but_data(record), name
            assert list(file.keys()) == [key for key in vexload.FIELD_NAMES if key != "Data"] == list(file), name
            assert all(file[key] == record[key] for key in file), name
            assert "Data" not in file and len(file) == 30
            assert file.shape == record.Data.shape and file.dtype == record.Data.dtype, name
            assert len(file.images) == IMAGES and file.images.shape == record.images.shape, name
            assert not file.closed
        assert file.closed


def test_every_image_and_range_reads_as_the_load_holds_it(files):
    for name, path, record in files:
        expected = record.images
        with vexload.open(path) as file:
            images = file.images
            data = file.read()
            assert data.flags.f_contiguous and data.dtype == record.Data.dtype, name
            assert data.tobytes(order="F") == record.Data.tobytes(order="F"), name
            for k in range(-IMAGES, IMAGES):
                assert images[k].tobytes() == expected[k].tobytes(), (name, k)
            for key in KEYS:
                assert images[key].shape == expected[key].shape, (name, key)
                assert images[key].tobytes() == expected[key].tobytes(), (name, key)
            assert images[2, 1].tobytes() == expected[2, 1].tobytes()
            assert images[1:3, :, 4].tobytes() == expected[1:3, :, 4].tobytes()
            assert np.asarray(images).tobytes() == expected.tobytes()
            assert [image.tobytes() for image in images] == [image.tobytes() for image in expected]
            with pytest.raises(IndexError):
                images[IMAGES]
            with pytest.raises(TypeError):
                images[1.5]


# Rows and columns of images: ranges, strides either way, single rows, nothing.
ROW_KEYS = (slice(1, 3), slice(None, None, -1), slice(2, 0, -1), slice(0, 3, 2), 1, -1, slice(1, 1), np.int64(2))
COLUMN_KEYS = (slice(None), slice(2, 5), 4, slice(None, None, -2))


def test_every_region_reads_as_indexing_the_whole_images(files):
    for name, path, record in files:
        expected = record.images
        with vexload.open(path) as file:
            for key in KEYS[:9] + (3, -2):
                for rows in ROW_KEYS:
                    for columns in COLUMN_KEYS:
                        want = expected[key][..., rows, columns] if not isinstance(key, int) else expected[key][
                            rows, columns]
                        got = file.images[key, rows, columns]
                        assert got.shape == want.shape, (name, key, rows, columns)
                        assert got.tobytes() == want.tobytes(), (name, key, rows, columns)
            with pytest.raises(IndexError):
                file.images[0, 3]
            with pytest.raises(IndexError):
                file.images[0, -4]


def test_regions_read_only_their_rows_by_the_library(files, monkeypatch):
    # The rows that Images hands to the library: those the index needs, no more.
    calls = []
    reads = vexload._Reads

    class CountingReads(reads):
        def images(self, first, stop, rows=None):
            calls.append((first, stop, rows))
            return super().images(first, stop, rows)

    monkeypatch.setattr(vexload, "_Reads", CountingReads)
    name, path, record = files[0]
    with vexload.open(path) as file:
        file.images[2, 1:3, 2:5]
        file.images[1:4, 0]
        file.images[0, ::-2]
    assert calls == [(2, 3, (1, 3)), (1, 4, (0, 1)), (0, 1, (0, 3))]


@pytest.mark.parametrize("gap_bytes, piece_bytes", [(0, 0), (1, 100), (200, 200)],
                         ids=["each image alone", "gaps of no image", "pieces of a few images"])
def test_every_choice_reads_as_the_load_holds_it_however_the_reads_are_cut(files, monkeypatch, gap_bytes,
                                                                            piece_bytes):
    # The file's images are 42 to 168 bytes: every way to cut a choice into reads.
    monkeypatch.setattr(vexload, "_GAP_BYTES", gap_bytes)
    monkeypatch.setattr(vexload, "_PIECE_BYTES", piece_bytes)
    for name, path, record in files:
        with vexload.open(path) as file:
            for key in KEYS:
                assert file.images[key].tobytes() == record.images[key].tobytes(), (name, key)


def test_to_xarray_eager_and_lazy_equal_the_records(files):
    pytest.importorskip("xarray")
    pytest.importorskip("dask")
    for name, path, record in files:
        expected = record.to_xarray()
        with vexload.open(path) as file:
            for array in (file.to_xarray(), file.to_xarray(lazy=True)):
                assert array.dims == expected.dims and array.attrs == expected.attrs and array.name == expected.name
                np.testing.assert_array_equal(array.coords["x"], expected.coords["x"])
                np.testing.assert_array_equal(array.coords["y"], expected.coords["y"])
                assert np.asarray(array.values).tobytes() == expected.values.tobytes(), name


def test_a_closed_file_refuses_reads_while_its_images_keep_reading(files):
    _, path, record = files[3]
    file = vexload.open(path)
    before = file.images
    file.close()
    file.close()
    with pytest.raises(ValueError, match="closed"):
        file.read()
    with pytest.raises(ValueError, match="closed"):
        file.to_xarray()
    for images in (before, file.images):  # taken before the close and after it
        assert images[4].tobytes() == record.images[4].tobytes()
        assert images[:].tobytes() == record.images.tobytes()
        assert images[[5, 0, 5]].tobytes() == record.images[[5, 0, 5]].tobytes()
        assert images[::-2].tobytes() == record.images[::-2].tobytes()


def test_a_file_closed_after_only_its_fields_were_read_still_shapes_reads_and_pickles(files):
    # What the open learned of the data block is taken from the handle when first asked for: here after the close.
    for name, path, record in files:
        file = vexload.open(path)
        assert file.values() == fields_but_data(record) and file.Nx == record.Nx, name
        file.close()
        assert file.shape == record.Data.shape and file.dtype == record.Data.dtype, name
        assert file.images[:].tobytes() == record.images.tobytes(), name
        again = pickle.loads(pickle.dumps(file))
        assert again.values() == file.values() and again.images[1].tobytes() == record.images[1].tobytes(), name
        again.close()


def test_the_file_and_its_images_pickle_with_every_protocol(files):
    for name, path, record in files:
        with vexload.open(path) as file:
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                again = pickle.loads(pickle.dumps(file, protocol))
                assert type(again) is vexload.File and not again.closed
                assert again.values() == file.values() and again.shape == file.shape, name
                assert again.images[5].tobytes() == record.images[5].tobytes(), name
                again.close()
                images = pickle.loads(pickle.dumps(file.images, protocol))
                assert images[1:3].tobytes() == record.images[1:3].tobytes(), name


def rewrite(path, change):
    with open(path, "rb") as source:
        contents = bytearray(source.read())
    change(contents)
    with open(path, "wb") as target:
        target.write(contents)


def test_a_file_changed_after_the_open_gives_file_changed_error_never_other_data(tmp_path, files):
    for change in (lambda c: c.__setitem__(8, c[8] + 1),      # another width in the header
                   lambda c: c.extend(b"\0"),                  # another size
                   lambda c: c.__setitem__(slice(100, 101), b"\x7f")):  # a header byte no field uses
        path = write_file(os.path.join(tmp_path, "changing.img"), segments_of(*PACKINGS[3][1:]))
        file = vexload.open(path)
        pickled = pickle.dumps(file)
        images = file.images
        file.close()
        rewrite(path, change)
        with pytest.raises(vexload.FileChangedError, match="changed since it was opened") as raised:
            images[0]
        assert isinstance(raised.value, vexload.Error) and raised.value.code == 0
        with pytest.raises(vexload.FileChangedError):
            pickle.loads(pickled)
        os.remove(path)


def noise(seed):
    """Samples that no packing compresses: two seeds give files of one size in every packing."""
    state, samples = seed, []
    for _ in range(COUNT):
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        samples.append(state >> 48)
    return samples


# Two recordings of one shape for each packing: the same header and size.
RECORDINGS = {
    "raw": (0, {"raw": {"class": "uint16", "samples": noise(1)}}, {"raw": {"class": "uint16", "samples": noise(2)}}),
    # Samples apart by a constant: the same differences, the same code but its first literal.
    "byte-delta": (1, {"byteDelta": {"samples": [(s + 20000) % 65536 for s in WIDE]}},
                   {"byteDelta": {"samples": [(s + 30000) % 65536 for s in WIDE]}}),
    "deflate": (2, {"deflate": {"class": "uint16", "samples": noise(1)}},
                {"deflate": {"class": "uint16", "samples": noise(2)}}),
}
USES = {
    # The File still open: its images, read(), an eager DataArray.
    "open": lambda file, images, pickled, lazy: [lambda: file.images[3], lambda: images[::2], file.read,
                                                 file.to_xarray],
    # Closed: its images taken before and after the close, a Dask array made of it.
    "closed": lambda file, images, pickled, lazy: [lambda: images[3], lambda: file.images[[5, 0]], lambda: images[:],
                                                   lambda: vexload.dask.from_file(file)],
    # Unpickled, as in another process: the File, and its images.
    "pickled": lambda file, images, pickled, lazy: [lambda: pickle.loads(pickled[0]),
                                                    lambda: pickle.loads(pickled[1])[1]],
    # A Dask array made before the change, computed after it.
    "dask": lambda file, images, pickled, lazy: [lambda: lazy[4].compute(scheduler="sync"),
                                                 lambda: lazy.sum().compute(scheduler="sync")],
}


@pytest.mark.parametrize("replacement", ["renamed over", "rewritten in place"])
@pytest.mark.parametrize("packing", RECORDINGS)
def test_a_file_replaced_by_one_of_the_same_size_and_header_gives_file_changed_error_never_other_data(
        tmp_path, packing, replacement):
    pytest.importorskip("dask")
    pack_type, first, second = RECORDINGS[packing]
    original = write_file(os.path.join(tmp_path, "a.img"), segments_of(pack_type, -4, first))
    other = write_file(os.path.join(tmp_path, "b.img"), segments_of(pack_type, -4, second))
    with open(original, "rb") as a, open(other, "rb") as b:
        contents, replacing = a.read(), b.read()
    assert len(contents) == len(replacing) and contents[:256] == replacing[:256] and contents != replacing
    for use, operations_of in USES.items():
        path = os.path.join(tmp_path, f"{use}.img")
        shutil.copyfile(original, path)
        # Times well in the past, so that a rewrite now cannot fall within their resolution.
        past = os.stat(path).st_mtime_ns - 10 ** 10
        os.utime(path, ns=(past, past))
        file = vexload.open(path)
        images = file.images
        pickled = (pickle.dumps(file), pickle.dumps(images))
        lazy = vexload.dask.from_file(file, images_per_chunk=2)
        operations = operations_of(file, images, pickled, lazy)
        if use != "open":
            file.close()
        if replacement == "renamed over":
            shutil.copyfile(other, path + ".new")
            os.replace(path + ".new", path)
        else:
            with open(path, "r+b") as target:
                target.write(replacing)
        for operation in operations:
            with pytest.raises(vexload.FileChangedError, match=re.escape(path)) as raised:
                operation()
            assert "changed since it was opened" in str(raised.value), (use, raised.value)
        file.close()


def test_a_file_that_does_not_open_raises_the_error_of_load(tmp_path, write):
    missing = os.path.join(tmp_path, "missing.img")
    with pytest.raises(vexload.OpenFailedError) as raised:
        vexload.open(missing)
    assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, missing)
    with pytest.raises(vexload.InvalidHeaderError):
        vexload.open(write("short.img", [{"zeros": 100}]))
    with pytest.raises(vexload.InvalidFormatError):
        vexload.open(write("sparse.img", [{"bufferHeader": dict(SIZES, isSparse=1)}]))


@pytest.mark.parametrize("name, pack_type, format_, data", PACKINGS, ids=[case[0] for case in PACKINGS])
def test_a_file_cut_short_opens_and_reads_the_images_before_the_cut(tmp_path, name, pack_type, format_, data):
    whole = write_file(os.path.join(tmp_path, "whole.img"), segments_of(pack_type, format_, data, trailer=False))
    record = vexload.load(whole)
    with open(whole, "rb") as source:
        contents = source.read()
    # Cut in the middle of image 3's bytes (image 3 of 6 for the fixed sizes;
    # about there for the coded ones).
    cut = os.path.join(tmp_path, "cut.img")
    with open(cut, "wb") as target:
        target.write(contents[: 256 + (len(contents) - 256) * 7 // 12])
    with pytest.raises(vexload.InvalidDataError):
        vexload.load(cut)
    with vexload.open(cut) as file:
        assert file.shape == record.Data.shape and file.Attributes == ""
        readable = 0
        while readable < IMAGES:
            try:
                image = file.images[readable]
            except vexload.InvalidDataError:
                break
            assert image.tobytes() == record.images[readable].tobytes(), readable
            readable += 1
        assert 1 <= readable < IMAGES, name
        for k in range(readable, IMAGES):
            with pytest.raises(vexload.InvalidDataError):
                file.images[k]
        with pytest.raises(vexload.InvalidDataError):
            file.images[readable - 1:]
        with pytest.raises(vexload.InvalidDataError):
            file.read()
        assert file.images[:readable].tobytes() == record.images[:readable].tobytes()


@pytest.mark.parametrize("pack_type, format_", [(0, -5), (1, -4), (2, -5), (3, -4), (14, -2)],
                         ids=["raw", "byte-delta", "deflate", "packed12", "packed8"])
def test_a_header_claiming_far_more_than_the_file_holds_reads_as_error_4(write, pack_type, format_):
    # 2^21 x 2^21 samples, up to 32 TiB of array, from 64 bytes of data: the
    # read is refused for the file's bytes before any memory is asked for.
    header = {"sizeX": 2 ** 21, "sizeY": 2 ** 21, "bufferFormat": format_, "packType": pack_type}
    path = write("claims.img", [{"bufferHeader": header}, {"zeros": 64}])
    with pytest.raises(vexload.InvalidDataError):
        vexload.load(path)
    with vexload.open(path) as file:
        assert file.shape == (2 ** 21, 2 ** 21)
        with pytest.raises(vexload.InvalidDataError):
            file.read()
        with pytest.raises(vexload.InvalidDataError):
            file.images[0]


def test_mmap_maps_raw_data_without_a_copy_and_refuses_other_packings(files, tmp_path):
    for name, path, record in files:
        if "raw" not in name:
            with pytest.raises(ValueError, match="raw data only"):
                vexload.open(path, mmap=True)
            continue
        with vexload.open(path, mmap=True) as file:
            data = file.read()
            assert isinstance(data, np.memmap) and not data.flags.writeable, name
            assert data.tobytes(order="F") == record.Data.tobytes(order="F"), name
            assert np.shares_memory(file.images, data)
            assert file.images.tobytes() == record.images.tobytes()
            again = pickle.loads(pickle.dumps(file))
            assert isinstance(again.read(), np.memmap)
            again.close()
    cut = os.path.join(tmp_path, "cut.img")
    with open(files[0][1], "rb") as source:
        contents = source.read()
    with open(cut, "wb") as target:
        target.write(contents[:300])
    with pytest.raises(vexload.InvalidDataError):
        vexload.open(cut, mmap=True)


def test_images_of_one_file_read_on_many_threads_at_once(files):
    for name, path, record in files:
        with vexload.open(path) as file:
            results = [None] * 48
            errors = []

            def read(start):
                try:
                    for index in range(start, len(results), 8):
                        results[index] = file.images[index % IMAGES]
                except Exception as error:  # reported below
                    errors.append(error)

            threads = [threading.Thread(target=read, args=(start,)) for start in range(8)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            assert not errors, errors
            for index, image in enumerate(results):
                assert image.tobytes() == record.images[index % IMAGES].tobytes(), name


def test_a_close_during_reads_on_other_threads_leaves_each_read_whole_or_refused(files):
    _, path, record = files[5]
    for _ in range(20):
        file = vexload.open(path)
        handle = file._handle
        outcomes = []

        def read():
            for _ in range(50):
                try:
                    outcomes.append(handle.read_columns(0, 18))
                except ValueError:
                    outcomes.append(None)

        threads = [threading.Thread(target=read) for _ in range(4)]
        for thread in threads:
            thread.start()
        file.close()
        for thread in threads:
            thread.join()
        for outcome in outcomes:
            assert outcome is None or outcome.tobytes(order="F") == record.Data.tobytes(order="F")


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
def test_a_pipe_cannot_be_opened_for_reads_at_offsets_but_loads(tmp_path, files):
    _, path, record = files[0]
    with open(path, "rb") as source:
        contents = source.read()
    for call in (vexload.open, vexload.load):
        fifo = os.path.join(tmp_path, "pipe.img")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as pipe:
                try:
                    pipe.write(contents)
                except BrokenPipeError:  # the open stops reading after the header
                    pass

        writer = threading.Thread(target=feed)
        writer.start()
        try:
            if call is vexload.open:
                with pytest.raises(vexload.OpenFailedError) as raised:
                    vexload.open(fifo)
                assert raised.value.errno == errno.ESPIPE and raised.value.filename == fifo
            else:
                assert vexload.load(fifo).Data.tobytes(order="F") == record.Data.tobytes(order="F")
        finally:
            writer.join()
            os.remove(fifo)


# Files whose headers claim far more than their bytes hold: 44 bytes of data each.
CLAIMS = {
    # 4,294,967,294 images of one sample: images 0 to 43 are in the file.
    "images": {"packType": 0, "bufferFormat": -2, "sizeX": 1, "sizeY": 1, "sizeZ": 2, "sizeF": 2147483647},
    "images, byte-delta": {"packType": 1, "bufferFormat": -4, "sizeX": 1, "sizeY": 1, "sizeZ": 2,
                           "sizeF": 2147483647},
    # One image of one row of 2^31 - 1 samples: none is in the file.
    "rows": {"packType": 0, "bufferFormat": -4, "sizeX": 2147483647, "sizeY": 1},
    # 10^7 images of no sample: the file loads.
    "empty": {"packType": 0, "bufferFormat": -4, "sizeX": 0, "sizeY": 1, "sizeF": 10000000},
}
# Each operation on the opened file F, the shape NumPy gives it on the images
# as a stand-in array of the claimed shape (s), and whether it needs more
# images than the claim files "images" (0 to 43) and "rows" (none) hold.
CLAIM_OPERATIONS = [
    ("F.images.shape", lambda s: s.shape, False, False),
    ("F.images[0]", lambda s: s[0].shape, False, True),
    ("F.images[-1]", lambda s: s[-1].shape, True, True),
    ("F.images[::2]", lambda s: s[::2].shape, True, True),
    ("F.images[::-1]", lambda s: s[::-1].shape, True, True),
    ("F.images[-1:0:-5]", lambda s: s[-1:0:-5].shape, True, False),
    ("F.images[1:]", lambda s: s[1:].shape, True, False),
    ("F.images[:40:3]", lambda s: s[:40:3].shape, False, True),
    ("F.images[[0, -1, 0]]", lambda s: s[[0, -1, 0]].shape, True, True),
    ("F.images[[]]", lambda s: s[[]].shape, False, False),
    ("next(iter(F.images))", lambda s: s[0].shape, False, True),
    ("numpy.asarray(F.images)", lambda s: s.shape, True, True),
    ("F.read()", lambda s: (s.shape[2], s.shape[0] * s.shape[1]), True, True),
    ("F.to_xarray()", lambda s: s.shape, True, True),
    ("F.to_xarray(lazy=True)", lambda s: s.shape, True, True),
    ("vexload.dask.from_file(F)", lambda s: s.shape, False, False),
    ("vexload.dask.from_file(F)[-1].compute(scheduler='sync')", lambda s: s[-1].shape, True, True),
    ("vexload.dask.from_file(F, images_per_chunk=1)[:3].compute(scheduler='sync')", lambda s: s[:3].shape, False,
     True),
    ("pickle.loads(pickle.dumps(F)).images[::-1]", lambda s: s[::-1].shape, True, True),
    ("pickle.loads(pickle.dumps(F.images))[1::2]", lambda s: s[1::2].shape, True, False),
]
CLAIM_CHILD = """
import json, pickle, resource, sys
import numpy, vexload, vexload.dask
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
outcomes = []
for closed in (False, True):
    F = vexload.open(sys.argv[1])
    if closed:
        F.close()
    for statement in json.loads(sys.argv[2]):
        if closed and not statement.startswith("F.images"):
            continue
        try:
            value = eval(statement)
            outcomes.append([statement, closed, list(getattr(value, "shape", value))])
        except Exception as error:
            outcomes.append([statement, closed, type(error).__name__])
print(json.dumps(outcomes))
"""


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs RLIMIT_AS")
@pytest.mark.parametrize("name", CLAIMS)
def test_memory_of_every_operation_follows_the_bytes_of_a_file_not_the_claims_of_its_header(tmp_path, name):
    pytest.importorskip("xarray")
    pytest.importorskip("dask")
    path = write_file(os.path.join(tmp_path, "claim.img"), [{"bufferHeader": CLAIMS[name]}, {"zeros": 44}])
    operations = {statement: case for statement, *case in CLAIM_OPERATIONS}
    # Each in a process of 1 GiB of address space: a list, a coordinate or a
    # read sized by the header's claims does not fit.
    result = subprocess.run([sys.executable, "-c", CLAIM_CHILD, path, json.dumps(list(operations))],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    with vexload.open(path) as file:
        stand_in = np.lib.stride_tricks.as_strided(np.zeros(1, file.dtype), file.images.shape, (0, 0, 0))
    if name == "empty":
        assert vexload.load(path).images.shape == stand_in.shape == (10000000, 1, 0)
    for statement, closed, outcome in json.loads(result.stdout):
        shape_of, beyond_images, beyond_rows = operations[statement]
        if {"images": beyond_images, "images, byte-delta": beyond_images, "rows": beyond_rows}.get(name):
            assert outcome == "InvalidDataError", (statement, closed, outcome)
        elif "xarray" in statement and stand_in.size == 0:
            assert outcome == [0, 0, 0], (statement, closed, outcome)  # no sample, no axis: as for a Record
        else:
            assert outcome == list(shape_of(stand_in)), (statement, closed, outcome)
