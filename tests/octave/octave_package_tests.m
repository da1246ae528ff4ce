function tests = octave_package_tests()
  % The package archive (VEXLOAD_PACKAGE_ARCHIVE): "pkg install" builds the
  % oct-file from it and, after "pkg load vexload", that vexload loads a file;
  % without make it stops at once with an error that names make.
  % Everything goes to a temporary prefix with package lists of its own, never
  % to the user's. The file name does not begin with test_, so the CMake of
  % this folder leaves it to the test that knows the archive.
  tests = localfunctions();
end

function test_pkg_install_builds_the_oct_file_and_pkg_load_finds_it()
  archive = package_archive();
  prefix = use_scratch_packages('packages');
  % The build tree's vexload must not answer for the package.
  build_dir = fileparts(which('vexload'));
  rmpath(build_dir);
  restoring = onCleanup(@() leave_package(build_dir));
  assert(isempty(which('vexload')), 'vexload is still on the path');

  pkg('install', '-local', archive);
  pkg('load', 'vexload');
  installed = which('vexload');
  assert(strncmp(installed, prefix, numel(prefix)), 'vexload comes from %s', installed);
  assert(exist('vexload'), 3);  % compiled, not the help file beside it
  [~, ~, extension] = fileparts(installed);
  assert(extension, '.oct');  % the oct-file, not a MEX file
  assert(exist(fullfile(fileparts(installed), 'vexload.m'), 'file') == 2, 'no help file beside %s', installed);
  assert(~isempty(strfind(evalc('help vexload'), 'Load an image data file')), 'help vexload shows no help');
  assert(strncmp(which('vexshow'), prefix, numel(prefix)), 'vexshow comes from %s', which('vexshow'));

  path = write_segments(header_segment('bufferFormat', -2, 'sizeX', 4, 'sizeY', 3), ...
                        raw_segment('uint8', 10:10:120));
  s = vexload(path);
  assert(s.Data, uint8(reshape(10:10:120, 4, 3)));
  assert([s.Nx s.Ny s.Nz s.Nf s.IType s.Tarvo], [4 3 1 1 -2 70]);
  assert(s.Source, path);
  assert_vexload_error(1, fullfile(scratch_dir(), 'missing.img'));
end

function test_pkg_install_without_make_names_it_and_its_package()
  archive = package_archive();
  use_scratch_packages('packages-without-make');
  previous = getenv('PATH');
  restoring = onCleanup(@() setenv('PATH', previous));
  setenv('PATH', path_without('make'));
  try
    pkg('install', '-local', archive);
  catch failure
    assert(failure.message, ['vexload: installing the package needs make, which is not installed; ' ...
                             'install it with: sudo apt-get install make']);
    assert(isempty(pkg('list')), 'a package was installed without make');
    return;
  end
  error('pkg install went on without make');
end

function archive = package_archive()
  archive = getenv('VEXLOAD_PACKAGE_ARCHIVE');
  assert(exist(archive, 'file') == 2, 'no package archive at "%s"', archive);
end

% Packages go to a folder of the test run, with package lists of their own.
function prefix = use_scratch_packages(name)
  prefix = fullfile(scratch_dir(), name);
  pkg('prefix', prefix, prefix);
  pkg('local_list', fullfile(scratch_dir(), [name '-local']));
  pkg('global_list', fullfile(scratch_dir(), [name '-global']));
end

function leave_package(build_dir)
  pkg('unload', 'vexload');
  addpath(build_dir);
end
