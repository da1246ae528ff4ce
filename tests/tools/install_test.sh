#!/usr/bin/env bash
# cmake --install as its users run it, and what it installs used from there
# alone: in another working folder, in a new Octave whose path holds only the
# installed folder.
#   - into a scratch prefix P: the file list is exactly vexinfo in P/bin, the
#     library for other C++ projects (its header, archive, CMake package and
#     pkg-config module; consumer_test.sh uses them), the oct-file with its
#     help and vexshow in Octave's site folders under P, and the MEX file with
#     its help and vexshow in P/share/vexload/mex; nothing is written outside P
#     (nor into the home folder);
#   - with DESTDIR: the same list under DESTDIR/P, and nothing in P itself;
#   - P/bin/vexinfo --version prints the version, and vexinfo loads a file
#     named from another working folder;
#   - a new Octave with the oct-file's folder added loads that file with the
#     installed oct-file, shows its help and, with the site m folder, vexshow
#     saves a PNG; the oct-file and m folders are those where Octave looks
#     when the prefix is Octave's own; the same with the MEX file's folder;
#   - the uninstall target removes what an install wrote, with and without
#     DESTDIR, and nothing else;
#   - a build without CLI11, so without vexinfo, refuses to install.
#
# Usage: install_test.sh CMAKE BUILD_DIR VEXWRITE VERSION [--octave]
set -uo pipefail
cmake=$1
build=$(realpath "$2")
vexwrite=$(realpath "$3")
version=$4
with_octave=${5:-}
octave_batch=$(realpath "$(dirname "$0")/../../scripts/octave_batch.sh")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/data" "$work/elsewhere"
export HOME=$work/home
unset OCTAVE_PATH DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME DESTDIR

failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# The files under a folder, one relative path a line.
files_under() {
  (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort
}

prefix=$work/prefix
echo "=== cmake --install $(basename "$build") --prefix $prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install --prefix"; }
installed=$(files_under "$prefix")
echo "$installed"

# bin/vexinfo; the library's header, archive, pkg-config module and the four
# files of its CMake package.
expected_count=8
[[ -x $prefix/bin/vexinfo ]] || fail "no executable bin/vexinfo"
[[ -f $prefix/include/vexload/vexload.h ]] || fail "no include/vexload/vexload.h"
for file in libvexload.a pkgconfig/vexload.pc cmake/vexload/vexloadConfig.cmake; do
  grep -qE "^lib(/[^/]+)?/$file\$" <<<"$installed" || fail "no lib/$file"
done
if [[ $with_octave == --octave ]]; then
  # Also the three MEX files, their help files and vexshow.m; the three
  # oct-files and their help files; vexshow.m for the oct-files.
  expected_count=$((expected_count + 14))
  mex_dir=$prefix/share/vexload/mex
  for file in vexload.mex vexload.m vexfinfo.mex vexfinfo.m vexread.mex vexread.m vexshow.m; do
    [[ -f $mex_dir/$file ]] || fail "no share/vexload/mex/$file"
  done
  oct_files=$(grep '/vexload\.oct$' <<<"$installed")
  m_files=$(grep '/vexshow\.m$' <<<"$installed" | grep -v '^share/vexload/mex/')
  if [[ $(wc -l <<<"$oct_files") -ne 1 || -z $oct_files || $(wc -l <<<"$m_files") -ne 1 || -z $m_files ]]; then
    fail "not one vexload.oct and one vexshow.m outside share/vexload/mex: ${oct_files:-no oct-file}; ${m_files:-no vexshow.m}"
  else
    oct_dir=$prefix/$(dirname "$oct_files")
    m_dir=$prefix/$(dirname "$m_files")
    for file in vexload.m vexfinfo.oct vexfinfo.m vexread.oct vexread.m; do
      [[ -f $oct_dir/$file ]] || fail "no $file beside $oct_files"
    done
  fi
fi
if [[ $(wc -l <<<"$installed") -ne $expected_count ]]; then
  fail "$(wc -l <<<"$installed") files installed, not $expected_count"
fi

staged=$work/stage
unwritten=$work/unwritten-prefix
echo
echo "=== DESTDIR=$staged cmake --install $(basename "$build") --prefix $unwritten"
DESTDIR=$staged "$cmake" --install "$build" --prefix "$unwritten" >"$work/install-destdir.log" 2>&1 ||
  { cat "$work/install-destdir.log"; fail "cmake --install with DESTDIR"; }
