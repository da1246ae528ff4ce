#!/usr/bin/env python3
"""Ratios from one vexload_bench JSON run (--benchmark_out=FILE
--benchmark_out_format=json, with repetitions): medians of real time."""
import json
import sys

runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name", "median") == "median" and b.get("error_occurred") is not True:
        runs[b["run_name"].removesuffix("/real_time")] = b["real_time"]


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
ratio("raw uint16 load / fread into calloc", "Load/raw_uint16", "Ref/fread_calloc/raw_uint16", 1.0)
ratio("raw single load / fread into calloc", "Load/raw_single", "Ref/fread_calloc/raw_single", 1.0)
ratio("byte-delta load / raw uint16 load", "Load/byte_delta_uint16", "Load/raw_uint16", 1.5)
ratio("byte-delta decode / byte-table decode, sensor image (warm)", "Decode/byte_delta_uint16",
      "Ref/byte_delta_byte_table/byte_delta_uint16", 0.5)
ratio("byte-delta decode / byte-table decode, smooth image (warm)", "Decode/byte_delta_smooth_uint16",
      "Ref/byte_delta_byte_table/byte_delta_smooth_uint16", 0.5)
ratio("smooth byte-delta load / raw uint16 load", "Load/byte_delta_smooth_uint16", "Load/raw_uint16")
ratio("packed8 load / raw uint16 load", "Load/packed8_uint16", "Load/raw_uint16", 1.3)
ratio("packed12 load / raw uint16 load", "Load/packed12_uint16", "Load/raw_uint16", 1.3)
ratio("deflate uint16 load / bare zlib uncompress", "Load/deflate_uint16", "Ref/zlib_uncompress/deflate_uint16", 1.05)
ratio("deflate uint16 reader / bare zlib uncompress", "Reader/deflate_uint16", "Ref/zlib_uncompress/deflate_uint16", 1.05)
ratio("deflate single load / bare zlib uncompress", "Load/deflate_single", "Ref/zlib_uncompress/deflate_single", 1.05)
ratio("deflate single reader / bare zlib uncompress", "Reader/deflate_single", "Ref/zlib_uncompress/deflate_single", 1.05)
ratio("zlib / libdeflate, uint16, fresh destination", "Ref/zlib_uncompress/deflate_uint16", "Ref/libdeflate_zlib/deflate_uint16")
ratio("zlib / libdeflate, uint16, warm destination", "Ref/zlib_uncompress/deflate_uint16/warm_destination",
      "Ref/libdeflate_zlib/deflate_uint16/warm_destination")
ratio("zlib / libdeflate, single, fresh destination", "Ref/zlib_uncompress/deflate_single", "Ref/libdeflate_zlib/deflate_single")
ratio("zlib / libdeflate, single, warm destination", "Ref/zlib_uncompress/deflate_single/warm_destination",
      "Ref/libdeflate_zlib/deflate_single/warm_destination")
ratio("zlib / ISA-L, uint16, fresh destination", "Ref/zlib_uncompress/deflate_uint16", "Ref/isal_inflate/deflate_uint16")
ratio("zlib / ISA-L, uint16, warm destination", "Ref/zlib_uncompress/deflate_uint16/warm_destination",
      "Ref/isal_inflate/deflate_uint16/warm_destination")
ratio("zlib / ISA-L, single, fresh destination", "Ref/zlib_uncompress/deflate_single", "Ref/isal_inflate/deflate_single")
ratio("zlib / ISA-L, single, warm destination", "Ref/zlib_uncompress/deflate_single/warm_destination",
      "Ref/isal_inflate/deflate_single/warm_destination")
ratio("libdeflate / ISA-L, uint16, fresh destination", "Ref/libdeflate_zlib/deflate_uint16", "Ref/isal_inflate/deflate_uint16")
ratio("libdeflate / ISA-L, single, fresh destination", "Ref/libdeflate_zlib/deflate_single", "Ref/isal_inflate/deflate_single")
ratio("streamed inflate from file / deflate uint16 reader", "Ref/zlib_streamed_from_file/deflate_uint16", "Reader/deflate_uint16")
ratio("streamed inflate from file / deflate single reader", "Ref/zlib_streamed_from_file/deflate_single", "Reader/deflate_single")


