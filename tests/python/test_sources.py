"""Files that are not local paths: an fsspec URL (memory://, http:// from a
loopback server) and binary file objects (io.BytesIO, an open file). Every
seed file and damaged copy loads and opens through each exactly as its local
path does; the open and each image ask for few, exact ranges; every server
fault and a file changed between requests raises an error naming the URL,
never other bytes; Ctrl-C stops a read that waits for a server."""
import importlib.util
import io
import os
import pickle
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import vexload
from conftest import VEXWRITE, run_helper, write_file
from range_server import RangeServer

SEED_WRITER = os.environ.get("VEXLOAD_SEED_WRITER")
HAVE_FSSPEC = importlib.util.find_spec("fsspec") is not None
HAVE_AIOHTTP = importlib.util.find_spec("aiohttp") is not None
needs_fsspec = pytest.mark.skipif(not HAVE_FSSPEC, reason="fsspec is not installed (Debian: python3-fsspec)")
needs_http = pytest.mark.skipif(not (HAVE_FSSPEC and HAVE_AIOHTTP),
                                reason="fsspec's HTTP file system needs aiohttp (Debian: python3-fsspec, "
                                       "python3-aiohttp)")

# 7 samples a row, 3 rows an image, 2 slices, 3 frames: 6 images, every packing.
SIZES = {"sizeX": 7, "sizeY": 3, "sizeZ": 2, "sizeF": 3}
COUNT = 7 * 3 * 2 * 3
WIDE = [(i * 7919 + 3) % 65536 for i in range(COUNT)]
TWELVE = [(i * 389 + 17) % 4096 for i in range(COUNT)]
PACKINGS = [
    ("raw", 0, -4, {"raw": {"class": "uint16", "samples": WIDE}}),
    ("byte-delta", 1, -4, {"byteDelta": {"samples": WIDE}}),
    ("deflate", 2, -5, {"deflate": {"class": "double", "samples": [s / 8 for s in WIDE]}}),
    ("packed12", 3, -4, {"packed12": {"samples": TWELVE, "rows": 7}}),
    ("packed8", 14, -2, {"packed8": {"samples": [s % 256 for s in TWELVE], "rows": 7}}),
]
TRAILER = [{"attribute": {"type": "comment", "text": "run 7"}}, {"attribute": {"type": "date", "text": "2.1.2027"}}]


def outcome(call):
    """What a load or open gives, as comparable values: the fields but Source
    and the bytes of every image (or the class of each image's error), or
    the class of the error."""
    try:
        return call()
    except vexload.Error as error:
        return type(error).__name__


def loaded(source):
    record = vexload.load(source)
    return ([value for key, value in record.items() if key not in ("Data", "Source")], record.Data.dtype,
            record.Data.shape, record.Data.tobytes())


