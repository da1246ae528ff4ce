"""vexload.dask.from_files on a dask.distributed LocalCluster of worker processes."""
import errno
import logging
import os
import pathlib
import re

import numpy as np
import pytest

import vexload
import vexload.dask
from conftest import write_file

distributed = pytest.importorskip("distributed")
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado's, under distributed


@pytest.fixture(scope="module")
def client():
    # Worker processes run this Python, so they import the same installed vexload.
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None,
                                       silence_logs=logging.ERROR)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def stack_file(path, index, sizes=(8, 3, 1, 2), format_=-4):
    """A file of its own samples, in one of three packings (format -4: uint16, -3: single)."""
    count = sizes[0] * sizes[1] * sizes[2] * sizes[3]
    samples = [(index * 977 + 31 * i) % 4096 for i in range(count)]
    class_name = {-4: "uint16", -3: "single"}[format_]
    data = [{"raw": {"class": class_name, "samples": samples}}, {"byteDelta": {"samples": samples}},
            {"deflate": {"class": class_name, "samples": samples}}][index % 3]
    header = {"bufferFormat": format_, "packType": index % 3, "sizeX": sizes[0], "sizeY": sizes[1],
              "sizeZ": sizes[2], "sizeF": sizes[3]}
    return write_file(path, [{"bufferHeader": header}, data])


def test_the_sum_over_fifty_files_on_the_cluster_equals_the_sum_of_the_files_loaded_one_by_one(tmp_path, client):
    paths = [stack_file(os.path.join(tmp_path, f"frame{k:02}.img"), k) for k in range(50)]
    stack = vexload.dask.from_files(paths)
    assert stack.shape == (50, 8, 6) and stack.dtype == np.uint16
    assert stack.chunks == ((1,) * 50, (8,), (6,))
    loaded = [vexload.load(path).Data for path in paths]
    assert int(client.compute(stack.sum()).result()) == sum(int(data.sum(dtype=np.uint64)) for data in loaded)
    np.testing.assert_array_equal(stack[[0, 17, 49]].compute(), np.stack([loaded[0], loaded[17], loaded[49]]))


def test_a_file_of_another_shape_or_class_is_named_when_it_is_loaded(tmp_path, client):
    paths = [stack_file(os.path.join(tmp_path, f"frame{k}.img"), k) for k in range(4)]
    taller = stack_file(os.path.join(tmp_path, "taller.img"), 4, sizes=(8, 4, 1, 2))
    floats = stack_file(os.path.join(tmp_path, "floats.img"), 5, format_=-3)
    for odd in (taller, floats):
        stack = vexload.dask.from_files(paths[:2] + [odd] + paths[2:])
        with pytest.raises(vexload.dask.MismatchError, match=re.escape(odd)):
            client.compute(stack.sum()).result()
        assert stack[:2].sum().compute() == sum(vexload.load(p).Data.sum(dtype=np.uint64) for p in paths[:2])
    missing = os.path.join(tmp_path, "missing.img")
    with pytest.raises(vexload.OpenFailedError) as raised:
        vexload.dask.from_files([missing] + paths)
    assert raised.value.__notes__ == [str(FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), missing)),
                                      f"in the vexload.dask stack: {missing}"]
    assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, missing)


MESSAGE_TAIL = "\nUsing DLL: $Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $"

# A file of the stack that does not load: its name, how it is written (None: it is not there), its error.
BAD_FILES = [
    ("missing.img", None, vexload.OpenFailedError, "Unable to open file!"),
    ("short.img", [{"zeros": 100}], vexload.InvalidHeaderError, "Invalid header!"),
    ("truncated.img", [{"bufferHeader": {"bufferFormat": -4, "sizeX": 8, "sizeY": 3, "sizeF": 2}},
                       {"raw": {"class": "uint16", "samples": list(range(40))}}],
     vexload.InvalidDataError, "Invalid data!"),
]


@pytest.mark.parametrize("name, segments, error_class, text", BAD_FILES, ids=[case[0] for case in BAD_FILES])
@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler")
def test_a_file_that_does_not_load_raises_its_error_on_the_cluster_with_a_note_naming_it(tmp_path, client, name,
                                                                                         segments, error_class, text):
    paths = [stack_file(os.path.join(tmp_path, f"frame{k}.img"), k) for k in range(3)]
    bad = os.path.join(tmp_path, name)
    if segments:
        write_file(bad, segments)
    stack = vexload.dask.from_files(paths[:2] + [bad] + paths[2:])
    for compute in (lambda: client.compute(stack.sum()).result(), lambda: stack[2].compute(scheduler="threads")):
        with pytest.raises(vexload.Error) as raised:
            compute()
        error = raised.value
        assert type(error) is error_class and error.code == error_class.code
        assert str(error) == error.message == f"vexload error #{error.code}: {text}" + MESSAGE_TAIL
        notes = [f"in the vexload.dask stack: {bad}"]
        if error_class is vexload.OpenFailedError:
            assert (error.errno, error.filename) == (errno.ENOENT, bad)
            notes.insert(0, str(FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), bad)))
        assert error.__notes__ == notes
    assert int(stack[:2].sum().compute()) == sum(int(vexload.load(p).Data.sum(dtype=np.uint64)) for p in paths[:2])


def test_one_path_alone_is_a_type_error(tmp_path):
    path = stack_file(os.path.join(tmp_path, "one.img"), 0)
    for alone in (path, os.fsencode(path), pathlib.Path(path)):
        with pytest.raises(TypeError, match="sequence of paths"):
            vexload.dask.from_files(alone)
    for sequence in ([path], (os.fsencode(path),), [pathlib.Path(path)], iter([path])):
        assert vexload.dask.from_files(sequence).shape == (1, 8, 6)


