#!/usr/bin/env python3
"""The Python module's figures, side by side in one run (a Release build):

- 8 threads each loading its own 32 MiB raw file, against one thread loading
  the same 8 files in turn (the loads release the interpreter lock), beside
  the same reads of the raw blocks with readinto, the machine's own scaling;
- one load of a 32 MiB raw file against numpy.fromfile of the same data block,
  with and without the huge-page advice that NumPy gives its large arrays;
- one load of every packing (2048 x 2048 x 2, as the C++ benchmarks);
- 8 threads each loading its own deflate file against one thread, as above;
- beside them, the machine's own scaling of work for a core alone (sha256);
- threads inside one load: 64 MiB and 512 MiB arrays of raw uint16, raw single,
  packed 8-bit and packed 12-bit, each loaded on one thread (set_threads(1))
  beside the default threads;
- 8 threads each loading its own 64 MiB raw file, with the default threads
  inside each load against one thread a load: the loads share the pool.

Files are written by vexload_make_bench_files (the test support's writer and
encoders) into a temporary folder and read warm from the page cache. Each
figure is the median of the repetitions, which run interleaved.

    bench/python_bench.py [BUILD_DIR] [--repetitions N] [--threads N]
"""
import argparse
import hashlib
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
    if not os.path.exists(program):
        sys.exit(f"{program} not found: the build needs the benchmarks (Google Benchmark, libbenchmark-dev)")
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


def in_turn(action, paths):
    """action(path) for each path, one after another; each result is dropped, as on the threads."""
    for path in paths:
        action(path)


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


def copies(path, count):
    """count copies of the file beside it: one file for each thread."""
    paths = []
    for index in range(count):
        paths.append(f"{path}.{index}")
        shutil.copyfile(path, paths[-1])
    return paths


def thread_scaling(vexload, paths, repetitions, reference=None):
    """Medians of (threads, in turn) for the loads, and for the reference action when given."""
    runs = {"load": ([], []), "reference": ([], [])}
    for _ in range(repetitions):
        for name, action in (("load", vexload.load), ("reference", reference)):
            if action is not None:
                runs[name][0].append(seconds(lambda: on_threads(action, paths)))
                runs[name][1].append(seconds(lambda: in_turn(action, paths)))
    return {name: tuple(statistics.median(times) for times in pair) for name, pair in runs.items() if pair[0]}


def print_scaling(title, scaling, array_bytes, count, cores):
    threads, serial = scaling["load"]
    print(f"\n{title}")
    print(f"  {count} threads, one file each: {threads * 1e3:8.1f} ms  {count * array_bytes / threads / 1e9:6.2f} GB/s")
    print(f"  1 thread, the files in turn: {serial * 1e3:8.1f} ms  {count * array_bytes / serial / 1e9:6.2f} GB/s")
    print(f"  speed-up of the threads: {serial / threads:.2f}x on {cores} cores")
    if "reference" in scaling:
        threads, serial = scaling["reference"]
        print(f"  reference, the raw blocks read with readinto into a fresh numpy.empty: {count} threads "
              f"{threads * 1e3:.1f} ms, 1 thread {serial * 1e3:.1f} ms, speed-up {serial / threads:.2f}x")


def cpu_scaling(count, repetitions):
    """The machine's own scaling of work for a core alone: hashlib.sha256 of 32 MiB,
    which releases the interpreter lock too, on count threads against one."""
    block = b"\x5a" * (32 << 20)
    work = [block] * count
    digest = lambda data: hashlib.sha256(data).digest()
    threads = statistics.median(seconds(lambda: on_threads(digest, work)) for _ in range(repetitions))
    serial = statistics.median(seconds(lambda: in_turn(digest, work)) for _ in range(repetitions))
    return serial / threads


def with_threads(vexload, count, action):
    """action() with count threads a load (0: the default), then the default again."""
    vexload.set_threads(count)
    try:
        return action()
    finally:
        vexload.set_threads(0)


def threads_inside_one_load(vexload, build, folder, repetitions):
    """Medians of one load on one thread and on the default threads, interleaved."""
    print(f"\nthreads inside one load: one thread against the default ({vexload.get_threads()} threads)")
    shapes = {"raw": 2, "single": 4, "packed8": 2, "packed12": 2}
    for mib in (64, 512):
        for packing, element_size in shapes.items():
            frames = (mib << 20) // (2048 * 2048 * element_size)
            (path,) = make_files(build, os.path.join(folder, f"{mib}MiB"), 2048, 2048, frames, [packing])
            one = with_threads(vexload, 1, lambda: vexload.load(path)).Data
            assert numpy.array_equal(vexload.load(path).Data, one), path
            del one
            single, default = [], []
            for _ in range(repetitions):
                single.append(with_threads(vexload, 1, lambda: seconds(lambda: vexload.load(path))))
                default.append(seconds(lambda: vexload.load(path)))
            one, many = statistics.median(single), statistics.median(default)
            print(f"  {mib:3d} MiB {os.path.basename(path):16} one thread {one * 1e3:8.2f} ms, default {many * 1e3:8.2f} ms,"
                  f" default / one thread {many / one:.2f}")
            os.remove(path)


