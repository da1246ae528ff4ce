#!/usr/bin/env bash
# The library's folders are layers, and an include may only point down:
#
#   host        the ways in, one room each (host/mex, host/octave,
#               host/python, host/vexinfo): each includes the library's
#               public face (vexload/) and its own room, nothing else
#   load        the straight line of one load, the opened file and its
#               layout, the description of a file
#   readers     the data block: one reader per packing over a byte source
#   attributes  the attribute block
#   result      the field table, the messages
#   header      the two header kinds and the plan of the data block
#   core        the byte sources and the input stream, the worker pool, the
#               memory of data arrays, little-endian loads
#   vexload     include/vexload: the public face, which the library's layers
#               share and implement; it includes nothing of the library
#
# Prints every include between folders and rooms, and every include that
# points up or sideways into a folder above, from a host past the public face
# or into another room, or into the test support; fails when there is one.
#
#   tests/layering/check_layers.sh [source folder]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
layers=(host load readers attributes result header core vexload)

rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

violations=0
violation() {
  echo "$1"
  violations=$((violations + 1))
}
edges=""
for folder in "${layers[@]}"; do
  own=$(rank "$folder")
  case $folder in
    host) sources=("$root"/host/*/*.h "$root"/host/*/*.cpp) ;;
    vexload) sources=("$root"/include/vexload/*.h) ;;
    *) sources=("$root/$folder"/*.h "$root/$folder"/*.cpp) ;;
  esac
  while IFS=: read -r file line target; do
    [ -n "$file" ] || continue
    where=${file#"$root"/}
    target_folder=${target%%/*}
    if [ "$target_folder" = tests ]; then
      violation "include of test support: $where:$line includes $target"
      continue
    fi
    target_rank=$(rank "$target_folder")
    [ "$target_rank" -lt 0 ] && continue  # a system or host header
    if [ "$folder" = host ]; then
      room=${where#host/}
      room=${room%%/*}
      if [ "$target_folder" = host ]; then
        target_room=${target#host/}
        target_room=${target_room%%/*}
        [ "$target_room" = "$room" ] || violation "include between rooms: $where:$line includes $target"
        continue
      fi
      edges+="host/$room -> $target_folder"$'\n'
      [ "$target_folder" = vexload ] || violation "include past the public face: $where:$line includes $target"
      continue
    fi
    [ "$target_folder" = "$folder" ] && continue
    edges+="$folder -> $target_folder"$'\n'
    if [ "$target_rank" -lt "$own" ]; then
      violation "upward include: $where:$line includes $target ($folder is below $target_folder)"
    fi
  done < <(grep -Hn -E '^#include "[a-z_]+/' "${sources[@]}" 2>/dev/null |
           sed -E 's/^([^:]+):([0-9]+):#include "([^"]+)".*/\1:\2:\3/')
done
echo "includes between folders:"
sort -u <<<"$edges" | sed '/^$/d; s/^/  /'
if [ "$violations" -ne 0 ]; then
  echo "$violations include(s) point upward, past the face or between rooms"
  exit 1
fi
echo "no include points upward, past the face or between rooms"
