#!/usr/bin/env python3
"""Regions of images in Python: the bytes a region read takes from the file
against the bytes of its rows, and its time against the whole image's, side
by side in one run, warm (the file in the page cache).

A raw uint16 file of 8 images of 2048 x 1024 (32 MiB) is written into a
temporary folder; each read goes through vexload.open's File.images. Bytes
are the process's own count of bytes read (rchar of /proc/self/io, Linux),
less what reading that count takes; times are medians of interleaved runs.

    bench/region_bytes.py [BUILD_DIR] [--repetitions N]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

NX, NY, IMAGES = 2048, 1024, 8
READS = [
    ("image 3, rows 0:1", (3, slice(0, 1)), 1),
    ("image 3, rows 100:164", (3, slice(100, 164)), 64),
    ("image 3, rows 1000:1024, x 5:50", (3, slice(1000, 1024), slice(5, 50)), 24),
    ("images 0:8, rows 500:510", (slice(0, 8), slice(500, 510)), 80),
    ("image 3, rows ::16 (rows 0 to 1008 read)", (3, slice(None, None, 16)), 1009),
    ("image 3 whole", (3,), 1024),
]


def bytes_read():
    with open("/proc/self/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise RuntimeError("no rchar in /proc/self/io")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--repetitions", type=int, default=21)
    arguments = parser.parse_args()
    sys.path.insert(0, os.path.join(arguments.build, "python"))
    import numpy
    import vexload

    with tempfile.TemporaryDirectory() as folder:
        description = os.path.join(folder, "header.json")
        with open(description, "w") as file:
            json.dump({"segments": [{"bufferHeader": {"sizeX": NX, "sizeY": NY, "sizeZ": IMAGES, "bufferFormat": -4,
                                                      "packType": 0}}]}, file)
        header_file = os.path.join(folder, "header.img")
        subprocess.run([os.path.join(arguments.build, "bin", "vexwrite"), description, header_file], check=True)
        path = os.path.join(folder, "regions.img")
        with open(header_file, "rb") as source, open(path, "wb") as file:
            file.write(source.read(256))
            file.write((numpy.arange(NX * NY * IMAGES) % 65521).astype("<u2").tobytes())
        whole = vexload.load(path).images
        with vexload.open(path) as opened:
            opened.images[0]  # the page cache and the pool warmed
            counts, times = {}, {label: [] for label, _, _ in READS}
            for label, key, _ in READS:
                before = bytes_read()
                got = opened.images[key]
                counts[label] = bytes_read() - before
                assert numpy.array_equal(got, whole[key]), label
            first = bytes_read()
            cost = bytes_read() - first  # one reading of the count
            for _ in range(arguments.repetitions):
                for label, key, _ in READS:
                    started = time.perf_counter()
                    opened.images[key]
                    times[label].append(time.perf_counter() - started)
    whole_time = sorted(times["image 3 whole"])[len(times["image 3 whole"]) // 2]
    print("| read | bytes of the rows | bytes read | excess | time (µs, median) | time / whole image |")
    print("|---|---:|---:|---:|---:|---:|")
    for label, _, rows in READS:
        median = sorted(times[label])[len(times[label]) // 2]
        print(f"| {label} | {rows * NX * 2} | {counts[label] - cost} | {counts[label] - cost - rows * NX * 2} | "
              f"{median * 1e6:.0f} | {median / whole_time:.2f} |")


if __name__ == "__main__":
    main()
