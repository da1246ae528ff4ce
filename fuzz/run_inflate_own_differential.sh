#!/usr/bin/env bash
# Fuzzes the library's own inflater against zlib
# (fuzz/inflate_own_differential_fuzzer.cpp: whole streams, in spans, from
# checkpoints, without their window, on threads), then the byte-delta code on
# several threads against one (fuzz/byte_delta_parallel_fuzzer.cpp), with
# clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, on
# parallel workers in libFuzzer's fork mode; every finding is kept in
# fuzz/inflate_own_regressions/ or fuzz/byte_delta_parallel_regressions/,
# which the unit tests replay.
#
#   fuzz/run_inflate_own_differential.sh [seconds] [workers]
#
# Defaults: 600 seconds, 8 workers; the byte-delta fuzzer gets
# VEXLOAD_BYTE_DELTA_PARALLEL_SECONDS (default: a quarter of the time). It
# prints the inputs run, the time and the findings of each, and fails on a
# finding. VEXLOAD_FUZZ_SANITIZERS= (empty) builds without AddressSanitizer
# and UndefinedBehaviorSanitizer, about three times as many inputs a second,
# for long runs (in build-fuzz-fast).
set -euo pipefail

seconds=${1:-600}
workers=${2:-8}
delta_seconds=${VEXLOAD_BYTE_DELTA_PARALLEL_SECONDS:-$(( seconds / 4 + 1 ))}
root=$(cd "$(dirname "$0")/.." && pwd)
sanitizers=${VEXLOAD_FUZZ_SANITIZERS-address,undefined}
if [ -n "$sanitizers" ]; then
  build=${VEXLOAD_FUZZ_BUILD_DIR:-$root/build-fuzz}
else
  build=${VEXLOAD_FUZZ_BUILD_DIR:-$root/build-fuzz-fast}
fi
work=$build/fuzz-own

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXLOAD_FUZZ=ON -DVEXLOAD_FUZZ_SANITIZERS="$sanitizers" -DVEXLOAD_WERROR=ON -DVEXLOAD_OCTAVE=OFF \
  -DVEXLOAD_MATLAB=OFF >/dev/null
cmake --build "$build" --target vexload_inflate_own_differential_fuzzer vexload_byte_delta_parallel_fuzzer

status=0
# fuzz NAME FUZZER REGRESSIONS SECONDS MAX_LEN [SEEDS]
fuzz() {
  local name=$1 fuzzer=$2 regressions=$3 time=$4 max_len=$5 seeds=${6:-}
  local corpus=$work/$name/corpus findings=$work/$name/findings log=$work/$name/fuzz.log
  mkdir -p "$corpus" "$findings" "$regressions"
  rm -f "$findings"/*
  echo "== $name: earlier findings"
  "$fuzzer" -runs=0 -max_len="$max_len" "$regressions" >/dev/null 2>&1 || {
    echo "an earlier finding of $name fails again" >&2
    status=1
  }
  echo "== $name: $time s on $workers workers"
  local started=$SECONDS
  (cd "$work/$name" && "$fuzzer" -fork="$workers" -ignore_crashes=1 -max_len="$max_len" -timeout=20 \
     -rss_limit_mb=2048 -max_total_time="$time" -artifact_prefix="$findings/" corpus $seeds "$regressions") \
    >"$log" 2>&1 || true
  local elapsed=$(( SECONDS - started ))
  local inputs
  inputs=$(grep -E '^#[0-9]+:' "$log" | tail -n 1 | sed -E 's/^#([0-9]+):.*/\1/')
  local found=0
  for finding in "$findings"/*; do
    [ -f "$finding" ] || continue
    cp "$finding" "$regressions/"
    found=$((found + 1))
  done
  echo "$name: ${inputs:-0} inputs in ${elapsed} s on $workers workers, $found findings"
  grep -E 'differ:' "$log" | sort | uniq -c | sort -rn | head -n 20 || true
  [ "$found" -eq 0 ] || status=1
}

rm -rf "$work/seeds"
python3 "$root/fuzz/make_inflate_own_seeds.py" "$work/seeds"
fuzz inflate "$build/fuzz/vexload_inflate_own_differential_fuzzer" "$root/fuzz/inflate_own_regressions" \
  "$seconds" 65536 "$work/seeds"
fuzz byte_delta "$build/fuzz/vexload_byte_delta_parallel_fuzzer" "$root/fuzz/byte_delta_parallel_regressions" \
  "$delta_seconds" 16384
exit "$status"
