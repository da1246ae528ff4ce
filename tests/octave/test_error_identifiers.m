function test_error_identifiers(writer)
% Every kind of failure raises its own identifier with the library's exact
% message: "vexload error #<code>: <text>", LF, "Using DLL: <version>".
% Octave puts the MEX function's name and ": " before the text of every MEX
% error (MATLAB does not), so err.message begins with "vexload: " here.
% Code 5 (zlib out of memory, data too large) needs the deflate packing and is
% not made here.
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() remove_folder(work));
  version = '$Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $';

  short = write_raw_buffer_file(writer, fullfile(work, 'short.img'), -4, [3 2 1 1], 1:6, '--truncate', '255');
  sparse = write_raw_buffer_file(writer, fullfile(work, 'sparse.img'), -4, [3 2 1 1], 1:6, '--sparse', '1');
  no_class = write_raw_buffer_file(writer, fullfile(work, 'no_class.img'), -1, [3 2 1 1], 1:6);
  no_reader = write_raw_buffer_file(writer, fullfile(work, 'no_reader.img'), -4, [3 2 1 1], 1:6, '--pack', '19');
  truncated = write_raw_buffer_file(writer, fullfile(work, 'truncated.img'), -4, [3 2 1 1], 1:5);

  cases = {
    % path                          code  identifier               text
    fullfile(work, 'missing.img'),  1,    'vexload:openFailed',    'Unable to open file!'
    '',                             1,    'vexload:openFailed',    'Unable to open file!'
    short,                          2,    'vexload:invalidHeader', 'Invalid header!'
    sparse,                         3,    'vexload:invalidFormat', 'Invalid file format!'
    no_class,                       3,    'vexload:invalidFormat', 'Invalid file format!'
    no_reader,                      3,    'vexload:invalidFormat', 'Invalid file format!'
    truncated,                      4,    'vexload:invalidData',   'Invalid data!'
  };
  for i = 1:rows(cases)
    [path, code, identifier, text] = cases{i, :};
    expected = sprintf('vexload: vexload error #%d: %s\nUsing DLL: %s', code, text, version);
    raised = false;
    try
      vexload(path);
    catch err
      raised = true;
      expect_equal(err.identifier, identifier, sprintf('identifier for "%s"', path));
      expect_equal(err.message, expected, sprintf('message for "%s"', path));
    end
    assert(raised, sprintf('no error for "%s"', path));
  end

  % A file that loads raises nothing, so the identifiers above come from the failures alone.
  good = write_raw_buffer_file(writer, fullfile(work, 'good.img'), -4, [3 2 1 1], 1:6);
  s = vexload(good);
  assert(s.Data, uint16(reshape(1:6, 3, 2)));
  printf('%d failure kinds raise their identifier and message\n', rows(cases));
end

function expect_equal(observed, expected, what)
  if ~isequal(observed, expected)
    error('%s: got "%s", expected "%s"', what, observed, expected);
  end
end

function remove_folder(folder)
  confirm_recursive_rmdir(false);
  rmdir(folder, 's');
end
