function test_octave_package(archive, writer)
% "pkg install" builds the MEX file from the package archive, and after
% "pkg load vexload" the installed vexload loads a file. Everything goes to a
% temporary prefix with package lists of its own, never to the user's.
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() leave(work));
  pkg('prefix', fullfile(work, 'packages'), fullfile(work, 'packages'));
  pkg('local_list', fullfile(work, 'local_packages'));
  pkg('global_list', fullfile(work, 'global_packages'));

  % The build tree's own vexload must not answer for the package.
  rmpath(fileparts(which('vexload')));
  assert(isempty(which('vexload')), 'vexload is still on the path');

  pkg('install', '-local', archive);
  pkg('load', 'vexload');
  installed = which('vexload');
  assert(strncmp(installed, work, numel(work)), sprintf('vexload comes from %s', installed));
  assert(exist('vexload'), 3);  % the MEX file, not the help file beside it
  assert(exist('vexshow'), 2);

  path = write_raw_buffer_file(writer, fullfile(work, 'frame.img'), -2, [4 3 1 1], 10:10:120);
  s = vexload(path);
  assert(class(s.Data), 'uint8');
  assert(s.Data, uint8(reshape(10:10:120, 4, 3)));
  assert([s.Nx s.Ny s.Nz s.Nf s.IType s.Tarvo], [4 3 1 1 -2 70]);
  assert(s.Source, path);
  printf('installed %s and loaded a file with it\n', installed);
end

function leave(work)
  pkg('unload', 'vexload');
  confirm_recursive_rmdir(false);
  rmdir(work, 's');
end
