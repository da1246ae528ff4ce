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
%   Needs a C++20 compiler chosen with "mex -setup C++" and zlib:
%     Windows  Visual C++ 2019 16.11 or later, or MinGW-w64 g++ 10 or later,
%              with a zlib whose folders are on INCLUDE and LIB;
%     macOS    Xcode's clang (zlib is part of the SDK);
%     Linux    g++ 10 or later (zlib1g-dev or zlib-devel). The C++ runtime
%              is linked statically, since MATLAB loads its own, older
%              libstdc++ first.
%   From R2015a on, the file name reaches the library as UTF-8 text
%   (mxArrayToUTF8String), so on Windows a name outside the ANSI code page
%   opens too.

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
    compiler = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(compiler)
      error('build_vexload:noCompiler', 'No C++ compiler is chosen: run "mex -setup C++" first.');
    end
    if strncmpi(compiler(1).ShortName, 'mingw', 5)
      flags = {'CXXFLAGS=$CXXFLAGS -std=c++20', '-lz'};               % MinGW-w64 g++
    else
      flags = {'COMPFLAGS=$COMPFLAGS /std:c++20', '-lzlib'};          % Visual C++
    end
  elseif ismac
    flags = {'CXXFLAGS=$CXXFLAGS -std=c++20', '-lz'};                 % clang
  else
    flags = {'CXXFLAGS=$CXXFLAGS -std=c++20', ...                     % g++
             'LDFLAGS=$LDFLAGS -static-libstdc++ -static-libgcc', '-lz', '-ldl'};
  end
  if ~verLessThan('matlab', '8.5')   % R2015a: mxArrayToUTF8String, mxCreateUninitNumericArray
    flags = [flags, {'-DVEXLOAD_HOST_HAS_UTF8_TEXT', '-DVEXLOAD_HOST_HAS_UNINIT_ARRAYS'}];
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
  libraries = {'-lz'};
  if ~ispc
    libraries{end + 1} = '-ldl';   % dlsym, before glibc 2.34
  end
  mex('-o', target, ['-I' root], sources{:}, libraries{:});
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
