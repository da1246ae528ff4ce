function tests = test_error_identifiers()
  % Each kind of failure raises its own identifier, and Octave hands on the
  % library's message unchanged after the "vexload: " that it puts before the
  % text of every MEX file's error (MATLAB puts nothing there).
  tests = localfunctions();
end

function test_each_failure_kind_raises_its_identifier_and_exact_message()
  header = @(varargin) header_segment('bufferFormat', -4, 'sizeX', 3, 'sizeY', 2, varargin{:});
  six_samples = raw_segment('uint16', 1:6);
  cases = {
    % file                                                   code identifier               text
    fullfile(scratch_dir(), 'missing.img'),                    1, 'vexload:openFailed',    'Unable to open file!'
    write_segments(zeros_segment(255)),                        2, 'vexload:invalidHeader', 'Invalid header!'
    write_segments(header('isSparse', 1), six_samples),        3, 'vexload:invalidFormat', 'Invalid file format!'
    write_segments(header('packType', 19), six_samples),       3, 'vexload:invalidFormat', 'Invalid file format!'
    write_segments(header(), raw_segment('uint16', 1:5)),      4, 'vexload:invalidData',   'Invalid data!'
    % A zlib stream that inflates to more than the array holds.
    write_segments(header('packType', 2), deflate_segment('uint16', 1:7)), ...
                                                               5, 'vexload:unknownError',  'Unknown error!'
  };
  for row = 1:rows(cases)
    [path, code, identifier, text] = cases{row, :};
    expected = sprintf('vexload: vexload error #%d: %s\nUsing DLL: %s', code, text, version_text());
    try
      vexload(path);
    catch failure
      assert(strcmp(failure.identifier, identifier), 'error #%d: identifier "%s", expected "%s"', ...
             code, failure.identifier, identifier);
      assert(strcmp(failure.message, expected), 'error #%d: message "%s", expected "%s"', ...
             code, failure.message, expected);
      continue;
    end
    error('error #%d: %s loaded', code, path);
  end
end

function test_a_file_that_loads_raises_nothing()
  s = vexload(write_segments(header_segment('bufferFormat', -4, 'sizeX', 3, 'sizeY', 2), ...
                             raw_segment('uint16', 1:6)));
  assert(s.Data, uint16(reshape(1:6, 3, 2)));
end
