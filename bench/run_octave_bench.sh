#!/bin/sh
# End-to-end load times in GNU Octave, and the deflate reader against the bare
# inflate from the C++ benchmark, in one run: the oct-file beside Octave's
# fread (4 MiB and 32 MiB raw files), each packing beside the raw load, and
# 64 MiB and 512 MiB loads on the default threads beside one thread; the MEX
# file beside the host floor, a MEX file that only returns an array.
# Usage: bench/run_octave_bench.sh [BUILD_DIR [REPEATS]]
# BUILD_DIR (default build) must hold oct/vexload.oct, mex/vexload.mex,
# bench/mex/vexload_host_floor.mex and the bench programs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
repeats=${2:-21}
files=$(mktemp -d "${TMPDIR:-/tmp}/vexload-bench.XXXXXX")
trap 'rm -rf "$files"' EXIT INT TERM

make_files="$build/bench/vexload_make_bench_files"
# 4 MiB and 32 MiB of samples, M = 2048.
"$make_files" "$files/4MiB" 2048 1024 1 raw >/dev/null
"$make_files" "$files/4MiB" 2048 512 1 single >/dev/null
"$make_files" "$files/32MiB" 2048 8192 1 raw >/dev/null
"$make_files" "$files/32MiB" 2048 4096 1 single >/dev/null
"$make_files" "$files/packings" >/dev/null
# Threads inside one load: 64 MiB and 512 MiB arrays (uint16 or single).
if [ -f "$build/oct/vexload.oct" ]; then
  for mib in 64 512; do
    "$make_files" "$files/threads/${mib}MiB" 2048 2048 $((mib / 8)) raw packed8 packed12 >/dev/null
    "$make_files" "$files/threads/${mib}MiB" 2048 2048 $((mib / 16)) single >/dev/null
  done
fi

if [ -f "$build/oct/vexload.oct" ]; then
  echo "-- the oct-file (the Octave package's vexload)"
  "$here/../scripts/octave_batch.sh" --eval \
    "addpath('$build/oct'); addpath('$here'); octave_load_bench('native', '$files', $repeats);"
fi
if [ -f "$build/mex/vexload.mex" ] && [ -f "$build/bench/mex/vexload_host_floor.mex" ]; then
  echo "-- the MEX file"
  "$here/../scripts/octave_batch.sh" --eval \
    "addpath('$build/mex'); addpath('$build/bench/mex'); addpath('$here'); octave_load_bench('mex', '$files', $repeats);"
fi
rm -rf "$files"

"$build/bench/vexload_bench" --benchmark_filter='^(Load|Reader)/deflate_uint16|^Ref/(zlib_uncompress|libdeflate_zlib)/deflate_uint16/' \
  --benchmark_repetitions=5 --benchmark_min_time=0.3 --benchmark_format=json 2>/dev/null |
python3 -c '
import json, sys
runs = {b["run_name"]: b["real_time"] for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"}
def get(prefix):
    return next((v for k, v in runs.items() if k.startswith(prefix)), None)
load, reader, bare = get("Load/deflate_uint16"), get("Reader/deflate_uint16"), get("Ref/zlib_uncompress/deflate_uint16/real")
if load and bare:
    print("%-30s %8.2f   <= 1.05 %s" % ("deflate load / bare inflate", load / bare, "met" if load / bare <= 1.05 else "NOT met"))
    print("%-30s %8.2f   <= 1.05 %s" % ("deflate reader / bare inflate", reader / bare, "met" if reader / bare <= 1.05 else "NOT met"))
else:
    print("deflate reader not in this build")
'
