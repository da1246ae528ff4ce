function build_vexload(outdir)
%BUILD_VEXLOAD  Build the vexload MEX file with MATLAB's own mex command.
%
%   BUILD_VEXLOAD compiles the library sources that library_sources.txt lists,
%   with the MEX host of this folder (mex_host.cpp, mex_call.cpp,
%   entry_point.cpp, image_functions.cpp, result_record.cpp; C++20, zlib),
%   in one mex call a
%   function into build/matlab/vexload.<mexext>, vexfinfo.<mexext> and
%   vexread.<mexext> of the source tree, and puts their help files and
%   vexshow.m beside them; add that folder to the path.
%   BUILD_VEXLOAD(OUTDIR) builds into OUTDIR instead. In GNU Octave it builds
%   with Octave's own mex.
%
%   Needs a C++20 compiler chosen with "mex -setup C++" and zlib; the MEX
%   file is built for the R2017b API (-R2017b), whose names the library
%   calls, and needs no DLL or shared library beyond MATLAB's and the
%   system's:
%     Windows  Visual C++ with the static runtime (/MT) and a static zlib
%              built with /MT, zlibstatic.lib, on INCLUDE and LIB; or
%              MinGW-w64 g++ 11 or later (not MathWorks' MinGW 8.1, which
%              has no -std=c++20), linking libstdc++, libgcc, winpthread
%              and zlib statically (-static);
%     macOS    Xcode's clang (zlib is part of the SDK);
%     Linux    g++ 11 or later (zlib1g-dev or zlib-devel). libstdc++ is
%              linked statically, since MATLAB loads its own, older one
%              first; libgcc stays shared, as MATLAB's errors unwind
%              through the MEX file.
%   From R2015a on, the file name reaches the library as UTF-8 text
%   (mxArrayToUTF8String), so on Windows a name outside the ANSI code page
%   opens too.

  room = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(room));
  if nargin < 1
    outdir = fullfile(root, 'build', 'matlab');
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end

  sources = [library_sources(root), ...
             fullfile(room, {'mex_host.cpp', 'mex_call.cpp', 'entry_point.cpp', 'image_functions.cpp', ...
                             'result_record.cpp'})];
  % One MEX file a function: the same sources, mexFunction pointed at the
  % function's entry by a definition.
  functions = {'vexload', 'vexfinfo', 'vexread'};
  entries = {{}, {'-DVEXLOAD_MEX_FUNCTION_VEXFINFO'}, {'-DVEXLOAD_MEX_FUNCTION_VEXREAD'}};

  if exist('OCTAVE_VERSION', 'builtin')
    % GNU Octave's own mex (mkoctfile --mex) takes the standard through
    % CXXFLAGS and the output file by -o.
    build_with_octave(room, outdir, sources, functions, entries);
    return;
  end
  if ispc
    compiler = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(compiler)
      error('build_vexload:noCompiler', 'No C++ compiler is chosen: run "mex -setup C++" first.');
    end
    if strncmpi(compiler(1).ShortName, 'mingw', 5)
      flags = {'CXXFLAGS=$CXXFLAGS -std=c++20', 'LDFLAGS=$LDFLAGS -static', '-lz'};   % MinGW-w64 g++
    else
      flags = {'COMPFLAGS=$COMPFLAGS /std:c++20 /MT', '-lzlibstatic'};               % Visual C++
    end
  elseif ismac
    flags = {'CXXFLAGS=$CXXFLAGS -std=c++20', '-lz'};                                 % clang
  else
    flags = {'CXXFLAGS=$CXXFLAGS -std=c++20', 'LDFLAGS=$LDFLAGS -static-libstdc++', '-lz', '-ldl'};   % g++
  end
  if ~verLessThan('matlab', '8.5')   % R2015a: mxArrayToUTF8String, mxCreateUninitNumericArray
    flags = [flags, {'-DVEXLOAD_HOST_HAS_UTF8_TEXT', '-DVEXLOAD_HOST_HAS_UNINIT_ARRAYS'}];
  end

  % -R2017b: named, since MathWorks says the default API level will change.
  for k = 1:numel(functions)
    mex('-R2017b', '-output', functions{k}, '-outdir', outdir, ['-I' root], ['-I' fullfile(root, 'include')], ...
        flags{:}, entries{k}{:}, sources{:});
    copyfile(fullfile(room, [functions{k} '.m']), outdir);
    fprintf('Built %s\n', fullfile(outdir, [functions{k} '.' mexext]));
  end
  copyfile(fullfile(room, 'vexshow.m'), outdir);
end

function build_with_octave(room, outdir, sources, functions, entries)
  saved = getenv('CXXFLAGS');
  restore = onCleanup(@() setenv('CXXFLAGS', saved));
  setenv('CXXFLAGS', [strtrim(mkoctfile('-p', 'CXXFLAGS')) ' -std=c++20']);
  root = fileparts(fileparts(room));
  libraries = {'-lz'};
  if ~ispc
    libraries{end + 1} = '-ldl';   % dlsym, before glibc 2.34
  end
  for k = 1:numel(functions)
    target = fullfile(outdir, [functions{k} '.' mexext]);
    mex('-o', target, ['-I' root], ['-I' fullfile(root, 'include')], entries{k}{:}, sources{:}, libraries{:});
    copyfile(fullfile(room, [functions{k} '.m']), outdir);
    fprintf('Built %s\n', target);
  end
  copyfile(fullfile(room, 'vexshow.m'), outdir);
end

function sources = library_sources(root)
  % The library's sources as library_sources.txt lists them, one a line.
  lines = strsplit(fileread(fullfile(root, 'library_sources.txt')), {'\r\n', '\n'});
  lines = strtrim(lines);
  lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
  sources = cellfun(@(line) fullfile(root, strrep(line, '/', filesep)), lines, 'UniformOutput', false);
end
