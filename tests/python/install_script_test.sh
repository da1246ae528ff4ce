#!/usr/bin/env bash
# scripts/install_python.sh as a user runs it again after a run that was
# stopped: over a venv that has its Python but no pip (what a venv whose
# making was interrupted, or failed for want of python3-venv, is left as), then
# once more over the whole venv; into a folder, twice. Each install is then
# imported in a new Python, from another folder, and loads a file.
#
# Usage: install_script_test.sh SOURCE_DIR VEXWRITE
set -uo pipefail
source_dir=$(realpath "$1")
vexwrite=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/elsewhere"
export HOME=$work/home
unset PYTHONPATH
export PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1

cat >"$work/scan.json" <<'JSON'
{"segments": [
  {"bufferHeader": {"bufferFormat": -2, "sizeX": 4, "sizeY": 3}},
  {"raw": {"class": "uint8", "samples": [10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120]}}
]}
JSON
"$vexwrite" "$work/scan.json" "$work/elsewhere/scan.img" || exit 1

failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# loads PYTHON [PYTHONPATH]: the installed package loads scan.img in a new
# Python started in another folder.
loads() {
  (cd "$work/elsewhere" && PYTHONPATH=${2:-} "$1" -c '
import vexload
r = vexload.load("scan.img")
assert r.Data.tolist() == [[10, 50, 90], [20, 60, 100], [30, 70, 110], [40, 80, 120]], r.Data
print("loaded scan.img with", vexload.__file__)')
}

python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3)
venv=$work/venv
# What "python3 -m venv V" leaves when it is stopped before its pip: nothing
# of the system's site-packages is seen either, so neither is the system's pip.
"$python" -m venv --without-pip "$venv" || exit 1
echo "=== a venv without pip: $(ls "$venv/bin" | tr '\n' ' ')"
for run in 1 2; do
  echo
  echo "=== run $run: scripts/install_python.sh --venv $venv"
  "$source_dir/scripts/install_python.sh" --venv "$venv" >"$work/install.log" 2>&1 ||
    { tail -n 20 "$work/install.log"; fail "install_python.sh --venv, run $run"; continue; }
  grep -E '^==> Making the venv|^vexload ' "$work/install.log"
  loads "$venv/bin/python" || fail "the venv's Python does not load scan.img after run $run"
done

target=$work/packages
for run in 1 2; do
  echo
  echo "=== run $run: scripts/install_python.sh --target $target"
  "$source_dir/scripts/install_python.sh" --target "$target" >"$work/install.log" 2>&1 ||
    { tail -n 20 "$work/install.log"; fail "install_python.sh --target, run $run"; continue; }
  grep -E '^vexload ' "$work/install.log"
  loads "$python" "$target" || fail "PYTHONPATH=$target does not load scan.img after run $run"
done

echo
if ((failures > 0)); then
  echo "install_script_test: $failures check(s) failed"
  exit 1
fi
echo "install_script_test: every check passed"
