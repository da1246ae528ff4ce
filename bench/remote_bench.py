#!/usr/bin/env python3
"""Files over HTTP on loopback (a server on 127.0.0.1 that honours Range,
tests/python/range_server.py), side by side in one run (a Release build):

- image k of a 1 GiB raw file (128 images of 2048 x 2048 uint16, 8 MiB each)
  through vexload.open(url).images[k] against a ranged fsspec cat_file of the
  same bytes over the same server, and against File.images[k] of the local
  file (warm); interleaved, medians;
- the bytes and requests that the server sends for each operation (the open,
  image k, all images) of a raw, packed12, packed8, byte-delta and deflate
  file of 2048 x 2048 x 8 images with the seed attribute block, against the
  header, the attribute block and the image's own bytes.

    bench/remote_bench.py [BUILD_DIR] [--repetitions N] [--folder FOLDER]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

COLUMNS = ROWS = 2048
IMAGES = 128
IMAGE_BYTES = COLUMNS * ROWS * 2
HERE = os.path.dirname(os.path.abspath(__file__))


def arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--folder", help="where the files go (default: a temporary folder in the build)")
    return parser.parse_args()


def write_large_raw(build, path):
    """A buffer file of IMAGES raw images: the header from the tests' writer, then sensor-like images."""
    import numpy

    description = path + ".json"
    with open(description, "w") as file:
        json.dump({"segments": [{"bufferHeader": {"bufferFormat": -4, "packType": 0, "sizeX": COLUMNS,
                                                  "sizeY": ROWS, "sizeF": IMAGES}}]}, file)
    subprocess.run([os.path.join(build, "bin", "vexwrite"), description, path], check=True)
    os.remove(description)
    y, x = numpy.mgrid[0:ROWS, 0:COLUMNS]
    base = (1000 + 3 * x + 2 * y).astype(numpy.uint16)
    noise = numpy.random.default_rng(7).integers(0, 64, size=(ROWS, COLUMNS), dtype=numpy.uint16)
    with open(path, "ab") as file:
        for k in range(IMAGES):
            file.write((base + numpy.roll(noise, k, axis=1) + k).tobytes())


def image_k_timing(path, repetitions):
    import fsspec
    import numpy
    import vexload
    from range_server import RangeServer

    print(f"| image k of the 1 GiB raw file ({IMAGE_BYTES >> 20} MiB) | vexload.open(url).images[k], ms | "
          "ranged cat_file of its bytes, ms | vexload / cat_file | File.images[k] local (warm), ms | goal <= 1.5 |")
    print("|---|---|---|---|---|---|")
    with RangeServer(os.path.dirname(path), lifetime=3600) as server, vexload.open(path) as local:
        url = server.url(os.path.basename(path))
        http = fsspec.filesystem("http")
        with vexload.open(url) as remote:
            for k in (1, IMAGES // 2 + 5, IMAGES - 2):
                # Once each way before the timing: the pages of the file and the connections are warm.
                assert remote.images[k].tobytes() == local.images[k].tobytes()
                http.cat_file(url, 256 + k * IMAGE_BYTES, 256 + (k + 1) * IMAGE_BYTES)
                times = {"vexload": [], "cat_file": [], "local": []}
                for _ in range(max(repetitions, 5) * 3):
                    for way in times:
                        start = time.perf_counter()
                        if way == "vexload":
                            remote.images[k]
                        elif way == "cat_file":
                            numpy.frombuffer(http.cat_file(url, 256 + k * IMAGE_BYTES, 256 + (k + 1) * IMAGE_BYTES),
                                             numpy.uint16)
                        else:
                            local.images[k]
                        times[way].append(time.perf_counter() - start)
                ours, fetch, on_disk = (statistics.median(times[way]) * 1000 for way in ("vexload", "cat_file", "local"))
                print(f"| k = {k} | {ours:.1f} | {fetch:.1f} | {ours / fetch:.2f} | {on_disk:.1f} | "
                      f"{'met' if ours <= 1.5 * fetch else 'not met'} |")


def requests_table(build, folder):
    import vexload
    from range_server import RangeServer

    subprocess.run([os.path.join(build, "bench", "vexload_make_bench_files"), "--attributes", folder, "2048", "2048",
                    "8", "raw", "packed12", "packed8", "byte_delta", "deflate"], check=True, stdout=subprocess.DEVNULL)
    print()
    print("| file (2048 x 2048 x 8, seed attributes) | size, KiB | attribute block, KiB | open: requests | "
          "open: KiB | goal: <= 3, <= 64 KiB + header + attributes | image 5: requests | image 5: KiB | its bytes, KiB | "
          "all 8 images: requests | all: KiB |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name in ("raw_uint16", "packed12", "packed8", "byte_delta", "deflate"):
        path = os.path.join(folder, name + ".img")
        size = os.path.getsize(path)
        with vexload.open(path) as local:
            packing, first, column_bytes, start, end = local._handle.data_block()
            attributes = size - end
            image_bytes = column_bytes * local.Ny if column_bytes else None
            expected = local.images[5].tobytes()
            everything = local.read().tobytes()
        with RangeServer(folder, lifetime=600) as server:
            url = server.url(name + ".img")
            with vexload.open(url) as remote:
                opening = (server.requests, server.sent)
                assert remote.images[5].tobytes() == expected
                image = (server.requests - opening[0], server.sent - opening[1])
            before = (server.requests, server.sent)
            with vexload.open(url) as remote:
                assert remote.read().tobytes() == everything
            whole = (server.requests - before[0], server.sent - before[1])
        met = opening[0] <= 3 and opening[1] <= 256 + attributes + (64 << 10)
        goal = ("met" if met else "not met") if packing != "byte-delta" else "(reads its code once)"
        own = f"{image_bytes / 1024:.0f}" if image_bytes else "(coded)"
        print(f"| {packing} | {size / 1024:.0f} | {attributes / 1024:.1f} | {opening[0]} | {opening[1] / 1024:.1f} | "
              f"{goal} | {image[0]} | {image[1] / 1024:.1f} | {own} | {whole[0]} | "
              f"{whole[1] / 1024:.0f} |")


def main():
    options = arguments()
    build = os.path.abspath(options.build)
    sys.path.insert(0, os.path.join(build, "python"))
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
    folder = options.folder or tempfile.mkdtemp(prefix="remote-bench-", dir=build)
    try:
        path = os.path.join(folder, "large_raw.img")
        if not os.path.exists(path):
            write_large_raw(build, path)
        image_k_timing(path, options.repetitions)
        requests_table(build, folder)
    finally:
        if not options.folder:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