if [[ -d $staged$unwritten ]]; then
  staged_files=$(files_under "$staged$unwritten")
  [[ $staged_files == "$installed" ]] || fail "DESTDIR installs other files: $staged_files"
  echo "$(wc -l <<<"$staged_files") files under DESTDIR$unwritten, the same list"
else
  fail "nothing under DESTDIR$unwritten"
fi
[[ ! -e $unwritten ]] || fail "cmake --install with DESTDIR wrote into the prefix itself"
[[ $(files_under "$staged" | wc -l) -eq $(wc -l <<<"$installed") ]] || fail "DESTDIR holds files outside the prefix"
left_at_home=$(find "$HOME" -mindepth 1)
[[ -z $left_at_home ]] || fail "cmake --install wrote into the home folder: $left_at_home"

cat >"$work/scan.json" <<'JSON'
{"segments": [
  {"bufferHeader": {"bufferFormat": -2, "sizeX": 4, "sizeY": 3}},
  {"raw": {"class": "uint8", "samples": [10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120]}},
  {"attribute": {"type": "scaleX", "lines": ["0.5 10", "mm", "Position"]}},
  {"attribute": {"type": "comment", "text": "run 3"}}
]}
JSON
"$vexwrite" "$work/scan.json" "$work/data/scan.img" || fail "vexwrite"

echo
echo "=== $prefix/bin/vexinfo --version"
version_text=$("$prefix/bin/vexinfo" --version) || fail "vexinfo --version"
echo "$version_text"
[[ $version_text == "vexinfo $version, library \$Version: $version\$"* ]] || fail "vexinfo --version does not name $version"

echo
echo "=== cd elsewhere && $prefix/bin/vexinfo ../data/scan.img"
shown=$(cd "$work/elsewhere" && "$prefix/bin/vexinfo" ../data/scan.img) || fail "vexinfo ../data/scan.img"
echo "$shown"
for line in "Source      '../data/scan.img'" "Data        uint8 4x3, min 10, max 120" "Nx          4" \
            "ScaleX      factor 0.5, offset 10" "UnitX       'mm'" "Comment1    'run 3'"; do
  grep -qxF "$line" <<<"$shown" || fail "vexinfo shows no line: $line"
done
(cd "$work/elsewhere" && "$prefix/bin/vexinfo" missing.img 2>/dev/null)
[[ $? -eq 1 ]] || fail "vexinfo of a missing file does not exit with ErrorCode 1"

# in_new_octave TITLE: the Octave code on standard input in a new Octave
# started in the other working folder.
in_new_octave() {
  local code
  code=$(cat)
  echo
  echo "=== $1"
  (cd "$work/elsewhere" && "$octave_batch" --eval "$code") || fail "$1"
}

if [[ $with_octave == --octave && -n ${oct_dir:-} ]]; then
  export VEXLOAD_TEST_PREFIX=$prefix VEXLOAD_TEST_OCT_DIR=$oct_dir VEXLOAD_TEST_M_DIR=$m_dir
  export VEXLOAD_TEST_MEX_DIR=$mex_dir
  in_new_octave "a new Octave: addpath of the installed oct-file's folder; s = vexload('../data/scan.img')" <<'OCTAVE'
assert(isempty(which('vexload')), 'another vexload is on the path of a new Octave: %s', which('vexload'));
oct_dir = getenv('VEXLOAD_TEST_OCT_DIR');
addpath(oct_dir);
installed = which('vexload')
assert(installed, fullfile(oct_dir, 'vexload.oct'));
assert(exist('vexload'), 3);
s = vexload('../data/scan.img');
printf('Source %s, Data %s %dx%d, ScaleX [%g; %g] %s, Comment1 %s\n', s.Source, class(s.Data), size(s.Data), ...
       s.ScaleX, s.UnitX, s.Comment1);
assert(s.Data, uint8(reshape(10:10:120, 4, 3)));
assert({s.Source, s.UnitX, s.LabelX, s.Comment1}, {'../data/scan.img', 'mm', 'Position', 'run 3'});
assert(s.ScaleX, [0.5; 10]);
[info, images] = vexfinfo('../data/scan.img');
assert(isequal(info, rmfield(s, 'Data')) && images == 1);
assert(vexread('../data/scan.img', 1), s.Data);
assert(which('vexread'), fullfile(oct_dir, 'vexread.oct'));
help_text = evalc('help vexload');
assert(~isempty(strfind(help_text, 'Load an image data file')), 'help vexload shows no help');
% Where Octave looks for site functions when the prefix is its own home.
prefix = getenv('VEXLOAD_TEST_PREFIX');
site = @(folder) fullfile(OCTAVE_HOME(), folder(numel(prefix) + 2:end));
config = __octave_config_info__();
assert(site(oct_dir), config.localapioctfiledir);
assert(site(getenv('VEXLOAD_TEST_M_DIR')), config.localfcnfiledir);
addpath(getenv('VEXLOAD_TEST_M_DIR'));
shown_by = which('vexshow')
vexshow(s, 1, 'scan.png');
fid = fopen('scan.png', 'r');
assert(fid >= 0, 'vexshow saved no scan.png');
start = fread(fid, 8).';
fclose(fid);
printf('scan.png begins %s\n', sprintf('%02X ', start));
assert(start, [137 80 78 71 13 10 26 10]);
delete('scan.png');
OCTAVE

  in_new_octave "a new Octave: addpath of the installed MEX file's folder; s = vexload('../data/scan.img')" <<'OCTAVE'
