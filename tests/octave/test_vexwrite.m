function tests = test_vexwrite()
  % The test file writer itself: the bytes each segment kind writes, and
  % the descriptions it refuses.
  tests = localfunctions();
end

function test_help_describes_each_segment_kind_and_its_example_writes_a_file()
  [status, output] = system(sprintf('"%s" --help 2>&1', getenv('VEXWRITE')));
  assert(status, 0);
  assert(strncmp(output, 'usage: vexwrite DESCRIPTION.json OUTPUT_FILE', 44), 'no usage line: %s', output);
  for kind = {'bufferHeader', 'raw', 'hex', 'zeros', 'legacyHeader', 'byteDelta', 'packed8', 'packed12', ...
              'deflate', 'attribute'}
    assert(~isempty(strfind(output, sprintf('\n  %s: ', kind{1}))), 'vexwrite --help does not describe %s', kind{1});
  end
  example = regexp(output, '\n  (\{"segments".*?\n  \]\})', 'tokens', 'once');
  assert(~isempty(example), 'vexwrite --help shows no example: %s', output);
  path = fullfile(scratch_dir(), 'help-example.img');
  [status, message] = run_vexwrite(example{1}, path);
  assert(status == 0, 'the example of vexwrite --help is refused: %s', message);
  s = vexload(path);
  assert(s.Data, uint16([1 4; 2 5; 3 6]));
  assert(s.Comment1, 'run 3');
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

function test_legacy_header_fields_at_their_bytes()
  bytes = file_bytes(write_segments(legacy_header_segment()));
  expected = zeros(1, 256, 'uint8');
  expected(1) = 1;  % imageType
  assert(bytes, expected);

  bytes = file_bytes(write_segments(legacy_header_segment('imageType', 19, 'rows', -1, 'columns', 65535, ...
      'subType', 2, 'frameCount', 3, 'grid', -3, 'version', 200, 'date', '03.04.09', 'time', byte_text([65 233]), ...
      'axisX', struct('factor', 0.1, 'offset', -2, 'label', 'x', 'unit', 'mm'), ...
      'axisY', struct('factor', 2, 'label', '12345678901'), 'axisI', struct('offset', 1e-3, 'unit', 'V'), ...
      'comment1', 'first', 'comment2', repmat('c', 1, 40), 'longRows', 70000, 'longColumns', 4294967295, ...
      'depth', 7, 'extraPlanes', 5, 'fillByte', 170)));
  assert(numel(bytes), 256);
  word = @(offset) typecast(bytes(offset + (1:2)), 'int16');
  assert([word(0) word(10) word(12) word(14) word(18) word(20) word(240)], int16([19 -1 -1 2 3 -3 5]));
  assert(bytes(34), uint8(200));
  assert(bytes(35:43), bytes_of('03.04.09', 0));
  assert(bytes(44:52), uint8([65 233 0 170 170 170 170 170 170]));  % a text's rest keeps the fill byte
  assert(typecast(bytes([55:62 87:94 119:126]), 'single'), single([0.1 -2 2 0 0 1e-3]));
  assert(bytes(63:84), bytes_of('x', 0, repmat(170, 1, 9), 'mm', 0, repmat(170, 1, 8)));
  assert(bytes(95:105), uint8('12345678901'));  % a text of its field's width has no NUL
  assert(bytes(138:139), bytes_of('V', 0));
  assert(bytes(149:154), bytes_of('first', 0));
  assert(bytes(189:228), uint8(repmat('c', 1, 40)));
  assert(typecast(bytes(229:240), 'uint32'), uint32([70000 4294967295 7]));
  assert(all(bytes([3:10 17:18 23:33 53:54 85:86 117:118 243:256]) == 170));
end

function test_attribute_records()
  path = write_segments(attribute_segment('scaleX', 'lines', {'0.05 -12.5', 'mm', 'x'}), ...
                        attribute_segment('comment', 'text', ['ab' char(0) 'c']), ...
                        attribute_segment('date', 'text', byte_text([233 10])), ...
                        attribute_segment(99, 'hex', '61 62'), ...
                        attribute_segment('uint16Array', 'name', 'Gain', 'uint16s', [3 65535]), ...
                        attribute_segment('floatArray', 'name', 'T', 'floats', [0.5 -0.1], 'elementOffset', 5), ...
                        attribute_segment('int32Array', 'name', 'Ids', 'int32s', -2), ...
                        attribute_segment('freeText', 'size', -5), ...
                        attribute_segment('time', 'text', 'long', 'size', 1000), ...
                        attribute_segment('end'));
  head = @(type, size) typecast(int32([type size]), 'uint8');
  expected = [head(1, 16), bytes_of('0.05 -12.5', 0, 'mm', 0, 'x', 0), ...
              head(5, 5), bytes_of('ab', 0, 'c', 0), ...
              head(12, 3), uint8([233 10 0]), ...
              head(99, 2), uint8('ab'), ...
              head(10, 12), bytes_of('Gain', 0, 165, 165, 165), typecast(uint16([3 65535]), 'uint8'), ...
              head(8, 13), bytes_of('T', 0, 165, 165, 165), typecast(single([0.5 -0.1]), 'uint8'), ...
              head(9, 12), bytes_of('Ids', 0, 165, 165, 165, 165), typecast(int32(-2), 'uint8'), ...
              head(6, -5), ...
              head(11, 1000), bytes_of('long', 0), ...
              head(0, 0)];
  assert(file_bytes(path), expected);
