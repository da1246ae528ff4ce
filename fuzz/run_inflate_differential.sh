#!/usr/bin/env bash
# Builds the inflate differential fuzzer (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), fuzzes zlib against ISA-L from valid zlib
# streams, and sorts every input where they disagree by the format rule its
# stream breaks.
#
#   fuzz/run_inflate_differential.sh [seconds] [workers] [level]
#
# Defaults: 600 seconds, 10 workers, level 2. Level 1 stops at every
# difference; level 2 lets streams that are damaged past the array's end pass
# (see fuzz/inflate_differential_fuzzer.cpp), so that the other differences
# are reached. Workers run in libFuzzer's fork mode and go on after each
# difference; the inputs are kept in BUILD/fuzz-inflate/differences/ and the
# sorted list is written to BUILD/fuzz-inflate/differences.txt.
set -euo pipefail

seconds=${1:-600}
workers=${2:-10}
level=${3:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXLOAD_FUZZ_INFLATE_BUILD_DIR:-$root/build-fuzz-inflate}
work=$build/fuzz-inflate

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXLOAD_FUZZ=ON -DVEXLOAD_FUZZ_INFLATE=ON -DVEXLOAD_WERROR=ON -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_MATLAB=OFF \
  -DVEXLOAD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel 4 --target vexload_inflate_differential_fuzzer vexload_inflate_seeds

fuzzer=$build/vexload_inflate_differential_fuzzer
rm -rf "$work/seeds"
mkdir -p "$work/corpus" "$work/differences"
"$build/vexload_inflate_seeds" "$work/seeds"

echo "== fuzzing zlib against ISA-L for $seconds s on $workers workers (level $level)"
(cd "$work" && VEXLOAD_INFLATE_ISAL=$level "$fuzzer" -fork="$workers" -ignore_crashes=1 -max_len=65536 \
   -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" -artifact_prefix="$work/differences/" \
   corpus seeds) 2>&1 | grep -E '^#[0-9]+:' | tail -n 1 || true

echo "== differences"
explained=$work/explained.txt
: >"$explained"
for input in "$work"/differences/*; do
  [ -f "$input" ] || continue
  VEXLOAD_INFLATE_EXPLAIN=2 "$fuzzer" "$input" 2>&1 | grep '^zlib:' >>"$explained" || true
done
python3 "$root/fuzz/sort_inflate_differences.py" "$explained" | tee "$work/differences.txt"
