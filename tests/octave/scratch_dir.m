function folder = scratch_dir()
  % SCRATCH_DIR  The temporary folder of the test run (see run_octave_tests).
  folder = getenv('VEXLOAD_TEST_DIR');
  if isempty(folder) || ~exist(folder, 'dir')
    error('scratch_dir:unset', 'run the tests through run_octave_tests');
  end
end
