#!/usr/bin/env bash
# scripts/routes.sh: every install route of the README and of docs/, taken
# as a user takes it on a machine that scripts/demo.sh set up. Each code
# block that a page marks as a route (the line <!-- example: route --> right
# before it) runs as written, from the project's root, in a new shell (sh) or
# a new Octave (octave), twice: a route run again must work too. Each block
# also uses what it installed, in a new process that never saw the build
# tree (a load, the help, vexinfo on the sample). CI runs this between
# scripts/demo.sh and scripts/test.sh on a fresh machine.
#
#   scripts/routes.sh          runs every route, in the order of the pages
#   scripts/routes.sh --list   lists them and runs nothing
#
# The routes install for real, where the pages say: for you (pip's user
# site-packages, the venv and folders the pages name, ~/.local) and into
# Octave's packages (for every user when run as root). Ends with the line
# "routes: N passed, N failed"; exits 1 when a route failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

list_only=0
case "${1:-}" in
  "") [ "$#" -eq 0 ] || { echo "usage: scripts/routes.sh [--list]" >&2; exit 2; } ;;
  --list) list_only=1 ;;
  -h | --help) print_help "${BASH_SOURCE[0]}"; exit 0 ;;
  *) echo "usage: scripts/routes.sh [--list]" >&2; exit 2 ;;
esac
cd "$VEXLOAD_SOURCE_DIR" || exit 1
if [ "$list_only" -eq 0 ] && [ ! -f build/demo/sample.img ]; then
  echo "error: no build/demo/sample.img: run scripts/demo.sh first" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The route blocks of the pages, each into a file of its own: PAGE LINE
# LANGUAGE FILE, one a line. A block is fenced by ``` lines at the start of a
# line; its marker is the last line that is not blank before it.
shopt -s nullglob
pages=(README.md docs/*.md)
shopt -u nullglob
awk -v folder="$scratch" '
  FNR == 1 { previous = ""; inside = 0; skipping = 0 }
  inside && /^```[ \t]*$/ { inside = 0; close(file); next }
  inside { print > file; next }
  skipping && /^```[ \t]*$/ { skipping = 0; next }
  skipping { next }
  /^```/ {
    language = substr($0, 4)
    gsub(/[ \t]/, "", language)
    if (previous ~ /^[ \t]*<!--[ \t]*example:[ \t]*route[ \t]*-->[ \t]*$/) {
      count++
      file = folder "/route" count "." (language == "octave" || language == "matlab" ? "m" : "sh")
      printf "" > file
      printf "%s %d %s %s\n", FILENAME, FNR, language, file > (folder "/routes")
      inside = 1
    } else {
      skipping = 1
    }
    previous = ""
    next
  }
  NF { previous = $0 }
' "${pages[@]}"
touch "$scratch/routes"

passed=0 failed=0 total=$(wc -l <"$scratch/routes")
number=0
while read -r page line language file; do
  number=$((number + 1))
  echo
  echo "==== route $number of $total: $page:$line ($language)"
  sed 's/^/    /' "$file"
  [ "$list_only" -eq 1 ] && continue
  case "$language" in
    sh | bash) command=(bash -e "$file") ;;
    octave | matlab) command=("$VEXLOAD_SOURCE_DIR/scripts/octave_batch.sh" --eval "$(cat "$file")") ;;
    *) command=() ;;
  esac
  status=0
  if [ "${#command[@]}" -eq 0 ]; then
    echo "FAIL: a route must be a sh or octave block, not $language"
    status=1
  fi
  for run in 1 2; do
    [ "$status" -eq 0 ] || break
    echo "---- run $run"
    started=$SECONDS
    timeout --kill-after=30 1200 "${command[@]}" </dev/null 2>&1
    status=$?
    echo "---- run $run: exit status $status, $((SECONDS - started)) s"
  done
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: route $number, $page:$line"
  fi
done <"$scratch/routes"

echo
[ "$list_only" -eq 1 ] && exit 0
[ "$total" -gt 0 ] || { echo "error: the pages mark no route" >&2; exit 1; }
echo "routes: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
