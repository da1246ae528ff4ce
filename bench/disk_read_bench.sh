#!/bin/sh
# What this machine's disk sustains for one block read by 1, 2, 4 and 8
# threads in pieces of 1, 8 and 64 MiB, dealt in turn or as contiguous shares,
# from the disk and from the page cache (bench/disk_read_bench.cpp): a file of
# 512 MiB, then one of LARGE_GIB (default 4; 0 for none) when the disk has room
# for it and memory for its block. Each file is written in full, read, and
# removed. Cold reads drop the file's pages with posix_fadvise, which needs no
# root; DROP_CACHES=1 (root) also writes /proc/sys/vm/drop_caches, which drops
# every page cache of the machine.
# Usage: bench/disk_read_bench.sh [BUILD_DIR] [LARGE_GIB]
set -eu
build=$(cd "${1:-build}" && pwd)
large_gib=${2:-4}
program="$build/bench/vexload_disk_read_bench"
folder=${TMPDIR:-/tmp}
drop=""
[ "${DROP_CACHES:-0}" = 1 ] && drop=--drop-caches

echo "== 512 MiB"
"$program" --mib 512 --repetitions 5 $drop

if [ "$large_gib" -gt 0 ]; then
  free_kib=$(df -Pk "$folder" | awk 'NR == 2 { print $4 }')
  memory_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
  wanted_kib=$((large_gib * 1024 * 1024))
  if [ "$free_kib" -lt $((wanted_kib * 2)) ] || [ "$memory_kib" -lt $((wanted_kib * 2)) ]; then
    echo "== ${large_gib} GiB: skipped, $((free_kib / 1048576)) GiB free on disk and" \
      "$((memory_kib / 1048576)) GiB of memory available, twice the file wanted of each"
  else
    echo "== ${large_gib} GiB"
    "$program" --mib $((large_gib * 1024)) --pieces 8,64 --repetitions 3 $drop
  fi
fi
