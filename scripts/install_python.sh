#!/usr/bin/env bash
# Installs the Python package vexload with pip, offline, over the system's own
# build backend: installs the Debian packages it needs (VEXLOAD_PYTHON_PACKAGES
# in setup.sh) with apt-get, then runs pip install --no-build-isolation on the
# project's root:
#
#   scripts/install_python.sh                  into the user's site-packages (pip install --user)
#   scripts/install_python.sh --venv DIR       into the venv DIR, made with the system's site-packages if missing
#   scripts/install_python.sh --target DIR     into the folder DIR, for PYTHONPATH (pip install --target)
#
# The Python is the one the Debian packages are for (/usr/bin/python3 where
# apt-get is), or $PYTHON. NumPy comes from those packages: pip installs no
# dependency (--no-deps), except into a venv that lacks it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

usage() { sed -n '7,9s/^#  //p' "${BASH_SOURCE[0]}" >&2; exit 2; }
where=user folder=""
case "${1:-}" in
  "") ;;
  --venv | --target) [ "$#" -eq 2 ] || usage; where=${1#--}; folder=$2 ;;
  *) usage ;;
esac

install_packages "${VEXLOAD_PYTHON_PACKAGES[@]}"
python=${PYTHON:-}
if [ -z "$python" ]; then
  if command -v apt-get >/dev/null 2>&1 && [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; else python=python3; fi
fi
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
    [ -x "$folder/bin/python" ] || { log "Making the venv $folder"; "$python" -m venv --system-site-packages "$folder"; }
    python=$(cd "$folder" && pwd)/bin/python
    pip=("$python" -m pip)
    ;;
  target)
    mkdir -p "$folder"
    folder=$(cd "$folder" && pwd)
    pip=("$python" -m pip)
    pip_install+=(--target "$folder" --no-deps --upgrade)
    ;;
esac

log "Installing the package vexload: ${pip[*]} ${pip_install[*]}"
"${pip[@]}" "${pip_install[@]}"
# Imported from another folder, so that the sources cannot stand in for it.
cd /
pythonpath=""
[ "$where" = target ] && pythonpath=$folder
PYTHONPATH="$pythonpath" "$python" -c 'import vexload; print("vexload", vexload.VERSION, "from", vexload.__file__)'
case "$where" in
  user) echo "Installed for $python in its user site-packages." ;;
  venv) echo "Installed in the venv $folder: $python" ;;
  target) echo "Installed for $python in $folder; put it on PYTHONPATH." ;;
esac
