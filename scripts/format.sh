#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the project's .clang-format.
#
#   scripts/format.sh           formats every tracked .cpp and .h file in place
#   scripts/format.sh --check   changes nothing; lists the files that differ and fails
#
# The stand-in MATLAB headers (tests/matlab_standin/root) keep the layout of
# the headers they stand in for.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  --check|"") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
formatter=${CLANG_FORMAT:-clang-format}
command -v "$formatter" >/dev/null 2>&1 ||
  { echo "error: $formatter is not installed; install it with: sudo apt-get install clang-format" >&2; exit 1; }
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/matlab_standin/root/')
if [ "${1:-}" = "--check" ]; then
  differing=0
  for file in "${files[@]}"; do
    if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
      echo "not formatted: $file"
      differing=1
    fi
  done
  [ "$differing" -eq 0 ] && echo "${#files[@]} files formatted"
  exit "$differing"
fi
"$formatter" --style=file -i "${files[@]}"
