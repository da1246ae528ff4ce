#!/usr/bin/env bash
# Builds the fuzz target with clang, replays the seed corpus and every input in
# fuzz/regressions/, then fuzzes for a bounded time. Then the same for the
# byte-delta decoder's differential target (fuzz/byte_delta_regressions/), for
# VEXLOAD_DELTA_FUZZ_SECONDS (default: a quarter of the time, at most 60 s).
# Last, the findings of the inflater's and the byte-delta threads' fuzzers
# and VEXLOAD_KERNEL_FUZZ_SECONDS (default 10) of each; their long runs are
# fuzz/run_inflate_own_differential.sh's.
#
#   fuzz/run.sh [seconds] [workers]      default: 60 seconds, 1 worker
#
# Fails on any crash, leak, timeout, oversized allocation or check of the
# target; the input that caused it is written to fuzz/regressions/, which is
# kept in git and replayed on every run.
set -euo pipefail

seconds=${1:-60}
workers=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXLOAD_FUZZ_BUILD_DIR:-$root/build-fuzz}
regressions=$root/fuzz/regressions

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXLOAD_FUZZ=ON -DVEXLOAD_WERROR=ON -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_MATLAB=OFF >/dev/null
cmake --build "$build" --target vexload_fuzz vexload_seed_corpus vexload_byte_delta_differential_fuzzer \
  vexload_inflate_own_differential_fuzzer vexload_byte_delta_parallel_fuzzer

fuzzer=$build/fuzz/vexload_fuzz
seeds=$build/fuzz/seeds
corpus=$build/fuzz/corpus
logs=$build/fuzz/logs
rm -rf "$seeds"
"$build/fuzz/vexload_seed_corpus" "$seeds"
mkdir -p "$corpus" "$logs" "$regressions"

# Inputs are at most 64 KiB; the target itself caps the arrays the host may
# make, and -malloc_limit_mb catches any other allocation the file cannot back.
options=(-max_len=65536 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512
         -dict="$root/fuzz/vexload.dict" -artifact_prefix="$regressions/" -print_final_stats=1)

echo "== regression pass: seeds, earlier findings and the kept corpus"
"$fuzzer" "${options[@]}" -runs=0 "$seeds" "$regressions" "$corpus"

echo "== fuzzing for $seconds s on $workers worker(s)"
before=$(ls "$regressions")
status=0
if [ "$workers" -gt 1 ]; then
  (cd "$logs" && "$fuzzer" "${options[@]}" -max_total_time="$seconds" -jobs="$workers" -workers="$workers" \
     "$corpus" "$seeds" "$regressions") || status=$?
  tail -n 3 "$logs"/fuzz-*.log
else
  "$fuzzer" "${options[@]}" -max_total_time="$seconds" "$corpus" "$seeds" "$regressions" || status=$?
fi
after=$(ls "$regressions")
found=$(comm -13 <(echo "$before") <(echo "$after") || true)
if [ "$status" -ne 0 ] || [ -n "$found" ]; then
  echo "fuzzing found faults; inputs kept in fuzz/regressions/:" >&2
  echo "$found" >&2
  exit 1
fi
echo "== no findings"

delta_fuzzer=$build/fuzz/vexload_byte_delta_differential_fuzzer
byte_delta_regressions=$root/fuzz/byte_delta_regressions
delta_corpus=$build/fuzz/delta_corpus
delta_seconds=${VEXLOAD_DELTA_FUZZ_SECONDS:-$(( seconds / 4 < 60 ? seconds / 4 + 1 : 60 ))}
mkdir -p "$delta_corpus" "$byte_delta_regressions"
delta_options=(-max_len=16384 -len_control=0 -timeout=10 -rss_limit_mb=2048
               -artifact_prefix="$byte_delta_regressions/" -print_final_stats=1)
echo "== byte-delta decoder against the byte table: earlier findings, then $delta_seconds s"
"$delta_fuzzer" "${delta_options[@]}" -runs=0 "$byte_delta_regressions" "$delta_corpus"
before=$(ls "$byte_delta_regressions")
status=0
"$delta_fuzzer" "${delta_options[@]}" -max_total_time="$delta_seconds" "$delta_corpus" "$byte_delta_regressions" ||
  status=$?
after=$(ls "$byte_delta_regressions")
found=$(comm -13 <(echo "$before") <(echo "$after") || true)
if [ "$status" -ne 0 ] || [ -n "$found" ]; then
  echo "the byte-delta decoders differ; inputs kept in fuzz/byte_delta_regressions/:" >&2
  echo "$found" >&2
  exit 1
fi
echo "== no differences"

kernel_seconds=${VEXLOAD_KERNEL_FUZZ_SECONDS:-10}
for kernel in inflate_own_differential:inflate_own_regressions:65536 byte_delta_parallel:byte_delta_parallel_regressions:16384; do
  IFS=: read -r target folder max_len <<<"$kernel"
  kernel_fuzzer=$build/fuzz/vexload_${target}_fuzzer
  kernel_findings=$root/fuzz/$folder
  kernel_corpus=$build/fuzz/${target}_corpus
  mkdir -p "$kernel_corpus"
  echo "== $target: earlier findings, then $kernel_seconds s"
  before=$(ls "$kernel_findings")
  status=0
  "$kernel_fuzzer" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$kernel_findings/" \
    -max_total_time="$kernel_seconds" -print_final_stats=1 "$kernel_corpus" "$kernel_findings" || status=$?
  after=$(ls "$kernel_findings")
  found=$(comm -13 <(echo "$before") <(echo "$after") || true)
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    echo "$target found a difference; inputs kept in fuzz/$folder/:" >&2
    echo "$found" >&2
    exit 1
  fi
done
echo "== no differences"
