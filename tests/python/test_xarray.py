"""The xarray engine "vexload", through the entry point of the installed
package: the dataset against File.to_xarray() for every packing, its lazy
reads of the images and rows an index selects, chunks=, open_mfdataset and
guess_can_open."""
import os

import numpy as np
import pytest

import vexload
from conftest import write_file
from test_open import IMAGES, PACKINGS, segments_of

xarray = pytest.importorskip("xarray")


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("xarray")
    return [(name, write_file(os.path.join(folder, f"file{index}.img"), segments_of(pack_type, format_, data)))
            for index, (name, pack_type, format_, data) in enumerate(PACKINGS)]


def test_the_engine_is_found_by_its_entry_point_name():
    engines = xarray.backends.list_engines()
    assert "vexload" in engines
    assert type(engines["vexload"]).__module__ == "vexload._xarray_backend"


def test_the_dataset_is_the_files_to_xarray_with_its_fields_as_attributes(files):
    for name, path in files:
        with vexload.open(path) as file:
            expected = file.to_xarray()
            fields = dict(file.items())
        with xarray.open_dataset(path, engine="vexload") as dataset:
            assert list(dataset.data_vars) == ["images"], name
            xarray.testing.assert_identical(dataset["images"], expected.rename("images"))
            assert dataset["images"].attrs == expected.attrs, name
            assert set(dataset.attrs) == set(vexload.FILE_FIELD_NAMES), name
            for key, value in fields.items():
                assert dataset.attrs[key] == value, (name, key)
            assert dataset.attrs["Attributes"] == fields["Attributes"] != ""


def test_an_index_reads_only_the_images_and_rows_it_selects(files, monkeypatch):
    calls = []

    class CountingReads(vexload._Reads):
        def images(self, first, stop, rows=None):
            calls.append((first, stop, rows))
            return super().images(first, stop, rows)

    monkeypatch.setattr(vexload, "_Reads", CountingReads)
    name, path = files[0]
    expected = vexload.load(path).images
    with xarray.open_dataset(path, engine="vexload") as dataset:
        assert calls == []  # nothing read by the open
        images = dataset["images"]
        cases = [
            ((2, slice(1, 3), slice(2, 5)), (2, 3, (1, 3)), expected[2, 1:3, 2:5]),
            ((slice(1, 4), 0, slice(None)), (1, 4, (0, 1)), expected[1:4, 0]),
            ((4, [2, 1], [0, 6]), (4, 5, (1, 3)), expected[4][[2, 1]][:, [0, 6]]),
        ]
        for key, call, want in cases:
            calls.clear()
            got = images[key].values
            assert calls == [call], key
            np.testing.assert_array_equal(got, want)
        # Outer indexing: arrays on two axes select rows and columns, not points.
        np.testing.assert_array_equal(images.isel(image=[5, 0], y=[2, 0], x=[6, 1]).values,
                                      expected[[5, 0]][:, [2, 0]][:, :, [6, 1]])


def test_chunks_give_a_dask_array_whose_chunks_read_their_images_and_rows(files):
    pytest.importorskip("dask")
    for name, path in files:
        expected = vexload.load(path).images
        with xarray.open_dataset(path, engine="vexload", chunks={"image": 4, "y": 2}) as dataset:
            images = dataset["images"]
            assert images.chunks == ((4, 2), (2, 1), (7,)), name
            assert images.values.tobytes() == expected.tobytes(), name
            np.testing.assert_array_equal(images[1:5, 1:].mean("x").values, expected[1:5, 1:].mean(axis=2))


def test_open_mfdataset_stacks_many_files_along_the_images(files):
    pytest.importorskip("dask")
    paths = [path for _, path in files[:3]]
    dtypes = {vexload.load(path).Data.dtype for path in paths}
    with xarray.open_mfdataset(paths, engine="vexload", combine="nested", concat_dim="image") as dataset:
        images = dataset["images"]
        assert images.shape == (3 * IMAGES, 3, 7)
        assert images.dtype == np.result_type(*dtypes)
        expected = np.concatenate([vexload.load(path).images for path in paths])
        np.testing.assert_array_equal(images.values, expected)


def test_guess_can_open_takes_the_files_and_nothing_else(files, tmp_path):
    entry = xarray.backends.list_engines()["vexload"]
    text = tmp_path / "notes.txt"
    text.write_text("not an image file\n" * 40)
    short = tmp_path / "short.img"
    short.write_bytes(bytes(255))
    sparse = tmp_path / "sparse.img"
    sparse.write_bytes(bytes(6) + b"\x01" + bytes(249))  # a buffer header with isSparse set
    for name, path in files:
        assert entry.guess_can_open(path) and entry.guess_can_open(os.fsencode(path)), name
    for other in (str(text), short, sparse, tmp_path, tmp_path / "missing.img", 42, None):
        assert entry.guess_can_open(other) is False, other
    # Without an engine, xarray finds this one by the header.
    name, path = files[0]
    with xarray.open_dataset(path) as dataset:
        assert dataset["images"].shape == (IMAGES, 3, 7)


def test_urls_and_file_objects_open_as_the_local_file(files):
    fsspec = pytest.importorskip("fsspec")
    import io
    memory = fsspec.filesystem("memory")
    for index, (name, path) in enumerate(files):
        with open(path, "rb") as file:
            contents = file.read()
        memory.pipe(f"/xarray/file{index}.img", contents)
        with xarray.open_dataset(path, engine="vexload") as local:
            for given in (f"memory://xarray/file{index}.img", io.BytesIO(contents)):
                with xarray.open_dataset(given, engine="vexload") as dataset:
                    xarray.testing.assert_equal(dataset["images"], local["images"])
                    assert dataset["images"][2, 1:3].values.tobytes() == local["images"][2, 1:3].values.tobytes()
                    assert {key: value for key, value in dataset.attrs.items() if key != "Source"} == {
                        key: value for key, value in local.attrs.items() if key != "Source"}, name


def test_a_file_that_cannot_hold_its_images_raises_the_error_of_to_xarray(files, tmp_path):
    name, path = files[0]
    with open(path, "rb") as file:
        contents = file.read()
    cut = tmp_path / "cut.img"
    cut.write_bytes(contents[:256 + 100])
    with vexload.open(cut) as file, pytest.raises(vexload.InvalidDataError):
        file.to_xarray()
    with pytest.raises(vexload.InvalidDataError):
        xarray.open_dataset(cut, engine="vexload")