def test_a_folder_becomes_one_zarr_store_on_the_cluster(tmp_path, client):
    zarr = pytest.importorskip("zarr")
    paths = [stack_file(os.path.join(tmp_path, f"frame{k}.img"), k) for k in range(6)]
    store = os.path.join(tmp_path, "run.zarr")
    vexload.dask.from_files(sorted(paths)).to_zarr(store)  # as docs/python.md shows
    stored = zarr.open(store, mode="r")
    assert stored.chunks == (1, 8, 6)
    np.testing.assert_array_equal(stored[:], np.stack([vexload.load(path).Data for path in sorted(paths)]))


def image_file(path, pack_type, images=12, sizes=(9, 4)):
    """A file of `images` images of sizes[1] rows of sizes[0] samples (uint16), in one packing."""
    count = sizes[0] * sizes[1] * images
    samples = [(7 * i + i // 13) % 4096 for i in range(count)]
    data = {0: {"raw": {"class": "uint16", "samples": samples}}, 1: {"byteDelta": {"samples": samples}},
            2: {"deflate": {"class": "uint16", "samples": samples}},
            3: {"packed12": {"samples": samples, "rows": sizes[0]}}}[pack_type]
    header = {"bufferFormat": -4, "packType": pack_type, "sizeX": sizes[0], "sizeY": sizes[1], "sizeF": images}
    return write_file(path, [{"bufferHeader": header}, data])


@pytest.mark.parametrize("pack_type", [0, 1, 2, 3], ids=["raw", "byte-delta", "deflate", "packed12"])
def test_one_file_chunked_by_images_sums_on_the_cluster_as_loaded(tmp_path, client, pack_type):
    path = image_file(os.path.join(tmp_path, "run.img"), pack_type)
    images = vexload.load(path).images
    for per_chunk, chunks in ((5, (5, 5, 2)), (1, (1,) * 12), (12, (12,)), (100, (12,)), (None, (12,))):
        array = vexload.dask.from_file(path, images_per_chunk=per_chunk)
        assert array.shape == images.shape and array.dtype == images.dtype
        assert array.chunks == (chunks, (4,), (9,))
        assert int(client.compute(array.sum()).result()) == int(images.sum(dtype=np.uint64))
        np.testing.assert_array_equal(client.compute(array[3:8]).result(), images[3:8])
        sums = client.compute(array.sum(axis=(1, 2))).result()
        np.testing.assert_array_equal(sums, images.sum(axis=(1, 2), dtype=np.uint64))


@pytest.mark.parametrize("pack_type", [0, 1, 2, 3], ids=["raw", "byte-delta", "deflate", "packed12"])
def test_one_file_chunked_by_rows_of_images_reads_as_loaded(tmp_path, client, pack_type):
    path = image_file(os.path.join(tmp_path, "run.img"), pack_type)
    images = vexload.load(path).images
    for per_chunk, rows, chunks in ((5, 3, ((5, 5, 2), (3, 1))), (1, 1, ((1,) * 12, (1,) * 4)),
                                    (None, 2, ((12,), (2, 2))), (4, 4, ((4, 4, 4), (4,)))):
        array = vexload.dask.from_file(path, images_per_chunk=per_chunk, rows_per_chunk=rows)
        assert array.chunks == chunks + ((9,),)
        np.testing.assert_array_equal(client.compute(array).result(), images)
        np.testing.assert_array_equal(array[3:8, 1:3, 2:].compute(scheduler="sync"), images[3:8, 1:3, 2:])


def test_a_file_array_works_after_its_file_is_closed_and_refuses_a_changed_file(tmp_path, client):
    path = image_file(os.path.join(tmp_path, "run.img"), 1)
    images = vexload.load(path).images
    with vexload.open(path) as file:
        array = vexload.dask.from_file(file, images_per_chunk=4)
    assert file.closed
    np.testing.assert_array_equal(client.compute(array).result(), images)
    np.testing.assert_array_equal(array[5].compute(scheduler="threads"), images[5])
    with open(path, "ab") as grown:
        grown.write(b"\0")
    with pytest.raises(vexload.FileChangedError) as raised:
        client.compute(array.sum()).result()
    assert raised.value.__notes__ == [f"in the vexload.dask images: {path}"]


def test_a_file_cut_short_gives_its_first_chunks_and_names_the_file_for_the_others(tmp_path, client):
    path = image_file(os.path.join(tmp_path, "run.img"), 0)
    images = vexload.load(path).images
    with open(path, "r+b") as cut:
        cut.truncate(256 + 9 * 4 * 2 * 7 + 5)  # images 0 to 6 and a part of 7
    array = vexload.dask.from_file(path, images_per_chunk=3)
    # The images that the bytes cannot hold are one chunk: image 6 is read, 7 on raise.
    assert array.chunks[0] == (3, 3, 1, 5)
    np.testing.assert_array_equal(client.compute(array[:7]).result(), images[:7])
    with pytest.raises(vexload.InvalidDataError) as raised:
        client.compute(array[6:9]).result()
    assert raised.value.__notes__ == [f"in the vexload.dask images: {path}"]


def test_images_per_chunk_is_a_whole_number_from_one(tmp_path):
    path = image_file(os.path.join(tmp_path, "run.img"), 0)
    for wrong, error in ((0, ValueError), (-3, ValueError), (2.5, TypeError), (True, TypeError)):
        with pytest.raises(error):
            vexload.dask.from_file(path, images_per_chunk=wrong)
        with pytest.raises(error):
            vexload.dask.from_file(path, rows_per_chunk=wrong)
    with pytest.raises(vexload.OpenFailedError):
        vexload.dask.from_file(os.path.join(tmp_path, "missing.img"))