def callers_sharing_the_pool(vexload, build, folder, count, repetitions):
    """count threads each loading its own 64 MiB raw file: the default threads inside each
    load against one thread a load."""
    (raw,) = make_files(build, os.path.join(folder, "64MiB"), 2048, 2048, 8, ["raw"])
    paths = copies(raw, count)
    default, single = [], []
    for _ in range(repetitions):
        default.append(seconds(lambda: on_threads(vexload.load, paths)))
        single.append(with_threads(vexload, 1, lambda: seconds(lambda: on_threads(vexload.load, paths))))
    many, one = statistics.median(default), statistics.median(single)
    print(f"\n{count} threads, each loading its own 64 MiB raw file")
    print(f"  default threads a load: {many * 1e3:8.1f} ms; one thread a load: {one * 1e3:8.1f} ms; "
          f"default / one thread {many / one:.2f} (goal <= 1.00)")
    for path in paths + [raw]:
        os.remove(path)


def main():
    options = arguments()
    build = os.path.abspath(options.build)
    if not os.path.isdir(os.path.join(build, "python", "vexload")):
        sys.exit(f"{build}/python/vexload not found: the build needs the Python module (pybind11-dev, python3-dev)")
    sys.path.insert(0, os.path.join(build, "python"))
    global numpy
    import numpy
    import vexload

    # NumPy advises huge pages for its own large arrays, as the library does its own.
    try:
        from numpy.core.multiarray import _set_madvise_hugepage
    except ImportError:
        _set_madvise_hugepage = None

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"cores: {cores} usable of {os.cpu_count()}; Python {sys.version.split()[0]}, NumPy {numpy.__version__}; "
          f"{options.repetitions} repetitions, medians")
    print(f"the machine: {options.threads} threads hashing 32 MiB each (sha256) against one thread: "
          f"{cpu_scaling(options.threads, options.repetitions):.2f}x")
    with tempfile.TemporaryDirectory(prefix="vexload-python-bench.") as folder:
        # 4096 x 2048 x 2 uint16 samples: 32 MiB.
        (raw,) = make_files(build, folder, 4096, 2048, 2, ["raw"])
        record = vexload.load(raw)
        block_bytes, count = record.Data.nbytes, record.Data.size
        expected = numpy.fromfile(raw, dtype="<u2", offset=256).reshape(record.Data.shape, order="F")
        assert numpy.array_equal(record.Data, expected), "the load differs from the file's raw block"
        del record, expected

        paths = copies(raw, options.threads)
        scaling = thread_scaling(vexload, paths, options.repetitions, lambda path: read_block(numpy, path, count))
        print_scaling(f"{options.threads} files of {block_bytes / 2**20:.0f} MiB raw uint16", scaling, block_bytes,
                      options.threads, cores)
        for path in paths:
            os.remove(path)

        def fromfile_without_advice():
            previous = _set_madvise_hugepage(False)
            try:
                numpy.fromfile(raw, dtype="<u2", offset=256)
            finally:
                _set_madvise_hugepage(previous)

        single, one_thread, fromfile, plain = [], [], [], []
        for _ in range(options.repetitions):
            single.append(seconds(lambda: vexload.load(raw)))
            one_thread.append(with_threads(vexload, 1, lambda: seconds(lambda: vexload.load(raw))))
            fromfile.append(seconds(lambda: numpy.fromfile(raw, dtype="<u2", offset=256)))
            if _set_madvise_hugepage:
                plain.append(seconds(fromfile_without_advice))
        one, reference = statistics.median(single), statistics.median(fromfile)
        alone = statistics.median(one_thread)
        print(f"\none {block_bytes / 2**20:.0f} MiB raw file")
        print(f"  vexload.load:          {one * 1e3:8.2f} ms  {block_bytes / one / 1e9:6.2f} GB/s")
        print(f"  vexload.load, one thread: {alone * 1e3:8.2f} ms  {block_bytes / alone / 1e9:6.2f} GB/s")
        print(f"  numpy.fromfile:        {reference * 1e3:8.2f} ms  {block_bytes / reference / 1e9:6.2f} GB/s")
        print(f"  load / fromfile:       {one / reference:.2f} (goal <= 0.85)")
        print(f"  load on one thread / fromfile: {alone / reference:.2f} (goal <= 0.85)")
        if plain:
            without = statistics.median(plain)
            print(f"  numpy.fromfile without NumPy's huge-page advice: {without * 1e3:8.2f} ms  "
                  f"{block_bytes / without / 1e9:6.2f} GB/s; load / that: {one / without:.2f}")
        os.remove(raw)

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

        # Inflating is work for a core, not for the memory bus.
        deflate = next(path for path in packings if path.endswith("deflate.img"))
        paths = copies(deflate, options.threads)
        print_scaling(f"{options.threads} deflate files of 2048 x 2048 x 2 uint16",
                      thread_scaling(vexload, paths, options.repetitions), sizes[deflate], options.threads, cores)
        for path in paths + packings:
            os.remove(path)

        callers_sharing_the_pool(vexload, build, folder, options.threads, options.repetitions)
        threads_inside_one_load(vexload, build, folder, options.repetitions)


if __name__ == "__main__":
    main()
