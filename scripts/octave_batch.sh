#!/usr/bin/env bash
# scripts/octave_batch.sh [OCTAVE ARGUMENTS...]: GNU Octave as every script
# and test here runs it: no window, no start-up files, no history. Octave 7
# may print "ignoring const execution_exception& while preparing to exit"
# when it exits; that line is Octave's own and is dropped. Standard error is
# merged into standard output; the exit status is Octave's.
# VEXLOAD_OCTAVE_LAUNCHER, when set, is put before octave (for example a
# valgrind command line).
set -uo pipefail
case "${1:-}" in
  -h | --help) sed -n '1{/^#!/d}; /^#/!q; s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
read -r -a launcher <<<"${VEXLOAD_OCTAVE_LAUNCHER:-}"
"${launcher[@]}" octave --no-gui --no-window-system --norc --quiet --no-history "$@" 2>&1 |
  { grep -v 'ignoring const execution_exception' || true; }
