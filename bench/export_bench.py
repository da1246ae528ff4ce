#!/usr/bin/env python3
"""Other formats and the chunk index, side by side in one run (a Release build):

- a raw file of 4 GiB (512 images of 2048 x 2048 uint16, 8 MiB each, every
  byte on the disk) converted to OME-Zarr (vexload.to_ome_zarr, chunks of one
  image, no compression) against copying its bytes into the same zarr store
  with NumPy (os.preadv of each image into numpy.empty, written to an array of
  the same shape and chunks, no compression); each in a process of its own,
  with the file in the page cache (warm) and dropped from it (cold, as a file
  not read lately), interleaved, medians; the peak resident size of each
  above the process's size before the conversion, against one chunk + 64 MB;
- image k of that file through its chunk index over loopback HTTP (zarr on
  fsspec's reference file system, a server on 127.0.0.1 that honours Range)
  against a plain ranged fetch of the same bytes over the same server
  (fsspec's cat_file) and against vexload.open(path).images[k] on the local
  file. (vexload.open of a URL does not exist yet; when it does, it is the
  comparison the goal names.)

The file is written into a temporary folder beside the build (4 GiB, and 4 GiB
for each store while it is measured).

    bench/export_bench.py [BUILD_DIR] [--repetitions N] [--folder FOLDER]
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
IMAGES = 512
IMAGE_BYTES = COLUMNS * ROWS * 2
HERE = os.path.dirname(os.path.abspath(__file__))


def arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--folder", help="where the files go (default: a temporary folder in the build)")
    return parser.parse_args()


def write_file(build, path):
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
    os.sync()


def evict(path):
    """Drops the file's pages from the page cache, as for a file not read lately."""
    descriptor = os.open(path, os.O_RDONLY)
    os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(descriptor)


CONVERT_SCRIPT = r"""
import os, sys, time
sys.path.insert(0, sys.argv[1])
import numpy, zarr, vexload, vexload.ome
path, store, way, images, rows, columns = sys.argv[2], sys.argv[3], sys.argv[4], *map(int, sys.argv[5:8])

def status(name):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) * 1024 for line in lines if line.startswith(name + ":"))

with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # the peak resident size starts again from now
before = status("VmRSS")
start = time.perf_counter()
if way == "vexload":
    vexload.to_ome_zarr(path, store, compressor=None)
else:
    array = zarr.open_group(store, mode="w-").create_dataset(
        "0", shape=(images, rows, columns), chunks=(1, rows, columns), dtype="<u2", compressor=None,
        dimension_separator="/")
    descriptor = os.open(path, os.O_RDONLY)
    for k in range(images):
        image = numpy.empty((rows, columns), numpy.uint16)
        os.preadv(descriptor, [image], 256 + k * rows * columns * 2)
        array[k] = image
    os.close(descriptor)
print(time.perf_counter() - start, status("VmHWM") - before)
"""


def convert(build, path, store, way):
    result = subprocess.run([sys.executable, "-c", CONVERT_SCRIPT, os.path.join(build, "python"), path, store, way,
                             str(IMAGES), str(ROWS), str(COLUMNS)], check=True, capture_output=True, text=True)
    seconds, peak = result.stdout.split()
    shutil.rmtree(store)
    return float(seconds), int(peak)


def conversion(build, path, work, repetitions):
    print(f"| 4 GiB raw file to OME-Zarr ({IMAGE_BYTES >> 20} MiB chunks, no compression) | cache | "
          "to_ome_zarr, s | NumPy copy into zarr, s | ratio | goal <= 1.5 | peak above start: to_ome_zarr | "
          "NumPy copy | goal <= chunk + 64 MB |")
    print("|---|---|---|---|---|---|---|---|---|")
    for cache in ("warm", "cold"):
        times = {"vexload": [], "numpy": []}
        peaks = {"vexload": [], "numpy": []}
        for _ in range(repetitions):
            for way in ("vexload", "numpy"):
                if cache == "cold":
                    evict(path)
                else:
                    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
                seconds, peak = convert(build, path, os.path.join(work, f"store-{way}.zarr"), way)
                times[way].append(seconds)
                peaks[way].append(peak)
        ours, theirs = statistics.median(times["vexload"]), statistics.median(times["numpy"])
        peak_ours, peak_theirs = max(peaks["vexload"]), max(peaks["numpy"])
        ratio = ours / theirs
        met = peak_ours <= IMAGE_BYTES + 64e6
        print(f"| | {cache} | {ours:.2f} | {theirs:.2f} | {ratio:.2f} | {'met' if ratio <= 1.5 else 'not met'} "
              f"| {peak_ours / 1e6:.1f} MB | {peak_theirs / 1e6:.1f} MB | {'met' if met else 'not met'} |")


def over_http(build, path, repetitions):
    sys.path.insert(0, os.path.join(build, "python"))
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
    import fsspec
    import numpy
    import vexload
    import zarr
    from range_server import RangeServer

    print()
    print(f"| image k of the 4 GiB raw file ({IMAGE_BYTES >> 20} MiB) | through the index over HTTP, ms | "
          "ranged fetch of its bytes (cat_file), ms | index / fetch | File.images[k] local (warm), ms | "
          "index / local | goal <= 1.5 (of vexload.open(url)) |")
    print("|---|---|---|---|---|---|---|")
    with RangeServer(os.path.dirname(path), lifetime=3600) as server, vexload.open(path) as local:
        url = server.url(os.path.basename(path))
        index = vexload.references(path, url)
        images = zarr.open_group(fsspec.get_mapper("reference://", fo=index), mode="r")["images"]
        http = fsspec.filesystem("http")
        for k in (1, IMAGES // 2 + 5, IMAGES - 2):
            assert images[k].tobytes() == local.images[k].tobytes()
            times = {"index": [], "fetch": [], "local": []}
            for _ in range(max(repetitions, 5) * 3):
                for way in times:
                    start = time.perf_counter()
                    if way == "index":
                        images[k]
                    elif way == "fetch":
                        numpy.frombuffer(http.cat_file(url, 256 + k * IMAGE_BYTES, 256 + (k + 1) * IMAGE_BYTES),
                                         numpy.uint16)
                    else:
                        local.images[k]
                    times[way].append(time.perf_counter() - start)
            ours, fetch, on_disk = (statistics.median(times[way]) * 1000 for way in ("index", "fetch", "local"))
            print(f"| k = {k} | {ours:.1f} | {fetch:.1f} | {ours / fetch:.2f} | {on_disk:.1f} | "
                  f"{ours / on_disk:.1f} | {'met' if ours <= 1.5 * fetch else 'not met'} against the fetch |")


def main():
    options = arguments()
    build = os.path.abspath(options.build)
    work = tempfile.mkdtemp(prefix="export-bench-", dir=options.folder or build)
    try:
        path = os.path.join(work, "raw_4gib.img")
        write_file(build, path)
        conversion(build, path, work, options.repetitions)
        over_http(build, path, options.repetitions)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
