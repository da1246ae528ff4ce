#!/usr/bin/env bash
# scripts/memcheck.sh: runs the unit tests under valgrind memcheck, and the
# Octave robustness load over a sample of its damaged files through the MEX
# file and the oct-file; any memory error or leak fails.
#
#   scripts/memcheck.sh [build directory]      default: build (a Release build is fine)
#
# valgrind runs each program on one core, so the programs run
# VEXLOAD_MEMCHECK_JOBS at once (default: one a core): the unit tests in six
# times as many shards (GoogleTest's; a few of the tests take most of the
# time, and more shards spread them), then the two Octave runs. The >4 GiB
# file test is left out: memcheck cannot shadow an array that size.
set -euo pipefail
case "${1:-}" in
  -h | --help) sed -n '1{/^#!/d}; /^#/!q; s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
jobs=${VEXLOAD_MEMCHECK_JOBS:-$(nproc)}
valgrind_options=(--tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
                  --show-leak-kinds=definite,indirect --track-origins=yes --quiet)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# queue TITLE COMMAND, then run_all: runs the queued commands, $jobs at
# once, and shows the output of each under its title; fails when one failed.
titles=() commands=()
queue() { titles+=("$1"); commands+=("$2"); }
run_all() {
  local index running=0 status failed=0 started=$SECONDS
  for index in "${!commands[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    (status=0; bash -c "${commands[$index]}" >"$scratch/run$index.log" 2>&1 || status=$?
     echo "$status" >"$scratch/run$index.status") &
    running=$((running + 1))
  done
  wait
  for index in "${!commands[@]}"; do
    status=$(cat "$scratch/run$index.status")
    echo "== ${titles[$index]}: exit status $status"
    cat "$scratch/run$index.log"
    [ "$status" -eq 0 ] || failed=1
  done
  echo "== $((SECONDS - started)) s"
  titles=() commands=()
  return "$failed"
}

shards=$((6 * jobs))
for ((shard = 0; shard < shards; shard++)); do
  queue "unit tests under memcheck, shard $((shard + 1)) of $shards" \
    "GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard valgrind ${valgrind_options[*]} \
       '$build/tests/vexload_unit_tests' --gtest_brief=1"
done
run_all

if { [ -f "$build/mex/vexload.mex" ] || [ -f "$build/oct/vexload.oct" ]; } &&
   [ -x "$build/tests/robustness/make_damaged_files" ] && command -v octave >/dev/null; then
  files=$scratch/files
  "$build/tests/robustness/make_damaged_files" "$files/all" >/dev/null
  mkdir "$files/sample"
  # Every 20th file keeps the run within minutes; Octave itself is not checked
  # for leaks, only errors inside the process are counted. The octave command
  # starts the interpreter as a child, so valgrind follows it there.
  ls "$files/all" | awk 'NR % 20 == 1' | while read -r name; do mv "$files/all/$name" "$files/sample/"; done
  for name in mex oct; do
    [ -f "$build/$name/vexload.$name" ] || continue
    queue "Octave loading damaged files through vexload.$name under memcheck" \
      "cd '$root/tests/robustness' &&
       VEXLOAD_OCTAVE_LAUNCHER='valgrind --tool=memcheck --trace-children=yes --error-exitcode=1 --leak-check=no --quiet --suppressions=/dev/null' \
       '$root/scripts/octave_batch.sh' --eval \"load_all('$build/$name', '$files/sample')\""
  done
  run_all
else
  echo "== no Octave MEX file or oct-file in $build: Octave part skipped"
fi
echo "== memcheck clean"