end

function test_packed_and_compressed_data_blocks()
  % The worked examples of each packing, byte for byte.
  steps = {'literal', 1; 'difference', 2; 'nibbleRun', 3; 'literalRun', 2};
  samples = [1000 1005 1003 1006; 1005 1007 10000 10001]';
  code = uint8(sscanf('80 e8 03 05 fe 81 3f 28 7f 02 10 27 11 27', '%x')');
  assert(file_bytes(write_segments(byte_delta_segment(samples, 'steps', steps))), [0 0 code]);
  assert(file_bytes(write_segments(byte_delta_segment(samples, 'steps', steps, 'a', 2, 'b', 3, 'fill', 7, ...
                                                 'truncatedBytes', 2))), [2 3 repmat(uint8(7), 1, 6) code(1:end - 2)]);
  % Coded short by default: one literal, then a nibble run of five differences of 1.
  assert(file_bytes(write_segments(byte_delta_segment(1000:1005))), uint8([0 0 128 232 3 129 17 17 24]));

  assert(file_bytes(write_segments(packed12_segment([801 1620 2439 3258 4660 65535 1]'))), ...
         uint8(sscanf('21 43 65 87 a9 cb 34 12 ff ff 01 00', '%x')'));
  assert(file_bytes(write_segments(packed8_segment([10 20 30; 40 50 60]', 'fill', 99))), ...
         uint8([10 20 30 99 40 50 60 99]));
  assert(file_bytes(write_segments(packed8_segment([10 20 30 40], 'rows', 2, 'truncatedBytes', 1))), ...
         uint8([10 20 30]));

  block = file_bytes(write_segments(deflate_segment('single', [1 2])));
  assert(double(typecast(block(1:4), 'uint32')), numel(block) - 4);
  assert(block(5), uint8(hex2dec('78')));  % a zlib header
  damaged = file_bytes(write_segments(deflate_segment('single', [1 2], 'statedLength', 1000, ...
                                                      'truncatedBytes', 3)));
  assert(typecast(damaged(1:4), 'uint32'), uint32(1000));
  assert(damaged(5:end), block(5:end - 3));
  broken = file_bytes(write_segments(deflate_segment('single', [1 2], 'breakAdler32', true)));
  assert(broken(1:end - 1), block(1:end - 1));
  assert(broken(end) ~= block(end));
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
    'legacy text too long',     '{"segments": [{"legacyHeader": {"date": "0123456789"}}]}'
    'legacy version above 255', '{"segments": [{"legacyHeader": {"version": 256}}]}'
    'legacy axis field unknown','{"segments": [{"legacyHeader": {"axisX": {"scale": 1}}}]}'
    'byte-delta step too far',       '{"segments": [{"byteDelta": {"samples": [1, 300], "steps": {"code": "difference", "samples": 2}}}]}'
    'byte-delta step unknown code',  '{"segments": [{"byteDelta": {"samples": [1], "steps": {"code": "run", "samples": 1}}}]}'
    'byte-delta without samples',    '{"segments": [{"byteDelta": {"a": 1}}]}'
    'packed8 sample above 255', '{"segments": [{"packed8": {"samples": [256], "rows": 1}}]}'
    'packed12 sample too large','{"segments": [{"packed12": {"samples": [4096, 1, 1, 1], "rows": 4}}]}'
    'packed not whole columns', '{"segments": [{"packed12": {"samples": [1, 2, 3], "rows": 2}}]}'
    'truncated beyond a block', '{"segments": [{"packed8": {"samples": [1, 2], "rows": 2, "truncatedBytes": 3}}]}'
    'deflate level 10',         '{"segments": [{"deflate": {"class": "uint8", "samples": [1], "level": 10}}]}'
    'deflate flag not boolean', '{"segments": [{"deflate": {"class": "uint8", "samples": [1], "breakAdler32": 1}}]}'
    'attribute type unknown',   '{"segments": [{"attribute": {"type": "scaleQ", "text": "a"}}]}'
    'attribute without type',   '{"segments": [{"attribute": {"text": "a"}}]}'
    'attribute of two values',  '{"segments": [{"attribute": {"type": 5, "text": "a", "hex": "00"}}]}'
    'array elements, no name',  '{"segments": [{"attribute": {"type": 10, "uint16s": [1]}}]}'
    'array of two kinds',       '{"segments": [{"attribute": {"name": "a", "uint16s": [1], "int32s": [1]}}]}'
    'element offset in name',   '{"segments": [{"attribute": {"name": "abc", "uint16s": [1], "elementOffset": 3}}]}'
    'text hex not hex',         '{"segments": [{"attribute": {"type": 5, "text": {"hex": "zz"}}}]}'
  };
  for row = 1:rows(cases)
    output_path = [tempname(scratch_dir(), 'refused') '.img'];
    [status, output] = run_vexwrite(cases{row, 2}, output_path);
    assert(status, 2, sprintf('%s: exit code', cases{row, 1}));
    assert(strncmp(output, 'vexwrite: ', 10), '%s: message "%s"', cases{row, 1}, output);
    assert(~exist(output_path, 'file'), '%s: a file was written', cases{row, 1});
  end
end

function bytes = bytes_of(varargin)
  % The bytes of texts and numbers, one after another.
  bytes = uint8(cell2mat(cellfun(@double, varargin, 'UniformOutput', false)));
end
