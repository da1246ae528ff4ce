#!/usr/bin/env bash
# fuzz/run_long.sh [SECONDS] [WORKERS]: the long fuzzing run, outside CI, on a
# machine that can be left to it: fuzz/run.sh with SECONDS (default 3600) of
# fuzzing the whole call on WORKERS (default: every core), and as long again
# for the byte-delta decoder's differential target. CI fuzzes for a minute
# (scripts/test.sh, VEXLOAD_FUZZ_SECONDS); the findings of either run go to
# fuzz/regressions/ and fuzz/byte_delta_regressions/, kept in git, which every
# later run replays, CI's too.
set -euo pipefail
case "${1:-}" in
  -h | --help) sed -n '1{/^#!/d}; /^#/!q; s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
seconds=${1:-3600}
workers=${2:-$(nproc)}
VEXLOAD_DELTA_FUZZ_SECONDS=${VEXLOAD_DELTA_FUZZ_SECONDS:-$seconds} exec "$(dirname "$0")/run.sh" "$seconds" "$workers"
