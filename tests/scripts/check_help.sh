#!/usr/bin/env bash
# Every script of scripts/ and .ci/run answers --help with what it does, on
# standard output, and exit status 0, and does nothing else: no package
# check, no build, no Octave (nothing a script logs with "==> "), within
# seconds.
#
# Usage: check_help.sh SOURCE_DIR
set -uo pipefail
source_dir=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch

failures=0
checked=0
for script in "$source_dir"/scripts/*.sh "$source_dir/.ci/run"; do
  name=${script#"$source_dir"/}
  checked=$((checked + 1))
  status=0
  timeout 30 "$script" --help </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  problem=""
  if [[ $status -ne 0 ]]; then
    problem="exit status $status"
  elif [[ ! -s $scratch/out ]]; then
    problem="no help on standard output"
  elif grep -q '^==> ' "$scratch/out" "$scratch/err"; then
    problem="it did more than show its help: $(grep -h '^==> ' "$scratch/out" "$scratch/err" | head -n 1)"
  fi
  if [[ -n $problem ]]; then
    failures=$((failures + 1))
    echo "FAIL  $name --help: $problem"
    sed 's/^/      /' "$scratch/err" | head -n 5
  else
    echo "ok    $name --help: $(head -n 1 "$scratch/out")"
  fi
done
echo "scripts help: $((checked - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
