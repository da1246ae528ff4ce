#!/usr/bin/env bash
# Makes damaged files from valid ones and loads them all in one Octave process
# through the MEX file; fails unless Octave survives and every call returns the
# structure or raises the library's error.
#
#   tests/robustness/run.sh [build directory]     default: build
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tool=$build/tests/robustness/make_damaged_files
mex=$build/mex
if [ ! -x "$tool" ] || [ ! -f "$mex/vexload.mex" ]; then
  echo "build first: $tool and $mex/vexload.mex are needed" >&2
  exit 2
fi
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
"$tool" "$files"
output=$(cd "$root/tests/robustness" && "$root/scripts/octave_batch.sh" --eval "load_all('$mex', '$files')") ||
  { echo "$output"; echo "Octave failed or died" >&2; exit 1; }
echo "$output"
grep -q '^crashes 0$' <<<"$output"
