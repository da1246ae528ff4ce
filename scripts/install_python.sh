#!/usr/bin/env bash
# scripts/install_python.sh: installs the Python package vexload with pip,
# offline, over the system's own build backend. First installs the Debian
# packages it needs that are missing (VEXLOAD_PYTHON_PACKAGES in setup.sh,
# with apt-get), then runs pip install --no-build-isolation --no-index on the
# project's root:
#
#   scripts/install_python.sh                  into the user's site-packages (pip install --user)
#   scripts/install_python.sh --venv DIR       into the venv DIR, made with the system's site-packages if missing
#   scripts/install_python.sh --target DIR     into the folder DIR, for PYTHONPATH (pip install --target)
#   scripts/install_python.sh --wheel DIR      builds a wheel into DIR (python3 -m build), to install elsewhere
#
# Then it imports what it installed in a new Python, from another folder, and
# prints its version and where it comes from. Run again, it installs again;
# a venv that a stopped run left without pip is made whole first.
#
# The Python is the one the Debian packages are for (/usr/bin/python3 where
# apt-get is), or $PYTHON. NumPy comes from those packages: pip installs no
# dependency (--no-deps), except into a venv that lacks it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

usage() {
  echo "usage:" >&2
  sed -n '8,11s/^#  //p' "${BASH_SOURCE[0]}" >&2
  exit 2
}
where=user folder=""
case "${1:-}" in
  "") [ "$#" -eq 0 ] || usage ;;
  -h | --help) print_help "${BASH_SOURCE[0]}"; exit 0 ;;
  --venv | --target | --wheel) [ "$#" -eq 2 ] && [ -n "$2" ] || usage; where=${1#--}; folder=$2 ;;
  *) usage ;;
esac

packages=("${VEXLOAD_PYTHON_PACKAGES[@]}")
[ "$where" = wheel ] && packages+=("${VEXLOAD_WHEEL_PACKAGES[@]}")
install_packages "${packages[@]}"
python=${PYTHON:-}
if [ -z "$python" ]; then
  if command -v apt-get >/dev/null 2>&1 && [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; else python=python3; fi
fi
command -v "$python" >/dev/null 2>&1 ||
  { echo "error: no $python; install it with: sudo apt-get install python3" >&2; exit 1; }
# Every pip here reads no configuration of its own and fetches nothing.
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore
pip_install=(install --no-build-isolation "$VEXLOAD_SOURCE_DIR")
case "$where" in
  user)
    # Debian marks its Python as managed by apt (PEP 668), and pip then
    # refuses --user. Only vexload itself goes to ~/.local (--no-deps), so no
    # package of the system is replaced.
    managed=$("$python" -c 'import os, sysconfig; print(os.path.exists(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED")))')
    pip=("$python" -m pip)
    pip_install+=(--user --no-deps)
    [ "$managed" = True ] && pip_install+=(--break-system-packages)
    ;;
  venv)
    # A venv whose making was stopped (or failed: no python3-venv) has its
    # Python but no pip; making it again over itself completes it.
    if ! [ -x "$folder/bin/python" ] || ! "$folder/bin/python" -m pip --version >/dev/null 2>&1; then
      log "Making the venv $folder"
      "$python" -m venv --system-site-packages "$folder"
    fi
    python=$(cd "$folder" && pwd)/bin/python
    pip=("$python" -m pip)
    ;;
  target)
    mkdir -p "$folder"
    folder=$(cd "$folder" && pwd)
    pip=("$python" -m pip)
    pip_install+=(--target "$folder" --no-deps --upgrade)
    ;;
  wheel)
    mkdir -p "$folder"
    folder=$(cd "$folder" && pwd)
    ;;
esac

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ "$where" = wheel ]; then
  # From a folder of its own: "python3 -m build" run from the project's root
  # would import CMake's build/ folder as the module build.
  log "Building a wheel: $python -m build --wheel --no-isolation --outdir $folder $VEXLOAD_SOURCE_DIR"
  (cd "$scratch" && "$python" -m build --wheel --no-isolation --outdir "$folder" "$VEXLOAD_SOURCE_DIR")
  wheel=$(ls -t "$folder"/vexload-*.whl | head -n 1)
  # What the check below imports: the wheel, installed into a folder of its own.
  "$python" -m pip install --quiet --no-deps --target "$scratch/installed" "$wheel"
  installed=$scratch/installed
else
  log "Installing the package vexload: ${pip[*]} ${pip_install[*]}"
  "${pip[@]}" "${pip_install[@]}"
  installed=""
  [ "$where" = target ] && installed=$folder
fi

# A new Python, from another folder, so that the sources cannot stand in for
# the package: its version, where it comes from, and a call into the module.
(cd / && PYTHONPATH="$installed" "$python" -c '
import vexload
try:
    vexload.load("/nonexistent/scan.img")
except vexload.OpenFailedError as error:
    print("vexload", vexload.__version__, "from", vexload.__file__, "| a missing file:", error.strerror)
')
case "$where" in
  user) echo "Installed for $python in its user site-packages." ;;
  venv) echo "Installed in the venv $folder: $python" ;;
  target) echo "Installed for $python in $folder; put it on PYTHONPATH." ;;
  wheel) echo "Built $wheel; install it with: pip install $wheel" ;;
esac
