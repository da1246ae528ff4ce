function tests = test_errors()
  % Files that vexload refuses, and the error each gives.
  tests = localfunctions();
end

function test_paths_that_cannot_be_opened()
  assert_vexload_error(1, fullfile(scratch_dir(), 'no such file.img'));
  assert_vexload_error(1, '');
  assert_vexload_error(1, fullfile(scratch_dir(), 'no such folder', 'file.img'));
end

function test_a_folder_cannot_be_opened()
  folder = fullfile(scratch_dir(), 'a folder.img');
  mkdir(folder);
  assert_vexload_error(1, folder);
end

function test_two_outputs_are_refused_before_the_file_is_read()
  valid = write_segments(header_segment('bufferFormat', -4, 'sizeX', 2, 'sizeY', 1), raw_segment('uint16', [1 2]));
  for path = {valid, fullfile(scratch_dir(), 'no such file.img')}
    try
      [a, b] = vexload(path{1});
      error('two outputs were given');
    catch failure
      assert(failure.identifier, 'vexload:tooManyOutputs');
      assert(any(strcmp(failure.message, ...
             {'vexload returns one output, the structure: call it as s = vexload(filename).', ...
              'vexload: vexload returns one output, the structure: call it as s = vexload(filename).'})), ...
             'message "%s"', failure.message);
    end
  end
  assert(vexload(valid).Nx == 2);
end

function test_files_shorter_than_a_header()
  assert_vexload_error(2, write_segments());
  assert_vexload_error(2, write_segments(zeros_segment(255)));
  assert_vexload_error(2, write_segments(hex_segment(repmat('01', 1, 255))));
  % A whole buffer header but for its last byte.
  header = header_segment('bufferFormat', -4, 'sizeX', 1, 'sizeY', 1);
  header_bytes = file_bytes(write_segments(header));
  assert(numel(header_bytes), 256);
  assert_vexload_error(2, write_segments(hex_segment(sprintf('%02x', header_bytes(1:255)))));
end

function test_headers_that_are_not_supported()
  cases = {
    'sparse buffer',            {'isSparse', 1, 'bufferFormat', -4, 'sizeX', 1, 'sizeY', 1}
    'sparse with a bad format', {'isSparse', 1, 'bufferFormat', 7}
    'format -1',                {'bufferFormat', -1, 'sizeX', 1, 'sizeY', 1}
    'format -7',                {'bufferFormat', -7, 'sizeX', 1, 'sizeY', 1}
    'format -19',               {'bufferFormat', -19, 'sizeX', 1, 'sizeY', 1}
    'format -21',               {'bufferFormat', -21, 'sizeX', 1, 'sizeY', 1}
    'format 7',                 {'bufferFormat', 7, 'sizeX', 1, 'sizeY', 1}
    'pack type -1',             {'packType', -1, 'bufferFormat', -4, 'sizeX', 1, 'sizeY', 1}
    'pack type -2',             {'packType', -2, 'bufferFormat', -4, 'sizeX', 1, 'sizeY', 1}
    'pack type 19',             {'packType', 19, 'bufferFormat', -4, 'sizeX', 1, 'sizeY', 1}
    'pack type 100',            {'packType', 100, 'bufferFormat', -4, 'sizeX', 1, 'sizeY', 1}
  };
  for row = 1:rows(cases)
    % Enough data behind the header for the one sample, had it been accepted.
    path = write_segments(header_segment(cases{row, 2}{:}), raw_segment('double', 1));
    try
      assert_vexload_error(3, path);
    catch failure
      error('%s: %s', cases{row, 1}, failure.message);
    end
  end
end

function test_raw_data_blocks_that_end_early()
  header = header_segment('bufferFormat', -4, 'sizeX', 3, 'sizeY', 2);
  cases = {
    'no data',                    {}
    'one column of two',          {raw_segment('uint16', [1 2 3])}
    'two bytes into column two',  {raw_segment('uint16', [1 2 3 4])}
    'one byte short',             {raw_segment('uint16', [1 2 3 4 5]), hex_segment('06')}
  };
  for row = 1:rows(cases)
    try
      assert_vexload_error(4, write_segments(header, cases{row, 2}{:}));
    catch failure
      error('%s: %s', cases{row, 1}, failure.message);
    end
  end
  single_header = header_segment('bufferFormat', -20, 'sizeX', 1, 'sizeY', 1);
  assert_vexload_error(4, write_segments(single_header, hex_segment('0000 80')));
end

function test_failed_calls_close_their_files()
  if ~exist('/proc/self/fd', 'dir')
    skip_test('no list of open files (/proc/self/fd) to count on this system');
  end
  header = header_segment('bufferFormat', -4, 'sizeX', 3, 'sizeY', 2);
  short_file = write_segments(header, raw_segment('uint16', [1 2 3]));
  sparse_file = write_segments(header_segment('isSparse', 1));
  open_before = numel(dir('/proc/self/fd'));
  for attempt = 1:20
    try, vexload(short_file); catch, end
    try, vexload(sparse_file); catch, end
  end
  assert(numel(dir('/proc/self/fd')), open_before);
  % And the library still loads a good file after them.
  s = vexload(write_segments(header, raw_segment('uint16', 1:6)));
  assert(s.Data, uint16([1 2 3; 4 5 6]'));
end
