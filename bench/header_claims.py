#!/usr/bin/env python3
"""Memory and time of the opened file's operations on files whose headers claim
far more than their bytes hold, each operation in a process of its own under an
address-space limit (RLIMIT_AS):

  images   a 300-byte raw file claiming 4,294,967,294 images of one sample
           (and a byte-delta one, whose 44 code bytes decode to 44 samples)
  rows     a 300-byte raw file claiming rows of 2^31 - 1 samples
  empty    a file of 10^7 images of no sample (it loads: Data is 0 x 10^7)

Prints, per file and operation, the outcome (a shape or the exception), the
seconds the operation took and the peak resident size of its process, beside
the same for a process that only opens the file.

    bench/header_claims.py [BUILD_DIR] [--limit-gib 6] [--timeout 120]

The package is taken from BUILD_DIR/python; the files are written with
BUILD_DIR/bin/vexwrite into a temporary folder.
"""
import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

FILES = {
    "images": {"packType": 0, "bufferFormat": -2, "sizeX": 1, "sizeY": 1, "sizeZ": 2, "sizeF": 2147483647},
    "images, byte-delta": {"packType": 1, "bufferFormat": -4, "sizeX": 1, "sizeY": 1, "sizeZ": 2,
                           "sizeF": 2147483647},
    "rows": {"packType": 0, "bufferFormat": -4, "sizeX": 2147483647, "sizeY": 1},
    "empty": {"packType": 0, "bufferFormat": -4, "sizeX": 0, "sizeY": 1, "sizeF": 10000000},
}

# name: the statement that is timed, with F the opened file.
OPERATIONS = {
    "open only": "None",
    "len, shape": "len(F.images), F.images.shape",
    "images[0]": "F.images[0]",
    "images[-1]": "F.images[-1]",
    "images[::2]": "F.images[::2]",
    "images[::-1]": "F.images[::-1]",
    "images[1:]": "F.images[1:]",
    "images[[0, -1]]": "F.images[[0, -1]]",
    "images[[]]": "F.images[[]]",
    "read()": "F.read()",
    "asarray(images)": "numpy.asarray(F.images)",
    "to_xarray()": "F.to_xarray()",
    "to_xarray(lazy)": "F.to_xarray(lazy=True)",
    "dask.from_file": "vexload.dask.from_file(F)",
    "pickle round trip": "pickle.loads(pickle.dumps(F)).close()",
    "iter(images)": "next(iter(F.images))",
    "closed images[0]": "F.close(); F.images[0]",
}

CHILD = """
import pickle, resource, sys, time
import numpy, vexload, vexload.dask
limit = int(sys.argv[3])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
F = vexload.open(sys.argv[1])
start = time.perf_counter()
try:
    result = exec(sys.argv[2]) if ";" in sys.argv[2] else eval(sys.argv[2])
    outcome = "ok " + (str(getattr(result, "shape", "")) if result is not None else "")
except BaseException as error:
    outcome = type(error).__name__
print(f"{time.perf_counter() - start:.4f} {outcome}")
"""


def run(python, package, path, statement, limit, timeout):
    environment = dict(os.environ, PYTHONPATH=package)
    start = time.perf_counter()
    child = subprocess.Popen([python, "-c", CHILD, path, statement, str(limit)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=environment, text=True)
    try:
        output, errors = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        return f"> {timeout} s", "killed", 0.0
    words = output.split(maxsplit=1)
    if child.returncode != 0 or len(words) < 2:
        return f"{time.perf_counter() - start:.1f}", f"exit {child.returncode}: {errors.strip()[-80:]}", 0.0
    return words[0], words[1].strip(), child.peak_mib


class PeakPopen(subprocess.Popen):
    """Popen that keeps the peak resident size of its process from wait4."""

    peak_mib = 0.0

    def _try_wait(self, wait_flags):
        pid, status, usage = os.wait4(self.pid, wait_flags)
        if pid:
            self.peak_mib = usage.ru_maxrss / 1024
        return pid, status


subprocess.Popen = PeakPopen


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--limit-gib", type=float, default=6)
    parser.add_argument("--timeout", type=float, default=120)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    package = os.path.join(build, "python")
    vexwrite = os.path.join(build, "bin", "vexwrite")
    limit = int(options.limit_gib * (1 << 30))
    folder = tempfile.mkdtemp(prefix="vexload-claims-")
    try:
        print(f"address-space limit {options.limit_gib:g} GiB; seconds of the operation alone, peak resident "
              "size of its process")
        print(f"| file | operation | outcome | seconds | peak MiB |\n|---|---|---|---|---|")
        for name, header in FILES.items():
            path = os.path.join(folder, name.replace(", ", "-") + ".img")
            with open(path + ".json", "w") as description:
                json.dump({"segments": [{"bufferHeader": header}, {"zeros": 44}]}, description)
            subprocess.run([vexwrite, path + ".json", path], check=True)
            for operation, statement in OPERATIONS.items():
                seconds, outcome, peak = run(sys.executable, package, path, statement, limit, options.timeout)
                print(f"| {name} | `{operation}` | {outcome} | {seconds} | {peak:.0f} |", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
