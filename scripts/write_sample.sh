#!/usr/bin/env bash
# scripts/write_sample.sh VEXWRITE SAMPLE.img: writes the sample file that the demo
# loads and the README's examples use (build/demo/sample.img), a buffer file
# of a 64 x 48 uint16 image in 2 frames, byte-delta packed, with calibrated
# axes and attributes, and its description beside it (SAMPLE.json).
set -euo pipefail
case "${1:-}" in
  -h | --help) sed -n '1{/^#!/d}; /^#/!q; s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
if [ $# -ne 2 ]; then
  echo "usage: write_sample.sh VEXWRITE SAMPLE.img" >&2
  exit 2
fi
vexwrite=$1
sample=$2
description="${sample%.img}.json"
mkdir -p "$(dirname "$sample")"

# A gradient with a bright disc that moves between the frames.
awk 'BEGIN {
  printf "{\"segments\": [\n"
  printf "  {\"bufferHeader\": {\"bufferFormat\": -4, \"packType\": 1, \"sizeX\": 64, \"sizeY\": 48, \"sizeZ\": 1, \"sizeF\": 2}},\n"
  printf "  {\"byteDelta\": {\"samples\": ["
  for (f = 0; f < 2; f++) for (y = 0; y < 48; y++) for (x = 0; x < 64; x++) {
    v = 1000 + 20 * x + 10 * y
    if ((x - 20 - 16 * f) ^ 2 + (y - 24) ^ 2 < 100) v += 2000
    printf "%s%d", (f + y + x == 0 ? "" : ","), v
  }
  printf "]}},\n"
  printf "  {\"attribute\": {\"type\": \"scaleX\", \"lines\": [\"0.05 -1.6\", \"mm\", \"position\"]}},\n"
  printf "  {\"attribute\": {\"type\": \"scaleY\", \"lines\": [\"0.05 -1.2\", \"mm\", \"height\"]}},\n"
  printf "  {\"attribute\": {\"type\": \"scaleI\", \"lines\": [\"0.25 -250\", \"mV\", \"signal\"]}},\n"
  printf "  {\"attribute\": {\"type\": \"comment\", \"text\": \"sample written by the vexload demo\"}},\n"
  printf "  {\"attribute\": {\"type\": \"date\", \"text\": \"22.12.2026\"}},\n"
  printf "  {\"attribute\": {\"type\": \"time\", \"text\": \"12:00:00\"}}\n"
  printf "]}\n"
}' > "$description"
"$vexwrite" "$description" "$sample"
