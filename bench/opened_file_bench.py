#!/usr/bin/env python3
"""Files of any size in Python, side by side in one run (a Release build):

- a catalogue of 10,000 paths (200 files of 1 MiB of uint16 samples in each of
  raw, packed 12-bit and deflate, and of 8 MiB in raw and packed 12-bit, each
  with 50 links, so the page cache holds them all): vexload.open and its fields against vexload.load, files/s, with
  the files in the page cache (warm) and each file dropped from it before it
  is read (cold, as files not read lately);
- the open against its floor: 10,000 such paths of raw and packed 12-bit files
  of 1 MiB with the seed attribute block, warm, in microseconds a file:
  vexload.open and close, and the same reading its 30 fields, beside the bare
  calls an open needs (os.open, os.fstat, os.pread of the header and of the
  attribute block at its offset, os.close), each pass in turn, medians; and
  the same calls from C++ (vexload_opened_file_bench Catalogue/<packing>/floor)
  in the same run;
- image k of a raw file of 32 GiB (1024 images of 4096 x 4096 uint16, sparse
  but for the images read): File.images[k] against os.preadv of its bytes into
  fresh numpy memory, interleaved, medians; and the peak resident size of
  each in a process of its own, against the image's size plus 64 MB;
- the same image in GNU Octave: vexread (oct-file and MEX file) against fseek
  and fread (bench/octave_image_bench.m);
- the sum over all images of that file through vexload.dask.from_file on a
  LocalCluster of 4 worker processes with 2 GB each, against a sequential loop
  of preadv into one buffer and numpy's sum.

Files are written by vexload_make_bench_files into a temporary folder.

    bench/opened_file_bench.py [BUILD_DIR] [--repetitions N] [--skip-dask] [--open-floor-only]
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

IMAGE_ROWS = IMAGE_COLUMNS = 4096
IMAGES = 1024
IMAGE_BYTES = IMAGE_ROWS * IMAGE_COLUMNS * 2
IMAGES_READ = (1, IMAGES // 2 + 5, IMAGES - 2)


def arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--repetitions", type=int, default=41)
    parser.add_argument("--skip-dask", action="store_true")
    parser.add_argument("--open-floor-only", action="store_true", help="only the open against its floor")
    return parser.parse_args()


def make_files(build, folder, shape, names, attributes=False):
    subprocess.run([os.path.join(build, "bench", "vexload_make_bench_files"), *(["--attributes"] if attributes else []),
                    folder, *map(str, shape), *names], check=True, stdout=subprocess.DEVNULL)


def linked_catalogue(folder, original):
    """200 copies of the file, each with 50 links: 10,000 paths."""
    paths = []
    for copy in range(200):
        distinct = os.path.join(folder, f"file{copy}.img")
        shutil.copyfile(original, distinct)
        for link in range(50):
            paths.append(os.path.join(folder, f"file{copy}-{link}.img"))
            os.link(distinct, paths[-1])
    return paths


def evict(path):
    """Drops the file's pages from the page cache, as for a file not read lately."""
    descriptor = os.open(path, os.O_RDONLY)
    os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(descriptor)


def rate_of(paths, read, cold):
    """Files per second: each read timed alone, after its file left the page cache when cold."""
    spent = 0.0
    for path in paths:
        if cold:
            evict(path)
        start = time.perf_counter()
        read(path)
        spent += time.perf_counter() - start
    return len(paths) / spent


def catalogue(build, work, vexload):
    def open_fields(path):
        with vexload.open(path) as opened:
            return opened.Nx

    print("| catalogue of 10,000 paths | samples a file | cache | open, files/s | load, files/s | open / load "
          "| goal |")
    print("|---|---|---|---|---|---|---|")
    for name, file_name, rows in (("raw", "raw_uint16.img", 1024), ("packed12", "packed12.img", 1024),
                                  ("deflate", "deflate.img", 1024), ("raw", "raw_uint16.img", 8192),
                                  ("packed12", "packed12.img", 8192)):
        folder = os.path.join(work, f"catalogue-{name}-{rows}")
        make_files(build, folder, (512, rows, 1), [name])
        paths = linked_catalogue(folder, os.path.join(folder, file_name))
        for cache in ("warm", "cold"):
            # Slow loads (deflate, files from the disk) take a fifth of the paths for their rate.
            loaded = paths if name != "deflate" and cache == "warm" else paths[:2000]
            opened_rate = rate_of(paths, open_fields, cache == "cold")
            loaded_rate = rate_of(loaded, lambda path: vexload.load(path).Nx, cache == "cold")
            ratio = opened_rate / loaded_rate
            print(f"| {name} | {rows // 1024} MiB | {cache} | {opened_rate:,.0f} | {loaded_rate:,.0f} | {ratio:.0f}x "
                  f"| >= 20x {'met' if ratio >= 20 else 'not met'} |")
        shutil.rmtree(folder)


