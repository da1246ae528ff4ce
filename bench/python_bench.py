#!/usr/bin/env python3
"""The Python module's figures, side by side in one run (a Release build):

- 8 threads each loading its own 32 MiB raw file, against one thread loading
  the same 8 files in turn (the loads release the interpreter lock), beside
  the same reads of the raw blocks with readinto, the machine's own scaling;
- one load of a 32 MiB raw file against numpy.fromfile of the same data block;
- one load of every packing (2048 x 2048 x 2, as the C++ benchmarks).

Files are written by vexload_make_bench_files (the test support's writer and
encoders) into a temporary folder and read warm from the page cache. Each
figure is the median of the repetitions, which run interleaved.

    bench/python_bench.py [BUILD_DIR] [--repetitions N] [--threads N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--threads", type=int, default=8)
    return parser.parse_args()


def make_files(build, folder, width, height, frames, packings):
    program = os.path.join(build, "bench", "vexload_make_bench_files")
    output = subprocess.run([program, folder, str(width), str(height), str(frames), *packings],
                            check=True, capture_output=True, text=True).stdout
    return [line.split()[0] for line in output.splitlines()]


def seconds(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def read_block(numpy, path, count):
    """The reference: the raw block read into a fresh array, as a load fills one (readinto
    releases the interpreter lock too)."""
    array = numpy.empty(count, dtype="<u2")
    with open(path, "rb", buffering=0) as file:
        file.seek(256)
        file.readinto(array)
    return array


def on_threads(action, paths):
    """action(path) for each path on a thread of its own, all started together."""
    barrier = threading.Barrier(len(paths) + 1)
    failures = []

    def run(path):
        barrier.wait()
        try:
            action(path)
        except Exception as error:  # reported after the timing
            failures.append(error)

    threads = [threading.Thread(target=run, args=(path,)) for path in paths]
    for thread in threads:
        thread.start()
    barrier.wait()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]


def main():
    options = arguments()
    build = os.path.abspath(options.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import numpy
    import vexload

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"cores: {cores} usable of {os.cpu_count()}; Python {sys.version.split()[0]}, NumPy {numpy.__version__}; "
          f"{options.repetitions} repetitions, medians")
    with tempfile.TemporaryDirectory(prefix="vexload-python-bench.") as folder:
        # 4096 x 2048 x 2 uint16 samples: 32 MiB.
        (raw,) = make_files(build, folder, 4096, 2048, 2, ["raw"])
        paths = []
        for index in range(options.threads):
            copy = os.path.join(folder, f"raw{index}.img")
            shutil.copyfile(raw, copy)
            paths.append(copy)
        record = vexload.load(raw)
        block_bytes = record.Data.nbytes
        expected = numpy.fromfile(raw, dtype="<u2", offset=256).reshape(record.Data.shape, order="F")
        assert numpy.array_equal(record.Data, expected), "the load differs from the file's raw block"
        del record, expected

        count = block_bytes // 2
        threaded, serial, read_threaded, read_serial, single, fromfile = [], [], [], [], [], []
        for _ in range(options.repetitions):
            threaded.append(seconds(lambda: on_threads(vexload.load, paths)))
            serial.append(seconds(lambda: [vexload.load(path) for path in paths]))
            read_threaded.append(seconds(lambda: on_threads(lambda path: read_block(numpy, path, count), paths)))
            read_serial.append(seconds(lambda: [read_block(numpy, path, count) for path in paths]))
            single.append(seconds(lambda: vexload.load(raw)))
            fromfile.append(seconds(lambda: numpy.fromfile(raw, dtype="<u2", offset=256)))
        t, s = statistics.median(threaded), statistics.median(serial)
        one, reference = statistics.median(single), statistics.median(fromfile)
        mib = block_bytes / 2**20
        print(f"\n{options.threads} files of {mib:.0f} MiB raw uint16")
        print(f"  {options.threads} threads, one file each: {t * 1e3:8.1f} ms  "
              f"{options.threads * block_bytes / t / 1e9:6.2f} GB/s")
        print(f"  1 thread, the files in turn: {s * 1e3:8.1f} ms  {options.threads * block_bytes / s / 1e9:6.2f} GB/s")
        print(f"  speed-up of the threads: {s / t:.2f}x on {cores} cores")
        rt, rs = statistics.median(read_threaded), statistics.median(read_serial)
        print(f"  reference, readinto a fresh numpy.empty: {options.threads} threads {rt * 1e3:.1f} ms, "
              f"1 thread {rs * 1e3:.1f} ms, speed-up {rs / rt:.2f}x")
        print(f"\none {mib:.0f} MiB raw file")
        print(f"  vexload.load:          {one * 1e3:8.2f} ms  {block_bytes / one / 1e9:6.2f} GB/s")
        print(f"  numpy.fromfile:        {reference * 1e3:8.2f} ms  {block_bytes / reference / 1e9:6.2f} GB/s")
        print(f"  load / fromfile:       {one / reference:.2f}")
        for path in paths:
            os.remove(path)

        packings = make_files(build, folder, 2048, 2048, 2,
                              ["raw", "single", "byte_delta", "packed8", "packed12", "deflate"])
        times = {path: [] for path in packings}
        sizes = {path: vexload.load(path).Data.nbytes for path in packings}
        for _ in range(options.repetitions):
            for path in packings:
                times[path].append(seconds(lambda: vexload.load(path)))
        print("\none load of each packing, 2048 x 2048 x 2")
        for path in packings:
            median = statistics.median(times[path])
            print(f"  {os.path.basename(path):16} {median * 1e3:8.2f} ms  {sizes[path] / median / 1e9:6.2f} GB/s of array")


if __name__ == "__main__":
    main()
