#!/usr/bin/env bash
# The library's folders are layers, and an include may only point down:
#
#   host        the ways in, one room each (host/mex, host/octave,
#               host/python, host/vexinfo); a room includes no other room
#   load        the library's one face: the straight line of one load and
#               the visit of the result's fields
#   header      the two header kinds, the plan of the data block, the description
#   readers     the data readers, one per packing
#   attributes  the attribute block
#   result      the description of a loaded file, the field table, the messages
#   inflate     the library's own inflater of zlib streams, on one thread or many
#   core        error codes, the input stream, little-endian loads, the data view
#
# Prints every include that points up or sideways into a folder above, or
# from one host room into another, and fails when there is one.
#
#   tests/layering/check_layers.sh [source folder]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
layers=(host load header readers attributes result inflate core)

rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

violations=0
edges=""
for folder in "${layers[@]}"; do
  own=$(rank "$folder")
  sources=("$root/$folder"/*.h "$root/$folder"/*.cpp)
  [ "$folder" = host ] && sources=("$root"/host/*/*.h "$root"/host/*/*.cpp)
  while IFS=: read -r file line target; do
    [ -n "$file" ] || continue
    target_folder=${target%%/*}
    if [ "$target_folder" = tests ]; then
      echo "include of test support: ${file#"$root"/}:$line includes $target"
      violations=$((violations + 1))
      continue
    fi
    target_rank=$(rank "$target_folder")
    [ "$target_rank" -lt 0 ] && continue  # a system or host header
    if [ "$folder" = host ]; then
      room=${file#"$root"/host/}
      room=${room%%/*}
      if [ "$target_folder" = host ]; then
        target_room=${target#host/}
        target_room=${target_room%%/*}
        if [ "$target_room" != "$room" ]; then
          echo "include between rooms: ${file#"$root"/}:$line includes $target"
          violations=$((violations + 1))
        fi
        continue
      fi
      edges+="host/$room -> $target_folder"$'\n'
      continue
    fi
    [ "$target_folder" = "$folder" ] && continue
    edges+="$folder -> $target_folder"$'\n'
    if [ "$target_rank" -lt "$own" ]; then
      echo "upward include: ${file#"$root"/}:$line includes $target ($folder is below $target_folder)"
      violations=$((violations + 1))
    fi
  done < <(grep -Hn -E '^#include "[a-z_]+/' "${sources[@]}" 2>/dev/null |
           sed -E 's/^([^:]+):([0-9]+):#include "([^"]+)".*/\1:\2:\3/')
done
echo "includes between folders:"
sort -u <<<"$edges" | sed '/^$/d; s/^/  /'
if [ "$violations" -ne 0 ]; then
  echo "$violations include(s) point upward"
  exit 1
fi
echo "no include points upward"