def open_floor(build, work, vexload, rounds=7):
    def floor(path, start, count):
        descriptor = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
        os.fstat(descriptor)
        os.pread(descriptor, 256, 0)
        os.pread(descriptor, count, start)
        os.close(descriptor)

    def open_close(path, start, count):
        vexload.open(path).close()

    def open_fields(path, start, count):
        opened = vexload.open(path)
        opened.values()
        opened.close()

    def cpp_floor(name):
        # The same calls from C++ (vexload_opened_file_bench Catalogue/<name>/floor), in this run.
        output = subprocess.run([os.path.join(build, "bench", "vexload_opened_file_bench"),
                                 f"--benchmark_filter=^Catalogue/{name}/floor", "--benchmark_repetitions=5",
                                 "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
        times = [b["real_time"] for b in json.loads(output)["benchmarks"] if b.get("run_type") == "iteration"]
        return statistics.median(times) * 1e3 / 10000  # ms for 10,000 paths -> us a file

    ways = (("floor", floor), ("open + close", open_close), ("open + 30 fields + close", open_fields))
    print()
    print("| 10,000 paths of 1 MiB, warm, us a file | C++ floor | floor (os calls) | open + close "
          "| open + 30 fields + close | open / floor | open + fields / floor | open + fields / C++ floor |")
    print("|---|---|---|---|---|---|---|---|")
    for name, file_name in (("raw", "raw_uint16.img"), ("packed12", "packed12.img")):
        folder = os.path.join(work, f"floor-{name}")
        make_files(build, os.path.join(folder, "bare"), (512, 1024, 1), [name])
        make_files(build, folder, (512, 1024, 1), [name], attributes=True)
        original = os.path.join(folder, file_name)
        start = os.path.getsize(os.path.join(folder, "bare", file_name))
        count = os.path.getsize(original) - start
        paths = linked_catalogue(folder, original)
        spent = {way: [] for way, _ in ways}
        for round_ in range(rounds):
            for way, read in ways[round_ % 3:] + ways[:round_ % 3]:
                begin = time.perf_counter()
                for path in paths:
                    read(path, start, count)
                spent[way].append((time.perf_counter() - begin) / len(paths) * 1e6)
        medians = [statistics.median(spent[way]) for way, _ in ways]
        native = statistics.median([cpp_floor(name), cpp_floor(name), cpp_floor(name)])
        print(f"| {name} | {native:.1f} | {medians[0]:.1f} | {medians[1]:.1f} | {medians[2]:.1f} "
              f"| {medians[1] / medians[0]:.2f} | {medians[2] / medians[0]:.2f} | {medians[2] / native:.2f} |")
        shutil.rmtree(folder)


PEAK_SCRIPT = r"""
import os, sys
sys.path.insert(0, sys.argv[1])
import numpy, vexload
path, k, way = sys.argv[2], int(sys.argv[3]), sys.argv[4]
def status(name):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) * 1024 for line in lines if line.startswith(name + ":"))
file = vexload.open(path)
descriptor = os.open(path, os.O_RDONLY)
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # the peak resident size starts again from now
before = status("VmRSS")
if way == "images":
    image = file.images[k]
else:
    image = numpy.empty(%d, numpy.uint8)
    os.preadv(descriptor, [image], 256 + k * %d)
print(status("VmHWM") - before)
""" % (IMAGE_BYTES, IMAGE_BYTES)


def one_image(build, work, vexload, numpy, repetitions):
    folder = os.path.join(work, "large")
    make_files(build, folder, (IMAGE_COLUMNS, IMAGE_ROWS, IMAGES), ["sparse_raw"])
    path = os.path.join(folder, "sparse_raw.img")
    print()
    print(f"| image k of a 32 GiB raw file ({IMAGE_BYTES >> 20} MiB an image) | images[k], ms | preadv into "
          "numpy.empty, ms | ratio | goal <= 1.5 | peak resident, images[k] | peak, preadv | goal < image + 64 MB |")
    print("|---|---|---|---|---|---|---|---|")
    with vexload.open(path) as file:
        assert len(file.images) == IMAGES
        descriptor = os.open(path, os.O_RDONLY)
        for k in IMAGES_READ:
            bytes_ = numpy.empty(IMAGE_BYTES, numpy.uint8)
            os.preadv(descriptor, [bytes_], 256 + k * IMAGE_BYTES)
            assert file.images[k].tobytes() == bytes_.tobytes()
            del bytes_
            ours, theirs = [], []
            for _ in range(repetitions):
                start = time.perf_counter()
                image = file.images[k]
                ours.append(time.perf_counter() - start)
                del image
                start = time.perf_counter()
                bytes_ = numpy.empty(IMAGE_BYTES, numpy.uint8)
                os.preadv(descriptor, [bytes_], 256 + k * IMAGE_BYTES)
                theirs.append(time.perf_counter() - start)
                del bytes_
            mine, plain = statistics.median(ours) * 1e3, statistics.median(theirs) * 1e3
            peaks = []
            for way in ("images", "preadv"):
                result = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, os.path.join(build, "python"), path, str(k),
                                         way], check=True, capture_output=True, text=True)
                peaks.append(int(result.stdout))
            limit = IMAGE_BYTES + 64e6
            print(f"| k = {k} | {mine:.2f} | {plain:.2f} | {mine / plain:.2f} | {'met' if mine / plain <= 1.5 else 'not met'}"
                  f" | {peaks[0] / 1e6:.1f} MB | {peaks[1] / 1e6:.1f} MB | {'met' if peaks[0] < limit else 'not met'} |")
        os.close(descriptor)
    return path


