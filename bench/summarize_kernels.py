#!/usr/bin/env python3
"""Ratios from one vexload_kernel_bench JSON run (--benchmark_out=FILE
--benchmark_out_format=json, with repetitions): medians of real time, each
ratio side by side in the one run, with the goals of the threads."""
import json
import sys

runs = {}
counters = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name", "median") == "median" and b.get("error_occurred") is not True:
        name = b["run_name"].removesuffix("/real_time")
        runs[name] = b["real_time"]
        counters[name] = b


def ratio(label, top, bottom, goal=None):
    if top not in runs or bottom not in runs:
        print(f"| {label} | not measured | |")
        return
    value = runs[top] / runs[bottom]
    verdict = "" if goal is None else ("met" if value <= goal else "not met")
    goal_text = "" if goal is None else f"<= {goal:.2f} {verdict}"
    print(f"| {label} | {value:.2f} ({runs[top]:.1f} / {runs[bottom]:.1f} ms) | {goal_text} |")


print("| ratio (medians) | measured | goal |")
print("|---|---|---|")
for size in ("64MiB", "512MiB"):
    for level in (1, 6, 9):
        base = f"Kernel/inflate/level{level}/{size}/"
        ratio(f"own inflater / zlib uncompress, level {level}, {size}", base + "own", base + "zlib_uncompress")
        ratio(f"own inflater / libdeflate, level {level}, {size}", base + "own", base + "libdeflate")
        goal = 0.30 if (size == "512MiB" and level == 6) else (1.0 if size == "64MiB" else None)
        ratio(f"own inflater on threads / zlib uncompress, level {level}, {size}", base + "own_threads",
              base + "zlib_uncompress", goal)
        ratio(f"own inflater on threads / one thread, level {level}, {size}", base + "own_threads", base + "own",
              1.0 if size == "64MiB" else None)
    ratio(f"byte-delta on threads / one thread, {size}", f"Kernel/byte_delta/{size}/threads",
          f"Kernel/byte_delta/{size}/one_thread", 0.30 if size == "512MiB" else 1.0)
    ratio(f"byte-delta one thread / memcpy, {size}", f"Kernel/byte_delta/{size}/one_thread", f"Kernel/memcpy/{size}")
    ratio(f"byte-delta on threads / memcpy, {size}", f"Kernel/byte_delta/{size}/threads", f"Kernel/memcpy/{size}")
for size in ("64MiB", "512MiB"):
    for cold in ("", "_cold"):
        where = "pages dropped" if cold else "page cache"
        for level in (1, 6, 9):
            base = f"Load/deflate/level{level}/{size}/"
            kernel = f"Kernel/inflate/level{level}/{size}/"
            goal = 0.30 if (size == "512MiB" and level == 6) else None
            ratio(f"deflate load, default / zlib uncompress, level {level}, {size}, {where}", base + "default" + cold,
                  kernel + "zlib_uncompress", goal)
            ratio(f"deflate load, default / one thread, level {level}, {size}, {where}", base + "default" + cold,
                  base + "one_thread" + cold, 1.0 if size == "64MiB" else None)
            ratio(f"deflate load, one thread / zlib uncompress, level {level}, {size}, {where}",
                  base + "one_thread" + cold, kernel + "zlib_uncompress")
            ratio(f"deflate load, default / libdeflate, level {level}, {size}, {where}", base + "default" + cold,
                  kernel + "libdeflate")
        base = f"Load/byte_delta/{size}/"
        ratio(f"byte-delta load, default / one thread, {size}, {where}", base + "default" + cold,
              base + "one_thread" + cold, 0.30 if size == "512MiB" else 1.0)
        ratio(f"byte-delta load, default / memcpy, {size}, {where}", base + "default" + cold, f"Kernel/memcpy/{size}")
for size in ("1MiB", "2MiB", "4MiB", "8MiB", "16MiB", "32MiB"):
    base = f"Kernel/break_even/inflate/{size}/"
    if base + "own" in runs:
        ratio(f"break-even: inflater on threads / one thread, level 6, {size}", base + "own_threads", base + "own")
    base = f"Kernel/break_even/byte_delta/{size}/"
    if base + "one_thread" in runs:
        ratio(f"break-even: byte-delta on threads / one thread, {size}", base + "threads", base + "one_thread")
    for packing in ("deflate", "byte_delta"):
        base = f"Load/break_even/{packing}/{size}/"
        if base + "one_thread" in runs:
            ratio(f"break-even: {packing} load on threads / one thread, {size}", base + "threads", base + "one_thread")
threads = {int(c["threads"]) for c in counters.values() if "threads" in c}
print(f"\nthreads: {', '.join(str(t) for t in sorted(threads))}")