def opened(source):
    with vexload.open(source) as file:
        images = []
        for k in range(min(len(file.images), 12)):
            images.append(outcome(lambda: file.images[k].tobytes()))
        return [value for key, value in file.items() if key != "Source"], images, outcome(lambda: file.read().tobytes())


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """Every seed file, every packing's file of six images, and damaged copies of them:
    cut at many lengths, with a byte flipped in the header and in the data."""
    if not VEXWRITE or not SEED_WRITER:
        pytest.skip("VEXWRITE or VEXLOAD_SEED_WRITER is not set")
    where = str(tmp_path_factory.mktemp("sources"))
    run_helper([SEED_WRITER, where])
    for name, pack_type, format_, data in PACKINGS:
        path = write_file(os.path.join(where, f"{name}.img"),
                          [{"bufferHeader": dict(SIZES, bufferFormat=format_, packType=pack_type)}, data] + TRAILER)
        with open(path, "rb") as file:
            whole = file.read()
        for cut in (0, 100, 256, 300, len(whole) // 2, len(whole) * 7 // 12, len(whole) - 20, len(whole) - 1):
            with open(os.path.join(where, f"{name}-cut{cut}.img"), "wb") as file:
                file.write(whole[:cut])
        for flip in (40, 120, 300, len(whole) // 2, len(whole) - 10):
            damaged = bytearray(whole)
            damaged[flip] ^= 0x5A
            with open(os.path.join(where, f"{name}-flip{flip}.img"), "wb") as file:
                file.write(bytes(damaged))
    return where


def names(folder):
    return sorted(os.listdir(folder))


def test_every_file_through_a_file_object_is_the_local_open(folder):
    compared = 0
    for name in names(folder):
        path = os.path.join(folder, name)
        with open(path, "rb") as file:
            contents = file.read()
        expected_load, expected_open = outcome(lambda: loaded(path)), outcome(lambda: opened(path))
        with open(path, "rb") as file:
            ways = [io.BytesIO(contents), file]
            for way in ways:
                assert outcome(lambda: loaded(way)) == expected_load, (name, type(way))
                assert outcome(lambda: opened(way)) == expected_open, (name, type(way))
        compared += not isinstance(expected_load, str)
    assert compared > 20


@needs_fsspec
def test_every_file_through_memory_urls_is_the_local_open(folder):
    import fsspec

    memory = fsspec.filesystem("memory")
    for name in names(folder):
        path = os.path.join(folder, name)
        with open(path, "rb") as file:
            memory.pipe(f"/sources/{name}", file.read())
        url = f"memory://sources/{name}"
        assert outcome(lambda: loaded(url)) == outcome(lambda: loaded(path)), name
        assert outcome(lambda: opened(url)) == outcome(lambda: opened(path)), name
        if not isinstance(outcome(lambda: loaded(path)), str):
            assert vexload.load(url).Source == url
            with vexload.open(url) as file:
                assert file.Source == url


@needs_http
def test_every_file_through_http_is_the_local_open(folder):
    with RangeServer(folder) as server:
        for name in names(folder):
            path, url = os.path.join(folder, name), server.url(name)
            assert outcome(lambda: loaded(url)) == outcome(lambda: loaded(path)), name
            assert outcome(lambda: opened(url)) == outcome(lambda: opened(path)), name


def large_file(folder, name, pack_type, format_, data_segment, images, comment):
    header = {"sizeX": 512, "sizeY": 256, "sizeF": images, "bufferFormat": format_, "packType": pack_type}
    return write_file(os.path.join(folder, name),
                      [{"bufferHeader": header}, data_segment, {"attribute": {"type": "comment", "text": comment}}])


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """Files of 12 images of 512 x 256 samples and a comment of 100 000 bytes, longer than one read-ahead."""
    if not VEXWRITE:
        pytest.skip("VEXWRITE is not set")
    where = str(tmp_path_factory.mktemp("large"))
    samples = [(i * 2654435761 >> 7) % 4096 for i in range(512 * 256 * 12)]
    comment = "c" * 100000
    files = {
        "raw": (large_file(where, "raw.img", 0, -4, {"raw": {"class": "uint16", "samples": samples}}, 12, comment),
                512 * 256 * 2),
        "packed12": (large_file(where, "packed12.img", 3, -4, {"packed12": {"samples": samples, "rows": 512}}, 12,
                                comment), 512 * 256 * 3 // 2),
        "packed8": (large_file(where, "packed8.img", 14, -2,
                               {"packed8": {"samples": [s % 256 for s in samples], "rows": 512}}, 12, comment),
                    512 * 256),
        "deflate": (large_file(where, "deflate.img", 2, -4, {"deflate": {"class": "uint16", "samples": samples}},
                               12, comment), None),
    }
    return where, files


@needs_http
@pytest.mark.parametrize("packing", ["raw", "packed12", "packed8", "deflate"])
def test_the_open_and_each_image_fetch_few_exact_ranges(large, packing):
    where, files = large
    path, image_bytes = files[packing]
    attribute_bytes = 100000 + 64  # the comment and its record's head, at most
    with RangeServer(where) as server:
        with vexload.open(server.url(os.path.basename(path))) as file:
            assert server.requests <= 3, server.ranges
            assert server.sent <= 256 + attribute_bytes + (64 << 10)
            assert file.Comment1 == "c" * 100000
            with vexload.open(path) as local:
                for k in (0, 7, 11):
                    before = (server.requests, server.sent)
                    assert file.images[k].tobytes() == local.images[k].tobytes()
                    if image_bytes is not None:
                        # One request of the image's bytes alone.
                        assert (server.requests - before[0], server.sent - before[1]) == (1, image_bytes), k
                        assert server.ranges[-1] == (256 + k * image_bytes, 256 + (k + 1) * image_bytes - 1)


# Each fault of a server, on the open's first request or on the read of an
# image after the open: the error raised. Never data.
FAULTS = [
    ("ignore", vexload.OpenFailedError, vexload.InvalidDataError),
    ("short", vexload.OpenFailedError, vexload.InvalidDataError),
    ("other range", vexload.OpenFailedError, vexload.InvalidDataError),
    ("truncated", vexload.OpenFailedError, vexload.InvalidDataError),
    ("error", vexload.OpenFailedError, vexload.InvalidDataError),
    ("reset", vexload.OpenFailedError, vexload.InvalidDataError),
]


@needs_http
@pytest.mark.parametrize("mode, at_open, at_read", FAULTS, ids=[fault[0] for fault in FAULTS])
def test_every_server_fault_raises_an_error_naming_the_url_never_other_bytes(large, mode, at_open, at_read):
    where, files = large
    name = os.path.basename(files["raw"][0])

    def notes(error):
        return "\n".join(getattr(error, "__notes__", []))

    for call in (vexload.open, vexload.load):
        with RangeServer(where, mode, fail_on=1) as server:
            url = server.url(name)
            with pytest.raises(at_open) as raised:
                call(url)
            assert url in notes(raised.value) and raised.value.__cause__ is not None
    with RangeServer(where) as honest:
        with vexload.open(honest.url(name)) as file:
            opening = honest.requests
    # The read of image 5 is the request after the open's.
    with RangeServer(where, mode, fail_on=opening + 1) as server:
        url = server.url(name)
        with vexload.open(url) as file:
            with pytest.raises(at_read) as raised:
                file.images[5]
            assert url in notes(raised.value), notes(raised.value)
            # The server answers the next request well: the same read gives the image.
            with vexload.open(files["raw"][0]) as local:
                assert file.images[5].tobytes() == local.images[5].tobytes()


@needs_http
@pytest.mark.parametrize("change", ["same size", "longer"])
def test_a_file_changed_between_requests_raises_file_changed_error(tmp_path, large, change):
    where, files = large
    path = os.path.join(tmp_path, "changing.img")
    with open(files["raw"][0], "rb") as file:
        contents = file.read()
    with open(path, "wb") as file:
        file.write(contents)
    with RangeServer(str(tmp_path)) as server:
        url = server.url("changing.img")
        with vexload.open(url) as file:
            image = file.images[3]
            with open(path, "r+b") as target:
                if change == "longer":
                    target.seek(0, io.SEEK_END)
                    target.write(b"\0")
                else:
                    target.seek(256 + 3 * image.nbytes)
                    target.write(bytes(8))
            os.utime(path, ns=(time.time_ns(), time.time_ns() + 10 ** 9))
            with pytest.raises(vexload.FileChangedError, match=url):
                file.images[3]
        # A pickled file carries the URL, and refuses the file it now finds.
        with open(path, "wb") as target:
            target.write(contents)
        with vexload.open(url) as file:
            pickled = pickle.dumps(file)
        with open(path, "ab") as target:
            target.write(b"\0")
        with pytest.raises(vexload.FileChangedError):
            pickle.loads(pickled)


@needs_http
def test_a_pickled_file_and_dask_chunks_read_their_own_ranges_of_the_url(large):
    import vexload.dask

    where, files = large
    path = files["packed12"][0]
    with RangeServer(where) as server:
        url = server.url(os.path.basename(path))
        options = {"headers": {"X-Vexload-Test": "1"}}
        with vexload.open(url, storage_options=options) as file, vexload.open(path) as local:
            again = pickle.loads(pickle.dumps(file))
            assert again._source.path.storage_options == options and again.Source == url
            assert again.images[4].tobytes() == local.images[4].tobytes()
            before = server.requests
            lazy = vexload.dask.from_file(file, images_per_chunk=5)
            assert server.requests - before <= 0  # no chunk read until computed
            assert lazy[6:8].compute().tobytes() == local.images[6:8].tobytes()
            stack = vexload.dask.from_files([url, url], storage_options=options)
            assert stack[1].compute().tobytes() == vexload.load(path).Data.tobytes()


@needs_http
def test_ctrl_c_stops_a_read_that_waits_for_the_server(large):
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signals reach the main thread only")
    where, files = large
    with RangeServer(where, "stall", lifetime=30) as server:
        timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
        started = time.monotonic()
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                vexload.open(server.url(os.path.basename(files["raw"][0])))
        finally:
            timer.cancel()
        assert time.monotonic() - started < 10
        assert server.requests >= 1


def test_a_file_object_that_misbehaves_is_never_data(large):
    where, files = large
    with open(files["raw"][0], "rb") as file:
        contents = file.read()

    class Giving(io.BytesIO):
        """Gives more bytes than asked for once the open is done."""
        armed = False

        def read(self, count=-1):
            got = super().read(count)
            return got + b"x" if self.armed else got

    source = Giving(contents)
    with vexload.open(source) as file:
        source.armed = True
        with pytest.raises(vexload.InvalidDataError) as raised:
            file.images[2]
        assert "gave" in "\n".join(raised.value.__notes__)
    with pytest.raises(vexload.InvalidHeaderError):
        vexload.load(io.BytesIO(b""))  # nothing to read, as an empty file


def test_a_url_that_does_not_exist_raises_open_failed_error_naming_it():
    if not HAVE_FSSPEC:
        pytest.skip("fsspec is not installed (Debian: python3-fsspec)")
    url = "memory://no/such/file.img"
    with pytest.raises(vexload.OpenFailedError) as raised:
        vexload.open(url)
    assert raised.value.filename == url and url in "\n".join(raised.value.__notes__)
    with pytest.raises(TypeError):
        vexload.open(io.BytesIO(b""), storage_options={"anon": True})


def test_a_plain_path_does_not_import_fsspec(large):
    where, files = large
    code = ("import sys, vexload; vexload.load(sys.argv[1]); vexload.open(sys.argv[1]).close(); "
            "assert 'fsspec' not in sys.modules, 'fsspec imported'")
    result = subprocess.run([sys.executable, "-c", code, files["raw"][0]], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
