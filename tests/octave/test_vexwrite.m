function tests = test_vexwrite()
  % The test file writer itself: the bytes each segment kind writes, and
  % the descriptions it refuses.
  tests = localfunctions();
end

function test_buffer_header_fields_and_defaults()
  bytes = file_bytes(write_segments(header_segment()));
  expected = zeros(1, 256, 'uint8');
  expected(17) = 1;  % sizeZ
  expected(21) = 1;  % sizeF
  assert(bytes, expected);

  bytes = file_bytes(write_segments(header_segment('headerKind', 0, 'packType', 2, 'bufferFormat', -4, ...
      'isSparse', 1, 'sizeX', 70000, 'sizeY', -2, 'sizeZ', 3, 'sizeF', 4294967295, 'scalarPlanes', 5, 'grid', 65533)));
  assert(numel(bytes), 256);
  assert(typecast(bytes(1:8), 'int16'), int16([0 2 -4 1]));
  assert(typecast(bytes(9:24), 'int32'), int32([70000 -2 3 -1]));
  assert(typecast(bytes(25:28), 'int16'), int16([5 -3]));
  assert(all(bytes(29:end) == 0));
end

function test_raw_samples_in_each_class()
  path = write_segments(raw_segment('uint8', [1 255]), raw_segment('uint16', [1 258]), ...
                        raw_segment('single', [1 -0.5]), raw_segment('double', -2), raw_segment('uint16', []));
  assert(file_bytes(path), [uint8([1 255]), typecast(uint16([1 258]), 'uint8'), ...
                            typecast(single([1 -0.5]), 'uint8'), typecast(-2, 'uint8')]);
  assert(file_bytes(write_segments(raw_segment('uint16', [1 2; 3 4]))), typecast(uint16([1 3 2 4]), 'uint8'));
end

function test_literal_bytes_follow_each_other()
  path = write_segments(hex_segment('0a0B 0c'), zeros_segment(3), hex_segment(''), zeros_segment(0), hex_segment('ff'));
  assert(file_bytes(path), uint8([10 11 12 0 0 0 255]));
end

function test_refused_descriptions_exit_with_2()
  cases = {
    'not JSON',                 '{"segments": ['
    'no segment list',          '{"segs": []}'
    'segments not a list',      '{"segments": 3}'
    'unknown kind',             '{"segments": [{"bogus": 1}]}'
    'two kinds in one segment', '{"segments": [{"hex": "00", "zeros": 1}]}'
    'unknown header field',     '{"segments": [{"bufferHeader": {"sizeQ": 1}}]}'
    'int16 field out of range', '{"segments": [{"bufferHeader": {"grid": 65536}}]}'
    'int32 field out of range', '{"segments": [{"bufferHeader": {"sizeX": 4294967296}}]}'
    'field not a number',       '{"segments": [{"bufferHeader": {"sizeX": "3"}}]}'
    'raw without class',        '{"segments": [{"raw": {"samples": [1]}}]}'
    'raw of an unknown class',  '{"segments": [{"raw": {"class": "int8", "samples": [1]}}]}'
    'uint8 sample too large',   '{"segments": [{"raw": {"class": "uint8", "samples": [256]}}]}'
    'uint16 sample fractional', '{"segments": [{"raw": {"class": "uint16", "samples": [1.5]}}]}'
    'uint16 sample negative',   '{"segments": [{"raw": {"class": "uint16", "samples": -1}}]}'
    'single sample too large',  '{"segments": [{"raw": {"class": "single", "samples": [1e39]}}]}'
    'sample text not a number', '{"segments": [{"raw": {"class": "double", "samples": ["1x"]}}]}'
    'odd hex digits',           '{"segments": [{"hex": "0a0"}]}'
    'not a hex digit',          '{"segments": [{"hex": "0g"}]}'
    'negative zeros',           '{"segments": [{"zeros": -1}]}'
  };
  for row = 1:rows(cases)
    output_path = [tempname(scratch_dir(), 'refused') '.img'];
    [status, output] = run_vexwrite(cases{row, 2}, output_path);
    assert(status, 2, sprintf('%s: exit code', cases{row, 1}));
    assert(strncmp(output, 'vexwrite: ', 10), '%s: message "%s"', cases{row, 1}, output);
    assert(~exist(output_path, 'file'), '%s: a file was written', cases{row, 1});
  end
end
