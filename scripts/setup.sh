#!/usr/bin/env bash
# scripts/setup.sh: shared by the scripts in this folder, which source it:
# where the sources are, the Debian and Ubuntu packages of each feature,
# installing those that are missing, the compiler cache, configuring and
# building. Run by itself it only prints this.

VEXLOAD_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# print_help SCRIPT: the comment at the top of SCRIPT, after its #! line, as
# its --help shows it.
print_help() {
  sed -n '1{/^#!/d}; /^#/!q; s/^# \{0,1\}//p' "$1"
}

# help_or_no_arguments SCRIPT ARGUMENTS...: for a script that takes no
# arguments: exits 0 after its help for -h or --help, 2 for anything else.
help_or_no_arguments() {
  local script=$1
  shift
  case "${1:-}" in
    "") [ "$#" -eq 0 ] && return 0 ;;
    -h | --help) print_help "$script"; exit 0 ;;
  esac
  echo "usage: ${script#"$VEXLOAD_SOURCE_DIR"/} (no arguments; --help tells what it does)" >&2
  exit 2
}

# Debian and Ubuntu packages for what each feature needs to run, not only to
# build: --no-install-recommends leaves out what a package merely recommends,
# so each of those is named here.
#
# The main job (scripts/demo.sh): build the library and the Octave oct-file,
# write a sample file, load it in Octave and save a picture of it.
VEXLOAD_DEMO_PACKAGES=(
  g++ cmake ninja-build pkg-config zlib1g-dev     # the build and the library (zlib)
  nlohmann-json3-dev                              # vexwrite, which writes the sample file
  octave liboctave-dev                            # Octave and mkoctfile, for the oct-file and the MEX file
  make                                            # "pkg install" of the Octave package runs make
  libcli11-dev                                    # vexinfo, which cmake --install installs
  fonts-freefont-otf                              # Octave's default font: vexshow draws no text without it
  gnuplot-nox ghostscript                         # vexshow saving a .png without a display
)
# The whole test suite (scripts/test.sh): everything above and what the tests,
# the other builds and the tools need.
VEXLOAD_PACKAGES=(
  "${VEXLOAD_DEMO_PACKAGES[@]}"
  libdeflate-dev                                  # an inflater to compare with in benchmarks and fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev      # unit tests, benchmarks
  python3-numpy                                   # the vexinfo tests read its .npy files back
  clang valgrind                                  # fuzzing, sanitizers, memcheck
  clang-format                                    # the layout check of the C++ sources
  ccache                                          # the compiler cache of the test command's builds
  epstool                                         # vexshow saving .eps
  # The Windows build under Wine, and the build with macOS's standard
  # library; both build GoogleTest from its sources (googletest).
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 googletest
  libc++-dev libc++abi-dev
  g++-11                                          # the oldest g++ the documentation names, built with in CI
)
# The fuzzer and sanitizer runtimes of clang, a package of their own on newer
# releases and part of clang's own packages on older ones.
VEXLOAD_CLANG_RUNTIME_PACKAGE=libclang-rt-dev
# Installed where the release has them, and built against when found: ISA-L,
# a reference inflater of the benchmarks and the inflate differential fuzzer
# (not packaged for every architecture).
VEXLOAD_OPTIONAL_PACKAGES=(libisal-dev)

# The Python package vexload, alone (scripts/install_python.sh installs only these).
VEXLOAD_PYTHON_PACKAGES=(
  g++ zlib1g-dev python3-dev python3-numpy pybind11-dev           # the module
  python3-setuptools python3-wheel python3-pybind11               # pip's build backend (pyproject.toml)
  python3-pip python3-venv                                        # pip, and venvs with the system's NumPy
  python3-xarray python3-dask python3-distributed python3-zarr    # to_xarray, vexload.dask, Zarr stores
  python3-numcodecs python3-tifffile python3-fsspec python3-aiohttp  # OME-Zarr, OME-TIFF, the chunk index (over http)
  python3-tqdm                                                    # progress=True
)
# A wheel of it (scripts/install_python.sh --wheel), beside those.
VEXLOAD_WHEEL_PACKAGES=(python3-build)
# ... and with its tests (a venv, python -m build for the wheel), in the full list.
VEXLOAD_PACKAGES+=("${VEXLOAD_PYTHON_PACKAGES[@]}" "${VEXLOAD_WHEEL_PACKAGES[@]}" python3-pytest
                   python3-jsonschema  # the check of OME-Zarr's attributes against its rules
                   python3-mypy)  # the stubs test (mypy's stubtest)

log() { printf '\n==> %s\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "error: installing packages needs root or sudo" >&2
    return 1
  fi
}

package_installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = "installed" ]
}

clang_runtime_installed() {
  package_installed "$VEXLOAD_CLANG_RUNTIME_PACKAGE" ||
    dpkg-query -W -f='${db:Status-Status}\n' 'libclang-rt-*-dev' 2>/dev/null | grep -qx installed
}

