"""vexload.load over files written by vexwrite: the record against what Octave's
vexload returns for the same files, the errors, texts, the images view and the
load without the interpreter lock."""
import errno
import json
import math
import multiprocessing
import os
import pathlib
import pickle
import re
import subprocess
import sys
import threading
import traceback
from importlib import metadata

import numpy as np
import pytest

import vexload
from conftest import MEX_DIR, OCTAVE_BATCH, octave_records, write_file

NUMPY_TYPE = {"uint8": np.uint8, "uint16": np.uint16, "single": np.float32, "double": np.float64}
MESSAGE_TAIL = "\nUsing DLL: $Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $"
FLOATS = [0.0, -2.5, 0.1, "NaN", "Inf", "-Inf", "-0", 1e-30, 3.25]
WIDE = [0, 1, 65535, 32768, 1000, 1001, 999, 872, 873, 60000, 12, 11, 10, 9, 8]
TWELVE = [0, 4095, 2048, 1, 4094, 801, 1620, 2439, 3258, 4000, 7, 6, 5, 4, 3]
EIGHT = [0, 255, 128, 1, 2, 10, 20, 30, 40, 50, 255, 254, 253, 252, 251]
TRAILER = [
    {"attribute": {"type": "scaleX", "lines": ["0.1 -2.5e-3", "mm", "position"]}},
    {"attribute": {"type": "scaleI", "lines": ["2 100", "mV", "signal"]}},
    {"attribute": {"type": "comment", "text": {"hex": "4d 65 73 73 e9 0a 32"}}},
    {"attribute": {"type": "date", "text": "22.12.2026"}},
    {"attribute": {"type": "int32Array", "name": "gains", "int32s": [-1, 65536]}},
]


def buffer_file(format_, pack_type, data, sizes, trailer=True):
    header = {"bufferFormat": format_, "packType": pack_type, "sizeX": sizes[0], "sizeY": sizes[1]}
    if len(sizes) > 2:
        header.update(sizeZ=sizes[2], sizeF=sizes[3])
    return [{"bufferHeader": header}, data] + (TRAILER if trailer else [])


def legacy_file(image_type, data, columns=5, rows=3):
    header = {"imageType": image_type, "columns": columns, "rows": rows, "version": 50, "subType": 0,
              "date": "24.12.26", "time": "06:30:00", "comment1": {"hex": "c4 72 67 65 72 20 b5 6d"},
              "comment2": "second", "grid": 2,
              "axisX": {"factor": 0.5, "offset": -1.25, "label": "x", "unit": "mm"},
              "axisY": {"factor": 0.25, "offset": 3, "label": "y", "unit": "\u00b5m"},
              "axisI": {"factor": 2, "offset": 0, "label": "counts", "unit": "e"}}
    return [{"legacyHeader": header}, data]


def expected(class_name, samples, rows, high=None):
    values = [float(s) if isinstance(s, str) else s for s in samples]
    if high is not None:
        values = [min(v, high) for v in values]
    return np.array(values, dtype=NUMPY_TYPE[class_name]).reshape((rows, -1), order="F")


