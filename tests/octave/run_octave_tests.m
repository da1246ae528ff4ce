function status = run_octave_tests(mex_dir, vexwrite_path, varargin)
  % RUN_OCTAVE_TESTS  Run integration test files against the built vexload MEX file.
  %
  %   STATUS = RUN_OCTAVE_TESTS(MEX_DIR, VEXWRITE_PATH, FILE, ...) puts MEX_DIR
  %   first on the path and runs, in each named test file, every local function
  %   whose name begins with "test_". A test file is a function file whose main
  %   function returns localfunctions(). Each failure is printed with its
  %   message and the test lines it passed through, each skip (skip_test) with
  %   its reason; the last line counts passes, failures and skips. STATUS is 0
  %   when every test ran and passed, 1 when one failed, and 77 (CTest's
  %   SKIP_RETURN_CODE for these tests) when none failed but one was skipped:
  %   a skipped test is never reported as passed.
  %
  %   Test files are written with VEXWRITE_PATH (see write_test_file) into a
  %   fresh temporary folder that is removed at the end.
  mex_dir = make_absolute_filename(mex_dir);
  vexwrite_path = make_absolute_filename(vexwrite_path);
  addpath(mex_dir);
  loaded = which('vexload');
  if exist('vexload') ~= 3 || ~strncmp(loaded, mex_dir, numel(mex_dir))
    fprintf('run_octave_tests: no vexload MEX file or oct-file in %s (found: "%s")\n', mex_dir, loaded);
    status = 1;
    return;
  end
  if exist(vexwrite_path, 'file') ~= 2
    fprintf('run_octave_tests: no vexwrite at %s\n', vexwrite_path);
    status = 1;
    return;
  end

  work_dir = tempname();
  mkdir(work_dir);
  setenv('VEXWRITE', vexwrite_path);
  setenv('VEXLOAD_TEST_DIR', work_dir);
  removal = onCleanup(@() remove_folder(work_dir));
  start_dir = pwd();

  passed = 0;
  failed = 0;
  skipped = 0;
  for file_index = 1:numel(varargin)
    file_name = varargin{file_index};
    tests = test_functions(file_name);
    if isempty(tests)
      fprintf('FAIL %s: the file holds no test_ function\n', file_name);
      failed = failed + 1;
    end
    for test_index = 1:numel(tests)
      test = tests{test_index};
      name = strrep(func2str(test), '@', '');
      try
        test();
        passed = passed + 1;
      catch failure
        if strcmp(failure.identifier, 'skip_test:skipped')
          skipped = skipped + 1;
          fprintf('SKIPPED %s/%s: %s\n', file_name, name, failure.message);
        else
          failed = failed + 1;
          print_failure(file_name, name, failure);
        end
      end
      cd(start_dir);
    end
  end
  fprintf('%s: %d passed, %d failed, %d skipped\n', strjoin(varargin, ' '), passed, failed, skipped);
  if failed > 0
    status = 1;
  elseif skipped > 0
    status = 77;
  else
    status = 0;
  end
end

function tests = test_functions(file_name)
  tests = {};
  try
    all_functions = feval(file_name);
  catch failure
    fprintf('FAIL %s: cannot list its tests: %s\n', file_name, failure.message);
    return;
  end
  names = cellfun(@(f) strrep(func2str(f), '@', ''), all_functions, 'UniformOutput', false);
  tests = all_functions(strncmp(names, 'test_', 5));
end

function print_failure(file_name, test_name, failure)
  fprintf('FAIL %s/%s\n', file_name, test_name);
  fprintf('  %s\n', strrep(failure.message, "\n", "\n  "));
  % The frames in the test folder, apart from this runner's own.
  runner = mfilename('fullpath');
  test_dir = fileparts(runner);
  for frame = failure.stack(:)'
    [folder, base] = fileparts(frame.file);
    if strcmp(folder, test_dir) && ~strcmp(fullfile(folder, base), runner)
      fprintf('    at %s line %d\n', frame.name, frame.line);
    end
  end
end

function remove_folder(folder)
  if exist(folder, 'dir')
    confirm_recursive_rmdir(false, 'local');
    rmdir(folder, 's');
  end
end
