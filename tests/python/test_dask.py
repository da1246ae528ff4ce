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
    assert raised.value.__notes__ == [f"in the vexload.dask stack: {missing}"]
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
        assert error.__notes__ == [f"in the vexload.dask stack: {bad}"]
        if error_class is vexload.OpenFailedError:
            assert (error.errno, error.filename) == (errno.ENOENT, bad)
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
    vexload.dask.from_files(sorted(paths)).to_zarr(store)  # as the README shows
    stored = zarr.open(store, mode="r")
    assert stored.chunks == (1, 8, 6)
    np.testing.assert_array_equal(stored[:], np.stack([vexload.load(path).Data for path in sorted(paths)]))
