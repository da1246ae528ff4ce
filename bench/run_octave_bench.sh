#!/bin/sh
# End-to-end load times in GNU Octave, and the deflate reader against the bare
# inflate from the C++ benchmark, in one run.
# Usage: bench/run_octave_bench.sh [BUILD_DIR [REPEATS]]
# BUILD_DIR (default build) must hold mex/vexload.mex and the bench programs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
repeats=${2:-15}
files=$(mktemp -d "${TMPDIR:-/tmp}/vexload-bench.XXXXXX")
trap 'rm -rf "$files"' EXIT INT TERM

"$build/bench/vexload_make_bench_files" "$files" >/dev/null
"$here/../scripts/octave_batch.sh" --eval \
  "addpath('$build/mex'); addpath('$here'); octave_load_bench('$files', $repeats);"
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