assert(isempty(which('vexload')), 'another vexload is on the path of a new Octave: %s', which('vexload'));
mex_dir = getenv('VEXLOAD_TEST_MEX_DIR');
addpath(mex_dir);
installed = which('vexload')
assert(installed, fullfile(mex_dir, 'vexload.mex'));
s = vexload('../data/scan.img');
printf('Source %s, Data %s %dx%d, ScaleX [%g; %g] %s, Comment1 %s\n', s.Source, class(s.Data), size(s.Data), ...
       s.ScaleX, s.UnitX, s.Comment1);
assert(s.Data, uint8(reshape(10:10:120, 4, 3)));
assert({s.Source, s.UnitX, s.LabelX, s.Comment1}, {'../data/scan.img', 'mm', 'Position', 'run 3'});
assert(~isempty(strfind(evalc('help vexload'), 'Load an image data file')), 'help vexload shows no help');
assert(which('vexshow'), fullfile(mex_dir, 'vexshow.m'));
assert(which('vexread'), fullfile(mex_dir, 'vexread.mex'));
assert(vexread('../data/scan.img', 1), s.Data);
assert(isequal(vexfinfo('../data/scan.img'), rmfield(s, 'Data')));
OCTAVE
fi

# The uninstall target removes what the last install wrote, with and without
# DESTDIR, and leaves the files of other packages and a second run alone.
uninstalled=$work/uninstalled-prefix
mkdir -p "$uninstalled/bin" "$staged$uninstalled/bin"
touch "$uninstalled/bin/other-tool" "$staged$uninstalled/bin/other-tool"
for destdir in "" "$staged"; do
  echo
  echo "=== ${destdir:+DESTDIR=$destdir }cmake --install, then cmake --build $(basename "$build") --target uninstall, twice"
  DESTDIR=$destdir "$cmake" --install "$build" --prefix "$uninstalled" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install before the uninstall"; }
  [[ $(files_under "$destdir$uninstalled" | wc -l) -gt 1 ]] || fail "nothing installed before the uninstall"
  for run in 1 2; do
    DESTDIR=$destdir "$cmake" --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 ||
      { cat "$work/uninstall.log"; fail "uninstall, run $run"; }
  done
  left=$(files_under "$destdir$uninstalled")
  echo "left: $left"
  [[ $left == bin/other-tool ]] || fail "the uninstall left $left, not only bin/other-tool"
  [[ ! -e $destdir$uninstalled/share/vexload ]] || fail "the uninstall left share/vexload"
done

# A build that could not make vexinfo (no CLI11) refuses to install, naming
# the package, before it writes anything.
source_dir=$(realpath "$(dirname "$0")/../..")
echo
echo "=== a build without CLI11: cmake --install fails and writes nothing"
"$cmake" -S "$source_dir" -B "$work/without-cli11" -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DVEXLOAD_TESTS=OFF \
  -DVEXLOAD_OCTAVE=OFF -DVEXLOAD_PYTHON=OFF -DVEXLOAD_MATLAB=OFF -DVEXLOAD_BENCH=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configuring a build without CLI11"; }
if "$cmake" --install "$work/without-cli11" --prefix "$work/without-cli11-prefix" >"$work/install.log" 2>&1; then
  fail "cmake --install without vexinfo succeeded"
fi
grep -o 'vexinfo was not built.*' "$work/install.log"
grep -q 'libcli11-dev' "$work/install.log" || fail "the failed install does not name libcli11-dev"
[[ ! -e $work/without-cli11-prefix ]] || fail "the failed install wrote $(files_under "$work/without-cli11-prefix")"

echo
if ((failures > 0)); then
  echo "install_test: $failures check(s) failed"
  exit 1
fi
echo "install_test: every check passed"
