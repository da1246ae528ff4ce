#!/usr/bin/env bash
# The Octave package as its users install it, from the archive alone:
#   local   "pkg install -local", as a user installs, into the home folder (a
#           scratch one here), where Octave looks by default;
#   global  "pkg install -global", as root installs, into a scratch prefix with
#           package lists of its own, so that the machine's Octave stays as it is.
# Each step runs in a new Octave started in a scratch folder, with the path
# Octave starts with: nothing of the build tree is on it, and no vexload is
# found before "pkg load". Each in a new Octave: the package loads a file,
# "help vexload" shows the help, vexshow saves a PNG; "pkg uninstall" then
# leaves no package listed and none of its files. Last, an install without
# make stops at once with an error that names make.
#
# Usage: octave_package_test.sh ARCHIVE VEXWRITE
set -uo pipefail
archive=$(realpath "$1")
vexwrite=$(realpath "$2")
octave_batch=$(realpath "$(dirname "$0")/../../scripts/octave_batch.sh")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/home" "$work/global"
# A home of its own for the user's packages; nothing from the environment adds
# to Octave's path or chooses a display.
export HOME=$work/home
unset OCTAVE_PATH DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
export VEXLOAD_TEST_ARCHIVE=$archive
export VEXLOAD_TEST_GLOBAL_PREFIX=$work/global

cat >"$work/scan.json" <<'JSON'
{"segments": [
  {"bufferHeader": {"bufferFormat": -2, "sizeX": 4, "sizeY": 3}},
  {"raw": {"class": "uint8", "samples": [10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120]}},
  {"attribute": {"type": "scaleX", "lines": ["0.5 10", "mm", "Position"]}},
  {"attribute": {"type": "comment", "text": "run 3"}}
]}
JSON
"$vexwrite" "$work/scan.json" "$work/run/scan.img" || exit 1

failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# in_new_octave MODE TITLE: runs the Octave code on standard input in a new
# Octave in the scratch folder. In the global mode pkg is first pointed at the
# scratch prefix and its list, as every Octave of the machine would be; in the
# local mode at an empty global list, so that a package that the machine has
# for every user stays out of sight.
in_new_octave() {
  local mode=$1 title=$2 code prologue
  code=$(cat)
  if [[ $mode == global ]]; then
    prologue="packages = getenv('VEXLOAD_TEST_GLOBAL_PREFIX'); pkg('prefix', packages, packages);
pkg('global_list', fullfile(packages, 'octave_packages'));"
  else
    prologue="pkg('global_list', fullfile(getenv('VEXLOAD_TEST_GLOBAL_PREFIX'), 'no_machine_packages'));"
  fi
  echo
  echo "=== [$mode] $title"
  (cd "$work/run" && "$octave_batch" --eval "$prologue
$code") || { fail "[$mode] $title"; return 1; }
}

# After "pkg load vexload": vexload is the oct-file that pkg install built,
# under VEXLOAD_TEST_PACKAGES_ROOT.
loaded_from_package='pkg load vexload
installed = which("vexload")
root = getenv("VEXLOAD_TEST_PACKAGES_ROOT");
assert(strncmp(installed, root, numel(root)), "vexload comes from %s, not from the package under %s", installed, root);
assert(exist("vexload"), 3);
[~, ~, extension] = fileparts(installed);
assert(extension, ".oct");'

# check_mode MODE FLAG PACKAGES_ROOT
check_mode() {
  local mode=$1 flag=$2 list
  export VEXLOAD_TEST_PACKAGES_ROOT=$3
  if [[ $mode == global ]]; then list=global_packages; else list=local_packages; fi

  in_new_octave "$mode" "pkg install $flag $(basename "$archive")" <<OCTAVE || return
assert(isempty(which('vexload')), 'another vexload is on the path of a new Octave: %s', which('vexload'));
pkg('install', '$flag', getenv('VEXLOAD_TEST_ARCHIVE'));
pkg list
[local_packages, global_packages] = pkg('list');
names = cellfun(@(p) p.name, $list, 'UniformOutput', false);
assert(any(strcmp(names, 'vexload')), 'vexload is not among the $list after pkg install');
OCTAVE

  in_new_octave "$mode" "pkg load vexload; s = vexload('scan.img')" <<OCTAVE
$loaded_from_package
s = vexload('scan.img')
assert(s.Data, uint8(reshape(10:10:120, 4, 3)));
assert([s.Nx s.Ny s.Nz s.Nf s.IType s.PackType s.Tarvo], [4 3 1 1 -2 0 70]);
assert(s.Source, 'scan.img');
assert(s.ScaleX, [0.5; 10]);
assert({s.UnitX, s.LabelX, s.Comment1}, {'mm', 'Position', 'run 3'});
assert(numel(fieldnames(s)), 31);
[info, images] = vexfinfo('scan.img');
assert(isequal(info, rmfield(s, 'Data')) && images == 1);
assert(vexread('scan.img', 1), s.Data);
assert(strncmp(which('vexread'), fileparts(installed), numel(fileparts(installed))), 'vexread is %s', which('vexread'));
loaded = true;
try
  vexload('missing.img');
catch failure
  loaded = false;
  printf('vexload(''missing.img''): %s: %s\n', failure.identifier, strtrim(failure.message));
  assert(strncmp(failure.identifier, 'vexload:', 8), 'not the library''s error: %s', failure.identifier);
end
assert(~loaded, 'a missing file loaded');
OCTAVE

  in_new_octave "$mode" "pkg load vexload; help vexload" <<OCTAVE
$loaded_from_package
help_text = evalc('help vexload');
help_lines = strsplit(help_text, "\n");
printf('%s\n', help_lines{1:min(8, end)});
assert(~isempty(strfind(help_text, installed)), 'help vexload does not name the installed oct-file');
assert(~isempty(strfind(help_text, 'Load an image data file')), 'help vexload shows no help');
assert(exist(fullfile(fileparts(installed), 'vexload.m'), 'file') == 2, 'no help file beside %s', installed);
for name = {'vexfinfo', 'vexread'}
  assert(~isempty(strfind(evalc(['help ' name{1}]), upper(name{1}))), 'help %s shows no help', name{1});
  assert(exist(fullfile(fileparts(installed), [name{1} '.m']), 'file') == 2, 'no %s.m beside the oct-files', name{1});
end
% Only what users call: the build's help maker stays in the archive.
assert(isempty(which('write_help_header')), 'the package installs %s', which('write_help_header'));
OCTAVE

  in_new_octave "$mode" "pkg load vexload; vexshow(vexload('scan.img'), 1, 'scan.png')" <<OCTAVE
$loaded_from_package
shown_by = which('vexshow')
assert(strncmp(shown_by, root, numel(root)), 'vexshow comes from %s', shown_by);
vexshow(vexload('scan.img'), 1, 'scan.png');
fid = fopen('scan.png', 'r');
assert(fid >= 0, 'vexshow saved no scan.png');
start = fread(fid, 8).';
fclose(fid);
printf('scan.png: %d bytes, beginning %s\n', dir('scan.png').bytes, sprintf('%02X ', start));
assert(start, [137 80 78 71 13 10 26 10]);
delete('scan.png');
OCTAVE

  in_new_octave "$mode" "pkg uninstall $flag vexload" <<OCTAVE
[local_packages, global_packages] = pkg('list');
installed_dirs = cellfun(@(p) p.dir, $list, 'UniformOutput', false);
pkg('uninstall', '$flag', 'vexload');
pkg list
[local_packages, global_packages] = pkg('list');
assert(isempty($list), 'pkg list still holds %d package(s) after pkg uninstall', numel($list));
for index = 1:numel(installed_dirs)
  assert(~exist(installed_dirs{index}, 'dir'), '%s is left after pkg uninstall', installed_dirs{index});
end
OCTAVE

  in_new_octave "$mode" "after pkg uninstall: pkg load vexload" <<'OCTAVE'
assert(isempty(which('vexload')), 'vexload is still found: %s', which('vexload'));
loaded = true;
try
  pkg load vexload
catch failure
  loaded = false;
  printf('pkg load vexload: %s\n', failure.message);
end
assert(~loaded, 'pkg load vexload went on after pkg uninstall');
OCTAVE
  local left
  left=$(find "$VEXLOAD_TEST_PACKAGES_ROOT" -path '*vexload*')
  echo "files of the package left under the $mode packages: ${left:-none}"
  [[ -z $left ]] || fail "[$mode] pkg uninstall left files"
}

check_mode local -local "$HOME"
check_mode global -global "$VEXLOAD_TEST_GLOBAL_PREFIX"

# Without make, pre_install names it before pkg begins to build, and nothing
# is installed. The PATH keeps every program but make; it is set in Octave,
# which puts its own folders before the PATH that it is started with.
search_path=""
IFS=: read -r -a path_folders <<<"$PATH"
for folder in "${path_folders[@]}"; do
  if [[ -n $folder && -x $folder/make ]]; then
    links=$(mktemp -d "$work/path-without-make-XXXX")
    ln -s "$folder"/* "$links"/
    rm "$links/make"
    folder=$links
  fi
  search_path+=${search_path:+:}$folder
done
export VEXLOAD_TEST_PATH_WITHOUT_MAKE=$search_path
in_new_octave local "pkg install -local without make" <<'OCTAVE'
setenv('PATH', getenv('VEXLOAD_TEST_PATH_WITHOUT_MAKE'));
assert(isempty(file_in_path(getenv('PATH'), 'make')), 'make is still on the PATH');
installed = true;
try
  pkg('install', '-local', getenv('VEXLOAD_TEST_ARCHIVE'));
catch failure
  installed = false;
  printf('pkg install: %s\n', failure.message);
  assert(failure.message, ['vexload: installing the package needs make, which is not installed; ' ...
                           'install it with: sudo apt-get install make']);
end
assert(~installed, 'pkg install went on without make');
[local_packages, global_packages] = pkg('list');
assert(isempty(local_packages), 'a package was installed without make');
OCTAVE

echo
if ((failures > 0)); then
  echo "octave_package_test: $failures step(s) failed"
  exit 1
fi
echo "octave_package_test: every step passed"
