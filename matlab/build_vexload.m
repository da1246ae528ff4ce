function build_vexload(outdir)
%BUILD_VEXLOAD  Build the vexload MEX file with MATLAB's own mex command.
%
%   BUILD_VEXLOAD compiles the library sources that library_sources.txt lists,
%   with host/mex_host.cpp (C++20, zlib), in one mex call into
%   build/matlab/vexload.<mexext> of the source tree, and puts the help file
%   vexload.m and vexshow.m beside it; add that folder to the path.
%   BUILD_VEXLOAD(OUTDIR) builds into OUTDIR instead. In GNU Octave it builds
%   with Octave's own mex.
%
%   On Linux the C++ runtime is linked statically, since MATLAB loads its
%   own, older libstdc++ first. Needs a C++20 compiler chosen with
%   "mex -setup C++" and zlib (Linux: zlib1g-dev or zlib-devel; macOS: part
%   of the SDK; Windows: a zlib whose folders are on INCLUDE and LIB).

  root = fileparts(fileparts(mfilename('fullpath')));
  if nargin < 1
    outdir = fullfile(root, 'build', 'matlab');
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end

  sources = [library_sources(root), {fullfile(root, 'host', 'mex_host.cpp')}];

  if exist('OCTAVE_VERSION', 'builtin')
    % GNU Octave's own mex (mkoctfile --mex) takes the standard through
    % CXXFLAGS and the output file by -o.
    build_with_octave(root, outdir, sources);
    return;
  end
  if ispc
    flags = {'COMPFLAGS=$COMPFLAGS /std:c++20', '-lzlib'};
  elseif ismac
    flags = {'CXXFLAGS=$CXXFLAGS -std=c++20', '-lz'};
  else
    flags = {'CXXFLAGS=$CXXFLAGS -std=c++20', ...
             'LDFLAGS=$LDFLAGS -static-libstdc++ -static-libgcc', '-lz'};
  end

  mex('-output', 'vexload', '-outdir', outdir, ['-I' root], flags{:}, sources{:});
  copyfile(fullfile(root, 'host', 'vexload.m'), outdir);
  copyfile(fullfile(root, 'matlab', 'vexshow.m'), outdir);
  fprintf('Built %s\n', fullfile(outdir, ['vexload.' mexext]));
end

function build_with_octave(root, outdir, sources)
  saved = getenv('CXXFLAGS');
  restore = onCleanup(@() setenv('CXXFLAGS', saved));
  setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' -std=c++20']);
  target = fullfile(outdir, ['vexload.' mexext]);
  mex('-o', target, ['-I' root], sources{:}, '-lz');
  copyfile(fullfile(root, 'host', 'vexload.m'), outdir);
  copyfile(fullfile(root, 'matlab', 'vexshow.m'), outdir);
  fprintf('Built %s\n', target);
end

function sources = library_sources(root)
  % The library's sources as library_sources.txt lists them, one a line.
  lines = strsplit(fileread(fullfile(root, 'library_sources.txt')), {'\r\n', '\n'});
  lines = strtrim(lines);
  lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
  sources = cellfun(@(line) fullfile(root, strrep(line, '/', filesep)), lines, 'UniformOutput', false);
end
