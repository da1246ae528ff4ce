"""vexload.open: a file opened without loading its data, its fields, its images
read one range at a time, pickling, a file changed between the open and a read,
damaged files, the memory map of raw data, and reads on many threads."""
import errno
import os
import pickle
import threading

import numpy as np
import pytest

import vexload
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
            for key in (slice(1, 4), slice(None), slice(None, None, 2), slice(5, 0, -2), slice(4, 2),
                        [5, 0, 1, 2], np.array([3, 3, -1]), slice(-2, None)):
                assert images[key].tobytes() == expected[key].tobytes(), (name, key)
            assert images[2, 1].tobytes() == expected[2, 1].tobytes()
            assert images[1:3, :, 4].tobytes() == expected[1:3, :, 4].tobytes()
            assert np.asarray(images).tobytes() == expected.tobytes()
            assert [image.tobytes() for image in images] == [image.tobytes() for image in expected]
            with pytest.raises(IndexError):
                images[IMAGES]
            with pytest.raises(TypeError):
                images[1.5]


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
    images = file.images
    file.close()
    file.close()
    with pytest.raises(ValueError, match="closed"):
        file.read()
    with pytest.raises(ValueError, match="closed"):
        file.images
    assert images[4].tobytes() == record.images[4].tobytes()
    assert images[:].tobytes() == record.images.tobytes()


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