# name, segments, expected Data: every packing, both header kinds, every class.
FILES = [
    ("raw uint8", buffer_file(-2, 0, {"raw": {"class": "uint8", "samples": EIGHT}}, (5, 3)),
     expected("uint8", EIGHT, 5)),
    ("raw uint16 of 2 slices, 2 frames", buffer_file(-4, 0, {"raw": {"class": "uint16", "samples": WIDE[:12]}},
                                                     (3, 1, 2, 2)), expected("uint16", WIDE[:12], 3)),
    ("raw single", buffer_file(-3, 0, {"raw": {"class": "single", "samples": FLOATS}}, (3, 3)),
     expected("single", FLOATS, 3)),
    ("raw double", buffer_file(-5, 0, {"raw": {"class": "double", "samples": FLOATS}}, (3, 3)),
     expected("double", FLOATS, 3)),
    ("byte-delta uint16", buffer_file(-4, 1, {"byteDelta": {"samples": WIDE}}, (5, 3)),
     expected("uint16", WIDE, 5)),
    ("byte-delta into uint8", buffer_file(-2, 1, {"byteDelta": {"samples": WIDE}}, (5, 3)),
     expected("uint8", WIDE, 5, high=255)),
    ("deflate single", buffer_file(-3, 2, {"deflate": {"class": "single", "samples": FLOATS}}, (3, 3)),
     expected("single", FLOATS, 3)),
    ("deflate double", buffer_file(-5, 2, {"deflate": {"class": "double", "samples": FLOATS}}, (3, 3)),
     expected("double", FLOATS, 3)),
    ("packed12 uint16", buffer_file(-4, 3, {"packed12": {"samples": TWELVE, "rows": 5}}, (5, 3)),
     expected("uint16", TWELVE, 5)),
    ("packed12 into double", buffer_file(-5, 11, {"packed12": {"samples": TWELVE, "rows": 5}}, (5, 3)),
     expected("double", TWELVE, 5)),
    ("packed8 into single of 2 planes", buffer_file(2, 6, {"packed8": {"samples": EIGHT[:12], "rows": 3}}, (3, 2)),
     expected("single", EIGHT[:12], 3)),
    ("legacy raw uint16", legacy_file(1, {"raw": {"class": "uint16", "samples": WIDE}}), expected("uint16", WIDE, 5)),
    ("legacy raw single", legacy_file(20, {"raw": {"class": "single", "samples": FLOATS + [5, 6, 7, 8, 9, 10]}}),
     expected("single", FLOATS + [5, 6, 7, 8, 9, 10], 5)),
    ("legacy byte-delta", legacy_file(19, {"byteDelta": {"samples": WIDE}}), expected("uint16", WIDE, 5)),
    ("legacy packed8", legacy_file(23, {"packed8": {"samples": EIGHT, "rows": 5}}), expected("uint8", EIGHT, 5)),
    ("no data", [{"zeros": 256}], np.zeros((0, 0), np.float32)),
]


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    """The files of FILES, with their records as vexload.load returns them."""
    folder = tmp_path_factory.mktemp("table")
    paths = [write_file(os.path.join(folder, f"file{index}.img"), segments)
             for index, (_, segments, _) in enumerate(FILES)]
    return folder, paths, [vexload.load(path) for path in paths]


def test_every_file_of_the_table_loads_its_samples_into_a_fortran_array_of_its_class(table):
    _, paths, records = table
    for (name, _, samples), path, record in zip(FILES, paths, records):
        data = record.Data
        assert data.dtype == samples.dtype, name
        assert data.shape == samples.shape, name
        assert data.flags.f_contiguous, name
        np.testing.assert_array_equal(data, samples, err_msg=name)
        assert data.tobytes(order="F") == samples.tobytes(order="F"), name  # -0 and NaN bits too
        assert list(record.keys()) == list(vexload.FIELD_NAMES) == [key for key in record], name
        assert all(record[key] is getattr(record, key) for key in record), name
        assert record.Source == path


