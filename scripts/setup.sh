# Shared by the scripts in this folder (sourced, not run): where the sources
# are, installing what the build needs, configuring and building.

VEXLOAD_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian and Ubuntu packages for the build, the tests and the tools around them.
VEXLOAD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  zlib1g-dev libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev
  clang valgrind
  python3-numpy gnuplot-nox
  octave liboctave-dev
)
# The fuzzer and sanitizer runtimes of clang, a package of their own on newer
# releases and part of clang's own packages on older ones.
VEXLOAD_CLANG_RUNTIME_PACKAGE=libclang-rt-dev
# Installed where the release has them, and built against when found: ISA-L,
# a reference inflater of the benchmarks and the inflate differential fuzzer
# (not packaged for every architecture).
VEXLOAD_OPTIONAL_PACKAGES=(libisal-dev)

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

# Installs the packages that are missing; does nothing when none is.
install_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "warning: no apt-get here; install the packages of scripts/setup.sh yourself" >&2
    return 0
  fi
  local missing=() package
  for package in "${VEXLOAD_PACKAGES[@]}"; do
    package_installed "$package" || missing+=("$package")
  done
  local want_runtime=0 optional_missing=()
  clang_runtime_installed || want_runtime=1
  # An optional package the package lists do not know is no reason to update
  # them: it is looked for again only when they are updated anyway.
  for package in "${VEXLOAD_OPTIONAL_PACKAGES[@]}"; do
    package_installed "$package" || ! apt-cache show "$package" >/dev/null 2>&1 || optional_missing+=("$package")
  done
  if [ "${#missing[@]}" -eq 0 ] && [ "$want_runtime" -eq 0 ] && [ "${#optional_missing[@]}" -eq 0 ]; then
    log "All packages are installed"
    return 0
  fi
  log "Installing: ${missing[*]} ${optional_missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  if [ "$want_runtime" -eq 1 ] && apt-cache show "$VEXLOAD_CLANG_RUNTIME_PACKAGE" >/dev/null 2>&1; then
    missing+=("$VEXLOAD_CLANG_RUNTIME_PACKAGE")
  fi
  for package in "${VEXLOAD_OPTIONAL_PACKAGES[@]}"; do
    package_installed "$package" && continue
    if apt-cache show "$package" >/dev/null 2>&1; then
      missing+=("$package")
    else
      echo "note: $package is not packaged here; the build goes on without it" >&2
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure_and_build BUILD_DIR [CMAKE_ARGUMENTS...]: BUILD_DIR is relative
# to the source folder. An existing build folder keeps its generator.
configure_and_build() {
  local build_dir="$VEXLOAD_SOURCE_DIR/$1"
  shift
  local generator=()
  [ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
  log "Configuring $build_dir"
  cmake -S "$VEXLOAD_SOURCE_DIR" -B "$build_dir" "${generator[@]}" "$@" || return 1
  log "Building $build_dir"
  cmake --build "$build_dir" --parallel || return 1
}
