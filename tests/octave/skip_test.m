function skip_test(reason)
  % SKIP_TEST  Stop the running test as skipped, for REASON (see run_octave_tests).
  %
  %   A test that cannot run here calls SKIP_TEST('why') instead of returning:
  %   the runner counts it as skipped, not passed, and prints the reason.
  error('skip_test:skipped', '%s', reason);
end
