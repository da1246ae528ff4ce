function tests = test_build_script
  % The MATLAB build script, run in Octave's own mex: it builds from the one
  % list of the library's sources, and the MEX file it makes loads a file as
  % the CMake-built one does.
  tests = localfunctions();
end

function test_build_script_makes_a_mex_file_that_loads_like_the_built_one
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  outdir = fullfile(scratch_dir(), 'build-script');
  addpath(fullfile(root, 'host', 'mex'), '-end');  % after the build's own vexload
  restore_path = onCleanup(@() rmpath(fullfile(root, 'host', 'mex')));
  evalc('build_vexload(outdir)');
  for name = {'vexload', 'vexfinfo', 'vexread'}
    assert(isfile(fullfile(outdir, [name{1} '.' mexext])), name{1});
    assert(isfile(fullfile(outdir, [name{1} '.m'])), name{1});
  end

  samples = uint16(reshape(1:12, 3, 4));
  file = write_segments(header_segment('packType', 1, 'bufferFormat', -4, 'sizeX', 3, 'sizeY', 4), ...
                        byte_delta_segment(samples), attribute_segment('comment', 'text', 'built by the script'));
  expected = vexload(file);
  addpath(outdir, '-begin');
  clear('vexload', 'vexfinfo', 'vexread');
  restore_mex = onCleanup(@() restore_built_mex(outdir));
  assert(strncmp(which('vexload'), outdir, numel(outdir)));
  built = vexload(file);
  assert(isequal(built, expected));
  assert(strncmp(which('vexread'), outdir, numel(outdir)));
  assert(isequal(vexfinfo(file), rmfield(expected, 'Data')));
  assert(isequal(vexread(file, 1), expected.Data));
end

function restore_built_mex(outdir)
  rmpath(outdir);
  clear('vexload', 'vexfinfo', 'vexread');
end
