#!/usr/bin/env bash
# Installs the Python package vexload for this machine's python3: installs the
# Debian packages it needs (VEXLOAD_PYTHON_PACKAGES in setup.sh) with apt-get,
# builds the module in build-python/ and copies the package into the user's
# site-packages, or into the folder given as the first argument.
#
#   scripts/install_python.sh [FOLDER]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

install_packages "${VEXLOAD_PYTHON_PACKAGES[@]}"
destination=()
[ "$#" -ge 1 ] && destination=("-DVEXLOAD_PYTHON_INSTALL_DIR=$(mkdir -p "$1" && cd "$1" && pwd)")
configure_and_build build-python -DCMAKE_BUILD_TYPE=Release -DVEXLOAD_TESTS=OFF -DVEXLOAD_BENCH=OFF \
  -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_MATLAB=OFF "${destination[@]}"
build="$VEXLOAD_SOURCE_DIR/build-python"
python=$(sed -n 's/^VEXLOAD_PYTHON_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
folder=$(sed -n 's/^VEXLOAD_PYTHON_INSTALL_DIR:PATH=//p' "$build/CMakeCache.txt")
if [ -z "$python" ] || [ ! -d "$build/python/vexload" ]; then
  echo "error: the Python module was not built (see the configure output above)" >&2
  exit 1
fi
log "Installing the package vexload into $folder"
cmake --install "$build" --component python
PYTHONPATH="$folder${PYTHONPATH:+:$PYTHONPATH}" "$python" -c \
  'import vexload; print("vexload", vexload.VERSION, "from", vexload.__file__)'
if [ "$#" -ge 1 ]; then
  echo "Installed for $python; put $folder on PYTHONPATH."
else
  echo "Installed for $python in its user site-packages."
fi