def huge_page_table():
    cases = ["raw_uint16", "raw_single", "packed8_uint16", "packed12_uint16", "byte_delta_uint16", "deflate_uint16"]
    if not any(name.startswith("HugePages/") for name in runs):
        return
    print()
    print("| load (medians, ms) | fresh, not advised | fresh, advised | advised / not | steady, not advised | steady, advised | advised / not |")
    print("|---|---|---|---|---|---|---|")
    for case in cases:
        cells = []
        for state in ("fresh", "steady"):
            without = runs.get(f"HugePages/{state}/{case}/not_advised")
            with_advice = runs.get(f"HugePages/{state}/{case}/advised")
            if without is None or with_advice is None:
                cells += ["-", "-", "-"]
            else:
                cells += [f"{without:.2f}", f"{with_advice:.2f}", f"{with_advice / without:.2f}"]
        print(f"| {case} | " + " | ".join(cells) + " |")
    for case in ("raw_uint16", "raw_single"):
        cells = []
        for state in ("fresh", "steady"):
            fread = runs.get(f"HugePages/{state}/fread_calloc/{case}")
            cells += ["-", f"{fread:.2f}" if fread else "-", "-"]
        print(f"| fread into calloc, {case} | " + " | ".join(cells) + " |")
    print()
    print("| ratio, advised (medians) | fresh | steady |")
    print("|---|---|---|")

    def both(label, top, bottom, goal):
        cells = []
        for state in ("fresh", "steady"):
            a, b = runs.get(f"HugePages/{state}/{top}"), runs.get(f"HugePages/{state}/{bottom}")
            if a is None or b is None:
                cells.append("-")
            else:
                # The goals are set for fresh arrays; the steady state is reported beside them.
                verdict = "" if goal is None or state != "fresh" else (" met" if a / b <= goal else " not met")
                cells.append(f"{a / b:.2f}{verdict}")
        goal_text = "" if goal is None else f" (goal, fresh: <= {goal:.2f})"
        print(f"| {label}{goal_text} | " + " | ".join(cells) + " |")

    both("raw uint16 load / fread into calloc", "raw_uint16/advised", "fread_calloc/raw_uint16", 1 / 3)
    both("raw single load / fread into calloc", "raw_single/advised", "fread_calloc/raw_single", 1 / 3)
    both("packed8 / raw uint16", "packed8_uint16/advised", "raw_uint16/advised", 1.6)
    both("packed12 / raw uint16", "packed12_uint16/advised", "raw_uint16/advised", 1.6)
    both("byte-delta / raw uint16", "byte_delta_uint16/advised", "raw_uint16/advised", 2.5)


huge_page_table()


def threads_table():
    """Threads inside one load: the default threads against one thread, side by side."""
    if not any(name.startswith("Threads/") for name in runs):
        return
    goals = {("raw_uint16", "512MiB"): 0.45, ("raw_single", "512MiB"): 0.45, ("packed8_uint16", "512MiB"): 0.35,
             ("packed12_uint16", "512MiB"): 0.35}
    print()
    print("| load (medians, ms) | size | fresh, one thread | fresh, default | default / one | "
          "steady, one thread | steady, default | default / one | goal (512 MiB, fresh) |")
    print("|---|---|---|---|---|---|---|---|---|")
    for case in ("raw_uint16", "raw_single", "packed8_uint16", "packed12_uint16"):
        for size in ("64MiB", "512MiB"):
            cells = []
            verdict = ""
            for state in ("fresh", "steady"):
                one = runs.get(f"Threads/{state}/{case}/{size}/one_thread")
                many = runs.get(f"Threads/{state}/{case}/{size}/default")
                if one is None or many is None:
                    cells += ["-", "-", "-"]
                    continue
                cells += [f"{one:.1f}", f"{many:.1f}", f"{many / one:.2f}"]
                goal = goals.get((case, size))
                if goal is not None and state == "fresh":
                    verdict = f"<= {goal:.2f} " + ("met" if many / one <= goal else "not met")
            print(f"| {case} | {size} | " + " | ".join(cells) + f" | {verdict} |")
    sizes = sorted({name.split("/")[4] for name in runs if name.startswith("Threads/break_even/")},
                   key=lambda size: int(size.removesuffix("MiB")))
    if sizes:
        print()
        print("| default / one thread, every size on the threads | " + " | ".join(sizes) + " |")
        print("|---|" + "---|" * len(sizes))
        for state in ("fresh", "steady"):
            for case in ("raw_uint16", "packed8_uint16", "packed12_uint16"):
                cells = []
                for size in sizes:
                    one = runs.get(f"Threads/break_even/{state}/{case}/{size}/one_thread")
                    many = runs.get(f"Threads/break_even/{state}/{case}/{size}/default")
                    cells.append("-" if one is None or many is None else f"{many / one:.2f}")
                print(f"| {case}, {state} | " + " | ".join(cells) + " |")
    print()
    print("| ratio (medians) | measured | goal |")
    print("|---|---|---|")
    for memory in ("zeroed_by_load", "without_zeros"):
        ratio(f"512 MiB raw uint16 into malloc'd memory, {memory.replace('_', ' ')}: default / one thread",
              f"Threads/malloc/{memory}/raw_uint16/512MiB/default", f"Threads/malloc/{memory}/raw_uint16/512MiB/one_thread")
    ratio("32 MiB raw uint16, one thread: placed / calloc", "Placement/fresh/raw_uint16/32MiB/placed",
          "Placement/fresh/raw_uint16/32MiB/calloc")
    for state in ("fresh", "steady"):
        ratio(f"byte-delta reader, {state}: 256 KiB read-ahead / 16 KiB", f"ReadAhead/{state}/byte_delta_uint16/256KiB",
              f"ReadAhead/{state}/byte_delta_uint16/16KiB")
        ratio(f"byte-delta reader, {state}: 60 KiB read-ahead / 16 KiB", f"ReadAhead/{state}/byte_delta_uint16/60KiB",
              f"ReadAhead/{state}/byte_delta_uint16/16KiB")


threads_table()
