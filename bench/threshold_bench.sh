#!/bin/sh
# Where threads begin to pay, on a quiet machine and on a busy one: whole
# loads of raw and packed files of 2 to 64 MiB of array
# (vexload_bench Threads/break_even/fresh/), and reads of image ranges of an
# opened file of the same sizes (vexload_opened_file_bench ImageRange/), each
# on one thread and on the default threads, every size on the threads; once
# for each count of busy processes (default: 0, 8 and the machine's cores),
# which spin beside the benchmarks and are stopped after them. Prints the
# ratios default / one thread (medians, side by side in one run).
# Usage: bench/threshold_bench.sh [BUILD_DIR] [BUSY_COUNT...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 0 8 "$(nproc)"
results=$(mktemp -d "${TMPDIR:-/tmp}/vexload-thresholds.XXXXXX")
spinners=""
stop_spinners() {
  for pid in $spinners; do kill "$pid" 2>/dev/null || true; done
  for pid in $spinners; do wait "$pid" 2>/dev/null || true; done
  spinners=""
}
trap 'stop_spinners; rm -rf "$results"' EXIT INT TERM

for busy in "$@"; do
  i=0
  while [ "$i" -lt "$busy" ]; do
    sh -c 'while :; do :; done' &
    spinners="$spinners $!"
    i=$((i + 1))
  done
  sleep 1
  load=$(cut -d' ' -f1 /proc/loadavg)
  options="--benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true
    --benchmark_report_aggregates_only=true --benchmark_format=console"
  # shellcheck disable=SC2086
  "$build/bench/vexload_bench" --benchmark_filter='^Threads/break_even/fresh/' $options \
    --benchmark_out="$results/loads-$busy.json" --benchmark_out_format=json >/dev/null
  # shellcheck disable=SC2086
  "$build/bench/vexload_opened_file_bench" --benchmark_filter='^ImageRange/' $options \
    --benchmark_out="$results/images-$busy.json" --benchmark_out_format=json >/dev/null
  echo "$busy $load $(cut -d' ' -f1 /proc/loadavg)" >>"$results/loads.txt"
  stop_spinners
done

python3 - "$results" <<'EOF'
import json, os, sys
folder = sys.argv[1]
def medians(path):
    runs = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median" and not b.get("error_occurred"):
            runs[b["run_name"].removesuffix("/real_time")] = b["real_time"]
    return runs
sizes = [2, 4, 8, 16, 32, 64]
print("| default / one thread, medians | busy processes | load average (start, end) | "
      + " | ".join(f"{s} MiB" for s in sizes) + " |")
print("|---|---|---|" + "---|" * len(sizes))
for line in open(os.path.join(folder, "loads.txt")):
    busy, start, end = line.split()
    loads = medians(os.path.join(folder, f"loads-{busy}.json"))
    images = medians(os.path.join(folder, f"images-{busy}.json"))
    rows = [(f"load, {case}", loads, f"Threads/break_even/fresh/{case}/{{}}MiB/")
            for case in ("raw_uint16", "packed8_uint16", "packed12_uint16")]
    rows += [(f"image range, {case}", images, f"ImageRange/{case}/{{}}MiB/") for case in ("raw", "packed12")]
    for label, runs, pattern in rows:
        cells = []
        for size in sizes:
            one, many = runs.get(pattern.format(size) + "one_thread"), runs.get(pattern.format(size) + "default")
            cells.append("-" if one is None or many is None else f"{many / one:.2f}")
        print(f"| {label} | {busy} | {start}, {end} | " + " | ".join(cells) + " |")
EOF
