#!/usr/bin/env bash
# Makes damaged files from valid ones and loads them all in one Octave process
# through one build of vexload; fails unless Octave survives and every call
# returns the structure or raises the library's error. With "both", loads
# them through the MEX file and the oct-file and fails unless both builds
# give the same structure or the same error for every file.
#
#   tests/robustness/run.sh [build directory [mex|oct|both]]   default: build mex
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
which_build=${2:-mex}
tool=$build/tests/robustness/make_damaged_files
case "$which_build" in
  mex) builds=(mex) ;;
  oct) builds=(oct) ;;
  both) builds=(mex oct) ;;
  *) echo "unknown build $which_build: mex, oct or both" >&2; exit 2 ;;
esac
for name in "${builds[@]}"; do
  if [ ! -x "$tool" ] || [ ! -f "$build/$name/vexload.$name" ]; then
    echo "build first: $tool and $build/$name/vexload.$name are needed" >&2
    exit 2
  fi
done
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
"$tool" "$files/damaged"
outcomes=()
for name in "${builds[@]}"; do
  keep=""
  if [ "${#builds[@]}" -gt 1 ]; then
    keep=", '$files/$name.outcomes'"
    outcomes+=("'$files/$name.outcomes'")
  fi
  output=$(cd "$root/tests/robustness" &&
           "$root/scripts/octave_batch.sh" --eval "load_all('$build/$name', '$files/damaged'$keep)") ||
    { echo "$output"; echo "Octave failed or died loading through vexload.$name" >&2; exit 1; }
  echo "== vexload.$name"
  echo "$output"
  grep -q '^crashes 0$' <<<"$output"
done
if [ "${#outcomes[@]}" -gt 1 ]; then
  (cd "$root/tests/robustness" &&
   "$root/scripts/octave_batch.sh" --eval "compare_outcomes(${outcomes[0]}, ${outcomes[1]})")
fi