# install_packages [PACKAGES...]: installs those that are missing, by default
# every package above and the clang runtime; does nothing when none is missing.
install_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "warning: no apt-get here; install the packages of scripts/setup.sh yourself" >&2
    return 0
  fi
  local wanted=("$@") want_runtime=0
  if [ "${#wanted[@]}" -eq 0 ]; then
    wanted=("${VEXLOAD_PACKAGES[@]}")
    clang_runtime_installed || want_runtime=1
  fi
  local missing=() package
  for package in "${wanted[@]}"; do
    package_installed "$package" || missing+=("$package")
  done
  local optional_missing=()
  # An optional package the package lists do not know is no reason to update
  # them: it is looked for again only when they are updated anyway.
  if [ "$#" -eq 0 ]; then
    for package in "${VEXLOAD_OPTIONAL_PACKAGES[@]}"; do
      package_installed "$package" || ! apt-cache show "$package" >/dev/null 2>&1 || optional_missing+=("$package")
    done
  fi
  if [ "${#missing[@]}" -eq 0 ] && [ "$want_runtime" -eq 0 ] && [ "${#optional_missing[@]}" -eq 0 ]; then
    log "All packages are installed"
    return 0
  fi
  log "Installing: ${missing[*]} ${optional_missing[*]}"
  local started=$SECONDS
  finish_interrupted_install || return 1
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "${VEXLOAD_APT_OPTIONS[@]}" update -q || return 1
  if [ "$want_runtime" -eq 1 ] && apt-cache show "$VEXLOAD_CLANG_RUNTIME_PACKAGE" >/dev/null 2>&1; then
    missing+=("$VEXLOAD_CLANG_RUNTIME_PACKAGE")
  fi
  local optional
  for optional in "${optional_missing[@]}" $([ "$#" -eq 0 ] && echo "${VEXLOAD_OPTIONAL_PACKAGES[@]}"); do
    package_installed "$optional" && continue
    [[ " ${missing[*]} " == *" $optional "* ]] && continue
    if apt-cache show "$optional" >/dev/null 2>&1; then
      missing+=("$optional")
    else
      echo "note: $optional is not packaged here; the build goes on without it" >&2
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  local output status
  output=$(mktemp)
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "${VEXLOAD_APT_OPTIONS[@]}" install -y -q \
    --no-install-recommends "${missing[@]}" 2>&1 | tee "$output"
  status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] && log "Installed $(apt_measurement "$output") in $((SECONDS - started)) s"
  rm -f "$output"
  return "$status"
}

# apt-get waits this long for another apt-get or dpkg of the machine to end.
VEXLOAD_APT_OPTIONS=(-o DPkg::Lock::Timeout=600)

# apt_measurement OUTPUT: "N packages, X MB to download, Y MB on disk", from
# what apt-get install printed, for the figures the README cites.
apt_measurement() {
  awk '
    / newly installed, / { packages = $3 }
    /^Need to get / && match($0, /[0-9.,]+ [kMG]?B of archives/) { download = substr($0, RSTART, RLENGTH - 12) }
    /^After this operation, / && match($0, /[0-9.,]+ [kMG]?B/) { disk = substr($0, RSTART, RLENGTH) }
    END { printf "%s packages, %s to download, %s on disk", packages + 0, download ? download : "0 B", disk ? disk : "0 B" }
  ' "$1"
}

# finish_interrupted_install: an apt-get or dpkg that was stopped half way
# (Ctrl-C, a lost session) leaves packages unpacked but not configured, and
# apt-get then refuses to install anything: dpkg finishes them first.
finish_interrupted_install() {
  if [ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ] || [ -n "$(dpkg --audit 2>/dev/null)" ]; then
    log "Finishing an install that was interrupted: dpkg --configure -a"
    as_root env DEBIAN_FRONTEND=noninteractive dpkg --configure -a || return 1
  fi
}

# configure_and_build BUILD_DIR [CMAKE_ARGUMENTS...] [-- TARGETS...]: BUILD_DIR
# is relative to the source folder; without TARGETS everything is built. An
# existing build folder keeps its generator.
configure_and_build() {
  local build_dir="$VEXLOAD_SOURCE_DIR/$1"
  shift
  local arguments=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do arguments+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  [ $# -gt 0 ] && targets=(--target "$@")
  local generator=()
  [ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
  # A build folder made before the compiler cache was in use takes it too.
  [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] &&
    arguments=(-DCMAKE_C_COMPILER_LAUNCHER="$CMAKE_C_COMPILER_LAUNCHER"
               -DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER" "${arguments[@]}")
  log "Configuring $build_dir"
  cmake -S "$VEXLOAD_SOURCE_DIR" -B "$build_dir" "${generator[@]}" "${arguments[@]}" || return 1
  log "Building $build_dir"
  cmake --build "$build_dir" --parallel "${targets[@]}" || return 1
}

# use_compiler_cache: the compiles of this script and of what it starts go
# through ccache, when it is installed: CMake's builds by its launcher
# (every new build folder, the nested builds of tests too), and what calls a
# compiler by name (pip's builds, mkoctfile) through ccache's folder of
# compiler names ahead on the PATH. The cache is ccache's own
# (~/.cache/ccache), so a fresh machine starts with an empty one; the same
# sources built in other folders (pip's, pkg's temporary ones) share entries.
use_compiler_cache() {
  command -v ccache >/dev/null 2>&1 || return 0
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_NOHASHDIR=true
  [ -d /usr/lib/ccache ] && export PATH="/usr/lib/ccache:$PATH"
  ccache --zero-stats >/dev/null
}

# Run rather than sourced: the help.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    "" | -h | --help) print_help "$0"; exit 0 ;;
    *) echo "usage: scripts/setup.sh (sourced by the other scripts; --help tells more)" >&2; exit 2 ;;
  esac
fi
