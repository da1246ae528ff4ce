#!/usr/bin/env bash
# The system calls of one open: `strace -c` of `vexinfo --headers` on a file
# given 11 times, less that of it given once, a tenth of each count (the
# calls of printing a file's fields, write, included).
#   bench/open_syscalls.sh BUILD_DIR [FILE]
# Without FILE, a raw file of 1 MiB with a small attribute block is made in
# a temporary folder by vexwrite.
set -euo pipefail
if [[ $# -lt 1 || $1 == --help || $1 == -h ]]; then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
  [[ $# -ge 1 ]] && exit 0 || exit 64
fi
build=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
file=${2:-}
if [[ -z $file ]]; then
  file=$folder/raw1m.img
  cat >"$folder/raw.json" <<'JSON'
{"segments": [
 {"bufferHeader": {"bufferFormat": -4, "sizeX": 512, "sizeY": 1024}},
 {"raw": {"class": "uint16", "samples": 7}},
 {"zeros": 1048574},
 {"attribute": {"type": "comment", "text": "run 3"}},
 {"attribute": {"type": "date", "text": "03.04.2009"}}
]}
JSON
  "$build/bin/vexwrite" "$folder/raw.json" "$file"
fi
count_calls() {
  local times=$1 args=()
  for ((i = 0; i < times; ++i)); do args+=("$file"); done
  strace -f -c -o "$folder/calls$times" "$build/bin/vexinfo" --headers "${args[@]}" >/dev/null
  awk '$4 ~ /^[0-9]+$/ && $NF != "total" { print $NF, $4 }' \
    "$folder/calls$times" | sort
}
join -a1 -a2 -e0 -o 0,1.2,2.2 <(count_calls 1) <(count_calls 11) |
  awk '{ d = ($3 - $2) / 10; if (d != 0) { printf "%-12s %5.1f\n", $1, d; total += d } } END { printf "%-12s %5.1f\n", "total", total }'
