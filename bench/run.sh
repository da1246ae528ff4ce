#!/bin/sh
# Every benchmark in one run: the C++ benchmarks with their ratios, the memory
# held by a load, the Python module's threads and loads, and the end-to-end
# loads in GNU Octave beside fread.
# Usage: bench/run.sh [BUILD_DIR]   (a Release build; default build)
# VEXLOAD_BENCH_SCALING=1 adds the 1 MB to 1 GB scaling table (needs about
# 2 GB of free disk and memory; its files are deleted as it goes);
# VEXLOAD_BENCH_DISK=1 the disk's reads on 1 to 8 threads, cold and warm
# (bench/disk_read_bench.sh: about 5 GB of disk and memory, a few minutes);
# VEXLOAD_BENCH_THRESHOLDS=1 where threads begin to pay, idle and busy
# (bench/threshold_bench.sh: about 15 minutes).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
results=$(mktemp "${TMPDIR:-/tmp}/vexload-bench.XXXXXX")
trap 'rm -f "$results"' EXIT INT TERM

echo "== C++ benchmarks (medians of 5 repetitions)"
"$build/bench/vexload_bench" --benchmark_filter='^(Load|Reader|Decode|Ref|HugePages|Threads|Placement)/' --benchmark_repetitions=5 \
  --benchmark_min_time=0.3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$results" --benchmark_out_format=json
python3 "$here/summarize_results.py" "$results"

echo "== decoding kernels of compressed blocks (medians of 3 repetitions)"
"$build/bench/vexload_kernel_bench" --benchmark_repetitions=3 --benchmark_min_time=0.2 \
  --benchmark_report_aggregates_only=true --benchmark_out="$results" --benchmark_out_format=json
python3 "$here/summarize_kernels.py" "$results"

echo "== memory held by a load"
"$build/bench/vexload_memory_probe"

if [ "${VEXLOAD_BENCH_SCALING:-0}" = 1 ]; then
  echo "== scaling"
  VEXLOAD_BENCH_SCALING=1 "$build/bench/vexload_bench" --benchmark_filter=Scaling --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
fi

if [ "${VEXLOAD_BENCH_DISK:-0}" = 1 ]; then
  echo "== reads from disk and from the page cache, 1 to 8 threads"
  "$here/disk_read_bench.sh" "$build"
fi

if [ "${VEXLOAD_BENCH_THRESHOLDS:-0}" = 1 ]; then
  echo "== where threads begin to pay, idle and busy"
  "$here/threshold_bench.sh" "$build"
fi

python=$(sed -n 's/^VEXLOAD_PYTHON_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
if [ -d "$build/python/vexload" ] && [ -n "$python" ]; then
  echo "== Python module"
  "$python" "$here/python_bench.py" "$build"
fi

if { [ -f "$build/oct/vexload.oct" ] || [ -f "$build/mex/vexload.mex" ]; } && command -v octave >/dev/null 2>&1; then
  echo "== GNU Octave, end to end"
  "$here/run_octave_bench.sh" "$build" 21
fi

echo "== files of any size: the open call, one image of a 32 GiB file, checkpoints (C++)"
"$build/bench/vexload_opened_file_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
if [ -d "$build/python/vexload" ] && [ -n "$python" ]; then
  echo "== files of any size in Python and Octave"
  "$python" "$here/opened_file_bench.py" "$build"
fi
if [ -d "$build/python/vexload" ] && [ -n "$python" ]; then
  echo "== other formats and the chunk index (Python): 4 GiB to OME-Zarr, an image through the index over HTTP"
  "$python" "$here/export_bench.py" "$build"
fi