def test_loads_on_many_threads_at_once_give_what_one_thread_gives(table):
    _, paths, records = table
    work = paths * 8
    results = [None] * len(work)

    def load(start):
        for index in range(start, len(work), 8):
            results[index] = vexload.load(work[index])

    threads = [threading.Thread(target=load, args=(start,)) for start in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for index, result in enumerate(results):
        expected = records[index % len(paths)]
        assert result.Data.tobytes(order="F") == expected.Data.tobytes(order="F"), work[index]
        assert [v for k, v in result.items() if k != "Data"] == [v for k, v in expected.items() if k != "Data"]


def test_files_read_on_many_library_threads_give_what_one_thread_gives(table):
    _, paths, records = table
    assert vexload.get_threads() >= 1
    try:
        # Every raw and packed array of the table in pieces of 13 bytes, on 4 threads.
        vexload._vexload._set_parallel_read_sizes(1, 13)
        vexload.set_threads(4)
        assert vexload.get_threads() == 4
        for path, expected in zip(paths, records):
            result = vexload.load(path)
            assert result.Data.tobytes(order="F") == expected.Data.tobytes(order="F"), path
            assert [v for k, v in result.items() if k != "Data"] == [v for k, v in expected.items() if k != "Data"]
        vexload.set_threads(1)
        assert vexload.get_threads() == 1
        with pytest.raises(ValueError):
            vexload.set_threads(-1)
    finally:
        vexload._vexload._set_parallel_read_sizes(0, 0)
        vexload.set_threads(0)


def _load_and_read_again_and_again(path):
    """What a forked worker of a multiprocessing pool gives for one file: its Data
    as bytes, loaded and read through vexload.open five times each, all alike."""
    seen = set()
    for _ in range(5):
        seen.add(vexload.load(path).Data.tobytes(order="F"))
        with vexload.open(path) as opened:
            seen.add(opened.read().tobytes(order="F"))
    return seen.pop() if len(seen) == 1 else None


@pytest.mark.skipif(sys.platform != "linux", reason="fork is multiprocessing's start method on Linux only")
def test_a_multiprocessing_pool_forked_after_a_threaded_load_loads_on_threads_of_its_own(table):
    _, paths, records = table
    try:
        # The parent's load starts the library's pool; each child forks with it.
        vexload._vexload._set_parallel_read_sizes(1, 13)
        vexload.set_threads(4)
        for path, expected in zip(paths, records):
            assert vexload.load(path).Data.tobytes(order="F") == expected.Data.tobytes(order="F"), path
        with multiprocessing.get_context("fork").Pool(3) as pool:
            try:
                results = pool.map_async(_load_and_read_again_and_again, paths).get(timeout=60)
            except multiprocessing.TimeoutError:
                pool.terminate()
                pytest.fail("the forked workers gave no result within 60 s: a load hung")
        for path, expected, result in zip(paths, records, results):
            assert result == expected.Data.tobytes(order="F"), path
    finally:
        vexload._vexload._set_parallel_read_sizes(0, 0)
        vexload.set_threads(0)


@pytest.mark.octave
@pytest.mark.skipif(not (MEX_DIR and OCTAVE_BATCH), reason="no Octave MEX file")
def test_every_field_equals_what_octave_loads_from_the_same_file(table):
    folder, paths, records = table
    for (name, _, _), record, theirs in zip(FILES, records, octave_records(paths, folder)):
        assert list(theirs) == list(record.keys()), name
        for field, mine in record.items():
            if field == "Data":
                class_name, size, raw = theirs["Data"]
                assert np.dtype(NUMPY_TYPE[class_name]) == mine.dtype, name
                assert size == mine.shape, name
                assert raw == mine.tobytes(order="F"), f"{name}: Data"
            elif isinstance(mine, str):
                assert list(mine.encode("latin-1")) == theirs[field], f"{name}: {field}"
            else:
                if isinstance(mine, tuple):  # a scale: (factor, offset)
                    assert len(mine) == 2 and all(isinstance(v, float) for v in mine), f"{name}: {field}"
                else:
                    assert isinstance(mine, int), f"{name}: {field}"
                values = list(mine) if isinstance(mine, tuple) else [mine]
                assert np.array_equal(values, theirs[field], equal_nan=True), f"{name}: {field}"


def test_path_may_be_str_bytes_or_path_like_and_nothing_else(write):
    path = write("scan.img", buffer_file(-2, 0, {"raw": {"class": "uint8", "samples": [1, 2]}}, (2, 1)))
    for given in (path, os.fsencode(path), pathlib.Path(path)):
        record = vexload.load(given)
        assert record.Source == path
        assert record.Data.tolist() == [[1], [2]]
    for wrong in (3, None, [path], 2.5):
        with pytest.raises(TypeError):
            vexload.load(wrong)
    with pytest.raises(ValueError):
        vexload.load(path + "\0.img")


ERROR_CASES = [
    ("missing.img", None, vexload.OpenFailedError, 1, "Unable to open file!"),
    ("short.img", [{"zeros": 255}], vexload.InvalidHeaderError, 2, "Invalid header!"),
    ("sparse.img", [{"bufferHeader": {"bufferFormat": -4, "sizeX": 3, "sizeY": 2, "isSparse": 1}}],
     vexload.InvalidFormatError, 3, "Invalid file format!"),
    ("truncated.img", buffer_file(-4, 0, {"raw": {"class": "uint16", "samples": [1, 2, 3, 4, 5]}}, (3, 2), False),
     vexload.InvalidDataError, 4, "Invalid data!"),
    # A zlib stream that inflates to more than the array holds.
    ("overlong.img", buffer_file(-4, 2, {"deflate": {"class": "uint16", "samples": list(range(7))}}, (3, 2), False),
     vexload.UnknownError, 5, "Unknown error!"),
]


@pytest.mark.parametrize("name, segments, error_class, code, text", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_each_failure_raises_its_class_with_the_code_and_the_library_message(tmp_path, write, name, segments,
                                                                              error_class, code, text):
    path = write(name, segments) if segments else os.path.join(tmp_path, name)
    with pytest.raises(vexload.Error) as raised:
        vexload.load(path)
    error = raised.value
    assert type(error) is error_class
    assert error.code == code
    assert str(error) == error.message == f"vexload error #{code}: {text}" + MESSAGE_TAIL
    assert isinstance(error, OSError) == (code == 1)
    others = [c for c in (vexload.OpenFailedError, vexload.InvalidHeaderError, vexload.InvalidFormatError,
                          vexload.InvalidDataError, vexload.UnknownError) if c is not error_class]
    assert not any(isinstance(error, other) for other in others)


def _unreadable(tmp_path, write):
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        pytest.skip("root reads a file of mode 000")
    path = write("unreadable.img", [{"zeros": 300}])
    os.chmod(path, 0)
    return path


# name, the path of a file that does not open (from tmp_path and write), the errno on POSIX.
OPEN_FAILURES = [
    ("missing", lambda tmp_path, write: os.path.join(tmp_path, "missing.img"), errno.ENOENT),
    ("missing, as bytes", lambda tmp_path, write: os.fsencode(os.path.join(tmp_path, "missing.img")), errno.ENOENT),
    ("missing, as a pathlib.Path", lambda tmp_path, write: tmp_path / "missing.img", errno.ENOENT),
    ("a folder", lambda tmp_path, write: str(tmp_path), errno.EISDIR),
    ("under a file", lambda tmp_path, write: os.path.join(write("plain.img", [{"zeros": 300}]), "inner.img"),
     errno.ENOTDIR),
    ("a name too long", lambda tmp_path, write: os.path.join(tmp_path, "x" * 300 + ".img"), errno.ENAMETOOLONG),
    ("unreadable", _unreadable, errno.EACCES),
]


@pytest.mark.parametrize("make_path, number", [case[1:] for case in OPEN_FAILURES],
                         ids=[case[0] for case in OPEN_FAILURES])
def test_the_open_failure_has_the_errno_strerror_and_filename_that_open_gives(tmp_path, write, make_path, number):
    path = make_path(tmp_path, write)
    with pytest.raises(OSError) as opened:
        open(path, "rb")
    # The load, and the plan that vexload.dask makes from the first file's header.
    for attempt in (vexload.load, vexload._vexload.plan):
        with pytest.raises(vexload.OpenFailedError) as raised:
            attempt(path)
        error = raised.value
        if sys.platform != "win32":
            assert error.errno == number
        assert (error.errno, error.strerror, error.filename) == (opened.value.errno, opened.value.strerror,
                                                                 opened.value.filename)
        assert error.code == 1 and error.args == (error.message,)
        assert str(error) == "vexload error #1: Unable to open file!" + MESSAGE_TAIL
        # The reason and the path, as open's error shows them, under the library's message.
        assert error.__notes__ == [str(opened.value)]
        if sys.version_info >= (3, 11):
            shown = "".join(traceback.format_exception(error))
            assert shown.endswith(f"{error.message}\n{opened.value}\n"), shown


def test_the_version_is_the_librarys_and_the_installed_distributions():
    number = re.fullmatch(r"\$Version: ([0-9.]+)\$ .*", vexload.VERSION).group(1)
    assert vexload.__version__ == number == metadata.version("vexload")


def test_an_array_larger_than_memory_is_error_5_also_when_its_size_wraps_in_64_bits(tmp_path, write):
    # 2^30 x 2^31 doubles are 2^64 bytes, 0 when wrapped. A pipe, whose size
    # is unknown, may let such a header past the library's bound on the file's
    # size; when it does, the host must refuse the array, not make a small one.
    source = write("wrapping.img", [
        {"bufferHeader": {"bufferFormat": -5, "packType": 2, "sizeX": 2**30, "sizeY": 2**16, "sizeZ": 2**15}},
        {"deflate": {"class": "double", "samples": [1.5] * 1000}}])
    with open(source, "rb") as file:
        content = file.read()
    outcomes = []
    for step in (vexload._vexload.plan, vexload.load):
        read_end, write_end = os.pipe()
        os.write(write_end, content)  # far less than a pipe holds
        os.close(write_end)
        try:
            outcomes.append(step(f"/proc/self/fd/{read_end}"))
        except vexload.Error as error:
            outcomes.append(error)
        finally:
            os.close(read_end)
    planned, loaded = outcomes
    expected = vexload.InvalidDataError if isinstance(planned, vexload.Error) else vexload.UnknownError
    assert type(loaded) is expected


def test_a_record_pickles_with_every_protocol_and_comes_back_equal(table):
    _, _, records = table
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        for (name, _, _), record in zip(FILES, records):
            copy = pickle.loads(pickle.dumps(record, protocol))
            case = f"{name}, protocol {protocol}"
            assert type(copy) is vexload.Record, case
            assert list(copy.keys()) == list(record.keys()), case
            for field, value in record.items():
                if field == "Data":
                    assert (copy.Data.dtype, copy.Data.shape) == (value.dtype, value.shape), case
                    assert copy.Data.flags.f_contiguous, case
                    assert copy.Data.tobytes(order="F") == value.tobytes(order="F"), case
                else:
                    assert type(copy[field]) is type(value) and copy[field] == value, f"{case}: {field}"


def test_every_error_pickles_with_every_protocol_keeping_its_class_code_message_and_errno(tmp_path, write):
    errors = []
    for name, segments, _, _, _ in ERROR_CASES:
        try:
            vexload.load(write(name, segments) if segments else os.path.join(tmp_path, name))
        except vexload.Error as error:
            errors.append(error)
    assert len(errors) == len(ERROR_CASES)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        for error in errors:
            copy = pickle.loads(pickle.dumps(error, protocol))
            assert type(copy) is type(error) and copy.code == error.code, protocol
            assert str(copy) == copy.message == str(error) and copy.args == error.args, protocol
            if isinstance(error, OSError):
                assert (copy.errno, copy.strerror, copy.filename) == (errno.ENOENT, error.strerror, error.filename)


def test_the_open_failure_is_caught_as_an_oserror(tmp_path):
    try:
        vexload.load(os.path.join(tmp_path, "missing.img"))
    except OSError as error:
        assert error.code == 1
    else:
        pytest.fail("no error")


def test_bytes_above_127_come_through_texts_and_the_path_unchanged(tmp_path, write):
    high = bytes(range(128, 256))
    path = os.path.join(os.fsencode(tmp_path), b"caf\xe9.img")
    write_file(path, [
        {"legacyHeader": {"imageType": 1, "columns": 1, "rows": 1, "version": 50,
                          "comment1": {"hex": high[:40].hex()}, "comment2": {"hex": high[40:80].hex()},
                          "axisX": {"unit": {"hex": "b5 6d"}, "label": {"hex": "e4 ff"}}}},
        {"raw": {"class": "uint16", "samples": [7]}}])
    record = vexload.load(path)
    assert record.Comment1.encode("latin-1") == high[:40]
    assert record.Comment2.encode("latin-1") == high[40:80]
    assert record.UnitX.encode("latin-1") == b"\xb5m"
    assert record.LabelX.encode("latin-1") == b"\xe4\xff"
    assert os.fsencode(record.Source) == path
    attributes = write("attributes.img", buffer_file(-2, 0, {"raw": {"class": "uint8", "samples": [1]}}, (1, 1),
                                                    False) + [{"attribute": {"type": "comment",
                                                                             "text": {"hex": high.hex()}}}])
    assert vexload.load(attributes).Comment1.encode("latin-1") == high


def test_data_is_the_readers_memory_and_images_a_view_of_it(write):
    # 3 samples a row, 2 rows an image, 2 planes (format 2) x 2 frames: 4 images.
    samples = list(range(24))
    record = vexload.load(write("planes.img", buffer_file(2, 0, {"raw": {"class": "single", "samples": samples}},
                                                          (3, 2, 1, 2), False)))
    data = record.Data
    assert type(data.base).__name__ == "PyCapsule" and not data.flags.owndata
    images = record.images
    assert images.shape == (4, 2, 3)
    assert images[1].tolist() == [[6, 7, 8], [9, 10, 11]]
    assert np.shares_memory(images, data)
    images[3, 1, 2] = -1
    assert data[2, 7] == -1
    images[0] = 5
    assert data[:, :2].tolist() == [[5, 5]] * 3
    empty = vexload.load(write("empty.img", [{"zeros": 256}]))
    assert empty.Ny == 0 and empty.images.size == 0 and empty.images.ndim == 3


def test_loads_on_two_threads_run_at_once(tmp_path):
    """Each thread loads from a pipe that the writer below fills. The writer
    holds back the rest of the first file until the second file's load has
    opened its pipe: that can only happen while the first load is running,
    when the loads leave the interpreter lock to each other."""
    sources = [write_file(os.path.join(tmp_path, f"source{i}.img"),
                          buffer_file(-4, 0, {"raw": {"class": "uint16", "samples": list(range(i, i + 500))}},
                                      (50, 10), False)) for i in range(2)]
    pipes = [os.path.join(tmp_path, f"pipe{i}") for i in range(2)]
    for pipe in pipes:
        os.mkfifo(pipe)
    writer = subprocess.Popen([sys.executable, "-c", PIPE_WRITER, *sources, *pipes], stderr=subprocess.PIPE)
    records = [None, None]

    def load(index):
        records[index] = vexload.load(pipes[index])

    threads = [threading.Thread(target=load, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    _, writer_errors = writer.communicate(timeout=60)
    assert writer.returncode == 0, ("the second load did not start while the first one was running"
                                    if writer.returncode == 3 else f"the pipe writer exited with {writer.returncode}: "
                                    f"{writer_errors.decode(errors='replace')}")
    for record, source in zip(records, sources):
        np.testing.assert_array_equal(record.Data, vexload.load(source).Data)


# Writes source 0 into pipe 0 up to its last 100 bytes, then all of source 1
# into pipe 1 once a reader has opened it, then the rest of source 0. Exits
# with 3 if pipe 1 had no reader for 20 s while pipe 0 was being read, after
# serving both pipes so that no load is left waiting.
PIPE_WRITER = r"""
import errno, os, sys, time
sources, pipes = sys.argv[1:3], sys.argv[3:5]
data = [open(path, "rb").read() for path in sources]

def open_when_read(pipe, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            return os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as error:
            if error.errno != errno.ENXIO:
                raise
            time.sleep(0.01)
    return None

def serve(fd, data):
    os.set_blocking(fd, True)
    while data:
        data = data[os.write(fd, data):]

first = open_when_read(pipes[0], 20)
if first is None:  # the second load holds the lock while its open waits
    serve(os.open(pipes[1], os.O_WRONLY), data[1])
    serve(os.open(pipes[0], os.O_WRONLY), data[0])
    sys.exit(3)
serve(first, data[0][:-100])
second = open_when_read(pipes[1], 20)
if second is None:
    serve(first, data[0][-100:])
    os.close(first)
    serve(os.open(pipes[1], os.O_WRONLY), data[1])
    sys.exit(3)
serve(second, data[1])
os.close(second)
serve(first, data[0][-100:])
os.close(first)
"""


def test_to_xarray_has_calibrated_axes_and_the_units_labels_and_value_scale(write):
    xarray = pytest.importorskip("xarray")
    record = vexload.load(write("calibrated.img", buffer_file(
        -4, 0, {"raw": {"class": "uint16", "samples": list(range(24))}}, (4, 3, 1, 2), False) + [
        {"attribute": {"type": "scaleX", "lines": ["0.5 -1", "mm", "position"]}},
        {"attribute": {"type": "scaleI", "lines": ["2 100", "mV", "signal"]}}]))
    array = record.to_xarray()
    assert isinstance(array, xarray.DataArray)
    assert array.dims == ("image", "y", "x") and array.shape == (2, 3, 4)
    assert array.x.values.tolist() == [-1.0, -0.5, 0.0, 0.5]
    assert (array.x.attrs["units"], array.x.attrs["long_name"]) == ("mm", "position")
    assert array.y.values.tolist() == [0.0, 1.0, 2.0]  # factor 0: no calibration
    assert array.image.values.tolist() == [0, 1]
    assert (array.attrs["units"], array.attrs["long_name"], array.attrs["value_scale"]) == ("mV", "signal", (2.0, 100.0))
    assert array.values[1, 2, 3] == record.images[1, 2, 3] == 23
    assert np.shares_memory(array.values, record.Data)


# Runs to_xarray on the file at argv[1], on Linux with the address space limited
# to 256 MiB beyond what the process has mapped, and prints the array's shape
# and the size of each coordinate.
XARRAY_UNDER_LIMIT = r"""
import json, resource, sys
import vexload, xarray
record = vexload.load(sys.argv[1])
try:
    with open("/proc/self/status") as status:
        mapped = next(int(line.split()[1]) << 10 for line in status if line.startswith("VmSize:"))
    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
    soft = mapped + (256 << 20)
    resource.setrlimit(resource.RLIMIT_AS, (soft if hard == resource.RLIM_INFINITY else min(soft, hard), hard))
except OSError:
    pass
array = record.to_xarray()
print(json.dumps({"shape": array.shape, "coords": {name: int(c.size) for name, c in array.coords.items()},
                  "x": array.x.attrs, "data": record.Data.shape}))
"""

# Headers of 256 bytes whose Data is empty, though one of its sides or Nx or Ny is 2^31 - 1.
EMPTY_CLAIMS = [
    ("no slice of 2^31-1 x 1000", {"sizeX": 2**31 - 1, "sizeY": 1000, "sizeZ": 0}, (2**31 - 1, 0)),
    ("no row of 2^31-1", {"sizeX": 2**31 - 1, "sizeY": 0}, (2**31 - 1, 0)),
    ("2^31-1 rows of no sample", {"sizeX": 0, "sizeY": 2**31 - 1}, (0, 2**31 - 1)),
    ("no slice of 2^31-1 x 2^31-1", {"sizeX": 2**31 - 1, "sizeY": 2**31 - 1, "sizeZ": 0}, (2**31 - 1, 0)),
]


@pytest.mark.parametrize("header, data_shape", [case[1:] for case in EMPTY_CLAIMS], ids=[c[0] for c in EMPTY_CLAIMS])
def test_to_xarray_builds_no_axis_for_images_that_are_not_there(write, header, data_shape):
    pytest.importorskip("xarray")
    path = write("empty.img", [{"bufferHeader": dict(bufferFormat=-4, **header)}])
    assert os.path.getsize(path) == 256
    result = subprocess.run([sys.executable, "-c", XARRAY_UNDER_LIMIT, path], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    array = json.loads(result.stdout)
    assert tuple(array["data"]) == data_shape
    assert array["shape"] == [0, 0, 0]
    assert array["coords"] == {"image": 0, "y": 0, "x": 0}
    assert set(array["x"]) == {"units", "long_name"}


def _scaled_file(factor, offset):
    axis = {"factor": factor, "offset": offset, "label": "position", "unit": "mm"}
    return [{"legacyHeader": {"imageType": 1, "columns": 3, "rows": 2, "version": 50, "axisX": axis, "axisY": axis}},
            {"raw": {"class": "uint16", "samples": list(range(6))}}]


# (factor, offset) of the x and y axes in a legacy header, and the coordinates to_xarray gives for 3 columns.
# A factor or offset that is NaN or infinite is no calibration, as a factor of 0 is: the index.
SCALES = [
    ("calibrated", (0.5, -1), [-1.0, -0.5, 0.0]),
    ("factor 0", (0, 7), [0.0, 1.0, 2.0]),
    ("factor NaN", ("NaN", 1), [0.0, 1.0, 2.0]),
    ("factor Inf", ("Inf", 0), [0.0, 1.0, 2.0]),
    ("factor -Inf", ("-Inf", 2), [0.0, 1.0, 2.0]),
    ("offset NaN", (2, "NaN"), [0.0, 1.0, 2.0]),
    ("offset -Inf", (2, "-Inf"), [0.0, 1.0, 2.0]),
    ("factor and offset Inf", ("Inf", "Inf"), [0.0, 1.0, 2.0]),
]


@pytest.mark.parametrize("scale, coordinates", [case[1:] for case in SCALES], ids=[case[0] for case in SCALES])
def test_a_scale_that_is_no_calibration_gives_the_index_as_coordinates(write, scale, coordinates):
    pytest.importorskip("xarray")
    record = vexload.load(write("scaled.img", _scaled_file(*scale)))
    as_given = [float(value) for value in scale]
    assert np.array_equal(record.ScaleX, as_given, equal_nan=True)  # the field keeps what the file says
    array = record.to_xarray()
    assert array.x.values.tolist() == coordinates
    assert array.y.values.tolist() == coordinates[:2]
    assert all(math.isfinite(value) for value in array.x.values)


def test_help_of_load_and_of_the_record_lists_every_field():
    for text in (vexload.load.__doc__, vexload.Record.__doc__):
        assert all(name in text for name in ("Tarvo", "Source", "Data", "PackType", "IType", "Grid", "Nx", "Ny", "Nz",
                                             "Nf", "ScaleX", "ScaleI", "UnitX", "UnitI", "LabelX", "LabelI",
                                             "Comment1", "Comment2", "Date", "Time", "Attributes", "DLLVersion"))