def dask_sum(path, vexload, numpy):
    import dask.distributed
    import vexload.dask

    print()
    print("| sum over the 1024 images of the 32 GiB file | seconds | GB/s |")
    print("|---|---|---|")
    start = time.perf_counter()
    descriptor = os.open(path, os.O_RDONLY)
    buffer = numpy.empty(IMAGE_BYTES, numpy.uint8)
    plain = 0
    for k in range(IMAGES):
        os.preadv(descriptor, [buffer], 256 + k * IMAGE_BYTES)
        plain += int(buffer.view(numpy.uint16).sum(dtype=numpy.uint64))
    os.close(descriptor)
    sequential = time.perf_counter() - start
    print(f"| sequential preadv loop, one thread | {sequential:.1f} | {IMAGES * IMAGE_BYTES / sequential / 1e9:.2f} |")
    with dask.distributed.LocalCluster(n_workers=4, threads_per_worker=1, memory_limit="2GB", processes=True,
                                       dashboard_address=None) as cluster, dask.distributed.Client(cluster) as client:
        array = vexload.dask.from_file(path, images_per_chunk=2)
        start = time.perf_counter()
        total = int(client.compute(array.sum(dtype=numpy.uint64)).result())
        clustered = time.perf_counter() - start
    assert total == plain, (total, plain)
    print(f"| from_file on 4 workers of 2 GB, 2 images a chunk | {clustered:.1f} | "
          f"{IMAGES * IMAGE_BYTES / clustered / 1e9:.2f} |")


def main():
    options = arguments()
    build = os.path.abspath(options.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import numpy
    import vexload

    work = tempfile.mkdtemp(prefix="vexload-opened-bench-")
    try:
        if options.open_floor_only:
            open_floor(build, work, vexload)
            return
        catalogue(build, work, vexload)
        open_floor(build, work, vexload)
        path = one_image(build, work, vexload, numpy, options.repetitions)
        octave_batch = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts",
                                    "octave_batch.sh")
        if os.path.exists(os.path.join(build, "oct", "vexread.oct")) and shutil.which("octave"):
            print()
            bench_folder = os.path.dirname(os.path.abspath(__file__))
            subprocess.run([octave_batch, "--path", bench_folder, "--eval",
                            f"octave_image_bench('{build}', '{path}', {options.repetitions})"], check=True)
        if not options.skip_dask:
            dask_sum(path, vexload, numpy)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
