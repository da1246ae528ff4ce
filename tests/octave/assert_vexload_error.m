function assert_vexload_error(code, varargin)
  % ASSERT_VEXLOAD_ERROR  vexload(VARARGIN{:}) fails with the error of CODE.
  %
  %   The message must be exactly the library's, alone or after the "vexload: "
  %   that Octave puts before a MEX file's error; the identifier must be the
  %   code's, and the call must assign no output.
  identifiers = {'vexload:openFailed', 'vexload:invalidHeader', 'vexload:invalidFormat', 'vexload:invalidData', ...
                 'vexload:unknownError'};
  expected = expected_error_message(code);
  try
    result = vexload(varargin{:});
  catch failure
    assert(any(strcmp(failure.message, {expected, ['vexload: ' expected]})), ...
           'message "%s", expected "%s"', failure.message, expected);
    assert(failure.identifier, identifiers{code});
    assert(~exist('result', 'var'), 'a failed call assigned its output');
    return;
  end
  error('vexload returned a %s where error #%d was expected', class(result), code);
end
