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
ratio("delta load / raw uint16 load", "Load/delta_uint16", "Load/raw_uint16", 1.5)
ratio("byte-delta decode / byte-table decode, sensor image (warm)", "Decode/delta_uint16",
      "Ref/delta_byte_table/delta_uint16", 0.5)
ratio("byte-delta decode / byte-table decode, smooth image (warm)", "Decode/delta_smooth_uint16",
      "Ref/delta_byte_table/delta_smooth_uint16", 0.5)
ratio("smooth delta load / raw uint16 load", "Load/delta_smooth_uint16", "Load/raw_uint16")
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
ratio("streamed inflate from file / deflate uint16 reader", "Ref/zlib_streamed_from_file/deflate_uint16", "Reader/deflate_uint16")
ratio("streamed inflate from file / deflate single reader", "Ref/zlib_streamed_from_file/deflate_single", "Reader/deflate_single")
