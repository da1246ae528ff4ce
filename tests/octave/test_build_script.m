function tests = test_build_script
  % The MATLAB build script, run in Octave's own mex: it builds from the one
  % list of the library's sources, and the MEX file it makes, loaded in an
  % Octave of its own, gives the structure written out below.
  tests = localfunctions();
end

function test_build_script_makes_a_mex_file_that_loads_the_file_in_a_new_octave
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
  % This Octave has the build's own vexload loaded, and clear('vexload') does
  % not unload it: the script's MEX file is called in a new Octave that has
  % only outdir on its path.
  [s, info, image] = load_in_new_octave(outdir, file);
  assert(isequal(info, rmfield(s, 'Data')));
  assert(isequal(image, s.Data));
  assert_buffer_record(s, struct('Source', file, 'Data', samples, 'PackType', 1, 'IType', -4, ...
                                 'Nx', 3, 'Ny', 4, 'Nz', 1, 'Nf', 1, 'Comment1', 'built by the script', ...
                                 'Attributes', sprintf('_COMMENT=built by the script\n')));
end

function [s, info, image] = load_in_new_octave(mex_dir, file)
  % [S, INFO, IMAGE] = LOAD_IN_NEW_OCTAVE(MEX_DIR, FILE) are vexload(FILE),
  % vexfinfo(FILE) and vexread(FILE, 1) in a new Octave whose functions are
  % the MEX files in MEX_DIR.
  work = tempname(scratch_dir(), 'new-octave-');
  mkdir(work);
  result = fullfile(work, 'result.mat');
  script = fullfile(work, 'load_with_built_mex.m');
  fid = fopen(script, 'w');
  fprintf(fid, 'addpath(''%s'');\n', mex_dir);
  fprintf(fid, 'loaded = which(''vexload'');\n');
  fprintf(fid, 'if exist(''vexload'') ~= 3 || ~strncmp(loaded, ''%s'', %d)\n', mex_dir, numel(mex_dir));
  fprintf(fid, '  fprintf(2, ''not the MEX file of %s: "%%s"\\n'', loaded); exit(3);\nend\n', mex_dir);
  fprintf(fid, 'if ~strncmp(which(''vexread''), ''%s'', %d), exit(4); end\n', mex_dir, numel(mex_dir));
  fprintf(fid, 's = vexload(''%s'');\n', file);
  fprintf(fid, 'info = vexfinfo(''%s'');\n', file);
  fprintf(fid, 'image = vexread(''%s'', 1);\n', file);
  fprintf(fid, 'save(''-binary'', ''%s'', ''s'', ''info'', ''image'');\n', result);
  fclose(fid);
  octave = fullfile(__octave_config_info__('bindir'), 'octave');
  [status, output] = system(sprintf('''%s'' --no-gui --no-window-system --norc --quiet --no-history ''%s'' 2>&1', ...
                                    octave, script));
  assert(status == 0, 'the new Octave exited with %d; its output:\n%s', status, output);
  loaded = load(result);
  s = loaded.s;
  info = loaded.info;
  image = loaded.image;
end
