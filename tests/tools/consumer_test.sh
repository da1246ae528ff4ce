#!/usr/bin/env bash
# The library as another C++ project uses it, from an install alone:
#   - cmake --install --component library into a scratch prefix P installs
#     exactly the public header, the static library, the CMake package and
#     the pkg-config module;
#   - a project of its own (tests/tools/consumer), copied to a scratch folder,
#     builds against P with find_package(vexload CONFIG) and, by hand, with the
#     flags of pkg-config vexload, in an environment that names nothing of the
#     build tree;
#   - each program, run in a clean environment from another folder, loads a
#     file that vexwrite wrote and reads its last image on its own, as the
#     expected lines state.
#
# Usage: consumer_test.sh CMAKE BUILD_DIR VEXWRITE CXX [CXX_FLAGS]
set -uo pipefail
cmake=$1
build=$(realpath "$2")
vexwrite=$(realpath "$3")
cxx=$4
cxx_flags=${5:-}
project_source=$(cd "$(dirname "$0")/consumer" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/data" "$work/elsewhere"

failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
files_under() {
  (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort
}
# A command in an environment of its own: no variable of the build's.
clean() {
  env -i HOME="$work/home" PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C "$@"
}

prefix=$work/prefix
echo "=== cmake --install $(basename "$build") --prefix $prefix --component library"
"$cmake" --install "$build" --prefix "$prefix" --component library >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install --component library"; }
installed=$(files_under "$prefix")
echo "$installed"
# The library's folder is the platform's (lib, or lib/<multiarch> for /usr).
archive=$(grep '/libvexload\.a$' <<<"$installed")
libdir=${archive%/libvexload.a}
expected=("include/vexload/vexload.h" "$libdir/cmake/vexload/vexloadConfig.cmake"
          "$libdir/cmake/vexload/vexloadConfigVersion.cmake" "$libdir/cmake/vexload/vexloadTargets.cmake"
          "$libdir/libvexload.a" "$libdir/pkgconfig/vexload.pc")
[[ $(grep -v "^$libdir/cmake/vexload/vexloadTargets-[a-z]*\.cmake\$" <<<"$installed") == "$(printf '%s\n' "${expected[@]}")" ]] ||
  fail "the library installs other files than its header, archive, CMake package and pkg-config module"

cp -r "$project_source" "$work/project"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
echo
echo "=== the project of its own, with find_package(vexload CONFIG) from $prefix"
clean "$cmake" -S "$work/project" -B "$work/project-build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" >"$work/configure.log" 2>&1 &&
  clean "$cmake" --build "$work/project-build" >"$work/build.log" 2>&1 ||
  { cat "$work/configure.log" "$work/build.log" 2>/dev/null; fail "the project does not build with find_package"; }
grep -qF "$build" "$work/project-build/CMakeCache.txt" && fail "the project's build names the build tree"

echo
pkg_flags=$(clean env PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs vexload) ||
  fail "pkg-config vexload"
echo "=== pkg-config --cflags --libs vexload: $pkg_flags"
# shellcheck disable=SC2086  # the flags are words
clean "$cxx" $cxx_flags -std=c++20 -O2 "$work/project/show_scan.cpp" $pkg_flags -o "$work/show_scan_pc" ||
  fail "the project does not build with pkg-config's flags"

cat >"$work/scan.json" <<'JSON'
{"segments": [
  {"bufferHeader": {"bufferFormat": -2, "packType": 14, "sizeX": 4, "sizeY": 3, "sizeZ": 2}},
  {"packed8": {"rows": 4, "samples": [10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42,
                                      13, 23, 33, 43, 14, 24, 34, 44, 15, 25, 35, 45]}},
  {"attribute": {"type": "scaleX", "lines": ["0.5 10", "mm", "Position"]}}
]}
JSON
"$vexwrite" "$work/scan.json" "$work/data/scan.img" || fail "vexwrite"
expected_lines=("Tarvo 70" "PackType 14" "IType -2" "Nx 4" "Ny 3" "Nz 2" "Nf 1" "UnitX 'mm'"
                "Data 10 20 30 40 11 21 31 41 12 22 32 42 13 23 33 43 14 24 34 44 15 25 35 45"
                "image 2 of 2: 13 23 33 43 14 24 34 44 15 25 35 45")
for program in "$work/project-build/show_scan" "$work/show_scan_pc"; do
  echo
  echo "=== cd elsewhere && $(basename "$program") ../data/scan.img, in a clean environment"
  shown=$(cd "$work/elsewhere" && clean "$program" ../data/scan.img) || fail "$(basename "$program") exited with $?"
  echo "$shown"
  for line in "${expected_lines[@]}"; do
    grep -qxF "$line" <<<"$shown" || fail "$(basename "$program") shows no line: $line"
  done
done

echo
if ((failures > 0)); then
  echo "consumer_test: $failures check(s) failed"
  exit 1
fi
echo "consumer_test: every check passed"
