function tests = test_packings()
  % Every packing of the data block, in buffer and legacy files: exact data,
  % every field, the attribute block right after the data, conversions into
  % arrays that are not uint16, and the errors of damaged blocks.
  tests = localfunctions();
end

function test_every_buffer_packing_loads_exact_data_and_the_attributes_after_it()
  wide = [0 1 65535 32768 1000; 1001 999 872 873 60000; 12 11 10 9 8]';
  twelve = [0 4095 2048 1 65535; 801 1620 2439 3258 4660; 7 6 5 4 3]';
  eight = [0 255 128 1 2; 10 20 30 40 50; 255 254 253 252 251]';
  % label, pack types, data segment, samples
  cases = {
    'raw',      0,                        raw_segment('uint16', wide),     wide
    'byte-delta',    1,                        byte_delta_segment(wide),             wide
    'deflate',  2,                        deflate_segment('uint16', wide), wide
    'packed12', [3 4 5 11 12 13],         packed12_segment(twelve),        twelve
    'packed8',  [6 7 8 9 10 14 15 16 17 18], packed8_segment(eight),       eight
  };
  for row = 1:rows(cases)
    [label, pack_types, data, samples] = cases{row, :};
    for pack_type = pack_types
      check_buffer_file(sprintf('%s, pack type %d', label, pack_type), ...
                        struct('packType', pack_type, 'bufferFormat', -4), data, uint16(samples));
    end
  end
end

function test_large_blocks_leave_the_stream_right_after_the_data()
  % Blocks longer than any read-ahead buffer of the readers.
  [x, y] = ndgrid(0:299, 0:199);
  gradient = mod(x + 3 * y, 256);
  noisy = mod(gradient * 257 + mod(x .* y, 97) * 301, 65536);
  cases = {
    'byte-delta of small steps',       1, byte_delta_segment(gradient),                gradient
    'byte-delta of large steps',       1, byte_delta_segment(noisy),                   noisy
    'byte-delta after a lead-in',      1, byte_delta_segment(noisy, 'a', 255, 'b', 255), noisy
    'byte-delta of literal runs',      1, byte_delta_segment(noisy(:, 1:10), 'steps', repmat({'literalRun', 256}, 11, 1)), ...
                                     noisy(:, 1:10)
    'deflate',                    2, deflate_segment('uint16', noisy),       noisy
    'deflate, stored uncompressed', 2, deflate_segment('uint16', noisy, 'level', 0), noisy
    'packed12',                   3, packed12_segment(mod(noisy, 4096)),     mod(noisy, 4096)
    'packed8',                    6, packed8_segment(gradient),              gradient
  };
  for row = 1:rows(cases)
    [label, pack_type, data, samples] = cases{row, :};
    check_buffer_file(label, struct('packType', pack_type, 'bufferFormat', -4), data, uint16(samples));
  end
end

function test_sixteen_bit_samples_into_arrays_of_other_classes()
  % Each sample becomes one element of the array's class; uint8 keeps 0 to
  % 255 and takes 255 for anything above.
  wide = [0 1 255 256 300; 4095 65535 7 8 9]';
  twelve = [0 1 255 256 65535; 4095 300 7 8 9]';
  eight = [0 1 254 255 3; 100 101 102 103 104]';
  % label, pack type, data segment, samples
  packings = {
    'byte-delta',    1, byte_delta_segment(wide),      wide
    'packed12', 3, packed12_segment(twelve), twelve
    'packed8',  6, packed8_segment(eight),   eight
  };
  % buffer format, class, component planes
  formats = {-20, 'single', 1; -6, 'single', 1; -5, 'double', 1; -3, 'single', 1; -2, 'uint8', 1; 2, 'single', 2};
  for p = 1:rows(packings)
    [label, pack_type, data, samples] = packings{p, :};
    for f = 1:rows(formats)
      [format, class_name, planes] = formats{f, :};
      expected = cast(samples, class_name);
      if strcmp(class_name, 'uint8')
        expected = uint8(min(samples, 255));
      end
      check_buffer_file(sprintf('%s into format %d', label, format), ...
                        struct('packType', pack_type, 'bufferFormat', format, 'sizeY', columns(samples) / planes), ...
                        data, expected);
    end
  end
end

function test_deflate_holds_the_raw_bytes_of_every_class()
  cases = {
    -20, 'single', [0 -2.5 0.1 NaN; Inf -Inf -0 1e-30]
     -5, 'double', [0 -2.5 0.1 NaN; 1e-300 -Inf -0 pi]
     -2, 'uint8',  [0 1 254 255; 7 8 9 10]
     -4, 'uint16', [0 1 65534 65535; 7 8 9 10]
  };
  for row = 1:rows(cases)
    [format, class_name, samples] = cases{row, :};
    label = sprintf('deflate of %s', class_name);
    expected = cast(samples, class_name);
    s = check_buffer_file(label, struct('packType', 2, 'bufferFormat', format), ...
                          deflate_segment(class_name, samples), expected);
    assert(isequal(typecast(s.Data(:), 'uint8'), typecast(expected(:), 'uint8')), '%s: the bits differ', label);
  end
  % A stream of fewer bytes than the array: the rest of the array is 0.
  check_buffer_file('deflate of too few bytes', struct('packType', 2, 'bufferFormat', -4), ...
                    deflate_segment('uint16', [1 2 3 4 5 6 7]), uint16([1 2 3 4 5; 6 7 0 0 0; 0 0 0 0 0]'));
end

function test_every_legacy_packing_loads_exact_data_and_the_attributes_after_it()
  wide = [0 1 65535 32768 1000; 1001 999 872 873 60000; 12 11 10 9 8]';
  floats = [0 -2.5 0.1 1e-30 3.4e38; NaN Inf -Inf 16777217 pi; 1 2 3 4 5]';
  eight = [0 255 128 1 2; 10 20 30 40 50; 255 254 253 252 251]';
  % label, imageType, data segment, expected Data
  cases = {
    'raw, image type 1',   1,  raw_segment('uint16', wide),   uint16(wide)
    'raw, image type -5',  -5, raw_segment('uint16', wide),   uint16(wide)
    'raw, image type 7',   7,  raw_segment('uint16', wide),   uint16(wide)
    'raw single, type 20', 20, raw_segment('single', floats), single(floats)
    'byte-delta, type 19',      19, byte_delta_segment(wide),           uint16(wide)
    'packed8, type 23',    23, packed8_segment(eight),        uint8(eight)
  };
  [trailer, attributes] = attribute_trailer();
  for row = 1:rows(cases)
    [label, image_type, data, expected] = cases{row, :};
    path = write_segments(legacy_header_segment('imageType', image_type, 'columns', 5, 'rows', 3, 'version', 50), ...
                          data, trailer{:});
    try
      assert_legacy_record(vexload(path), struct('Source', path, 'Data', expected, 'Tarvo', 50, 'IType', 0, ...
                                                 'Nx', 5, 'Ny', 3, 'Nz', 1, 'Nf', 1, 'Attributes', attributes));
    catch failure
      error('%s: %s', label, failure.message);
    end
  end
end

function test_damaged_byte_delta_blocks()
  header = header_segment('packType', 1, 'bufferFormat', -4, 'sizeX', 3, 'sizeY', 2);
  literals = {'literal', 6};
  cases = {
    'no data block',                {}
    'a and b only',                 {hex_segment('0000')}
    'the code ends one byte early', {byte_delta_segment(1:6, 'steps', literals, 'truncatedBytes', 1)}
    'the code ends a literal early', {byte_delta_segment(1:6, 'steps', literals, 'truncatedBytes', 3)}
    'a lead-in past the end',       {byte_delta_segment(1:6, 'steps', literals, 'a', 10, 'b', 10, 'truncatedBytes', 100)}
    'a run of more words than left', {hex_segment('0000 7f00 0100 0200 0300 0400')}
    'a nibble run cut short',       {hex_segment('0000 81 11 11')}
  };
  for row = 1:rows(cases)
    try
      assert_vexload_error(4, write_segments(header, cases{row, 2}{:}));
    catch failure
      error('%s: %s', cases{row, 1}, failure.message);
    end
  end
end

function test_damaged_packed_blocks()
  % label, pack type, rows, data segments
  cases = {
    '8-bit, no data',              6, 3, {}
    '8-bit, a sample short',       6, 3, {packed8_segment([1 2 3; 4 5 6]', 'truncatedBytes', 2)}
    '8-bit, a column short',       6, 3, {packed8_segment([1 2 3; 4 5 6]', 'truncatedBytes', 4)}
    '12-bit, a group cut',         3, 5, {packed12_segment(reshape(1:10, 5, 2), 'truncatedBytes', 4)}
    '12-bit, a tail word cut',     3, 5, {packed12_segment(reshape(1:10, 5, 2), 'truncatedBytes', 1)}
    '12-bit, no data',            11, 5, {}
  };
  for row = 1:rows(cases)
    [label, pack_type, column_rows, data] = cases{row, :};
    header = header_segment('packType', pack_type, 'bufferFormat', -4, 'sizeX', column_rows, 'sizeY', 2);
    try
      assert_vexload_error(4, write_segments(header, data{:}));
    catch failure
      error('%s: %s', label, failure.message);
    end
  end
  % The last column's fill byte carries no sample: a file may end without it.
  path = write_segments(header_segment('packType', 6, 'bufferFormat', -4, 'sizeX', 3, 'sizeY', 2), ...
                        packed8_segment([1 2 3; 4 5 6]', 'truncatedBytes', 1));
  assert(vexload(path).Data, uint16([1 2 3; 4 5 6]'));
end

function test_damaged_deflate_blocks()
  header = header_segment('packType', 2, 'bufferFormat', -4, 'sizeX', 50, 'sizeY', 20);
  samples = mod((1:1000) .^ 2 * 7919, 65536);  % hardly compressible: a long stream
  % label, error code, data segments
  cases = {
    'no data block',              4, {}
    'a length of 0',              4, {deflate_segment('uint16', samples, 'statedLength', 0)}
    'a broken Adler-32 check',    4, {deflate_segment('uint16', samples, 'breakAdler32', true)}
    'a stream cut short',         4, {deflate_segment('uint16', samples, 'truncatedBytes', 500)}
    'a length beyond the stream', 4, {deflate_segment('uint16', samples, 'truncatedBytes', 500, 'statedLength', 1e6)}
    % All data there but the check: zlib then reports that the array is full
    % before the stream ended, as for more data than the array.
    'the check missing',          5, {deflate_segment('uint16', samples, 'truncatedBytes', 4)}
    'not a zlib stream',          4, {hex_segment('08000000 0102030405060708')}
    'more data than the array',   5, {deflate_segment('uint16', [samples 1])}
  };
  for row = 1:rows(cases)
    [label, code, data] = cases{row, :};
    try
      assert_vexload_error(code, write_segments(header, data{:}));
    catch failure
      error('%s: %s', label, failure.message);
    end
  end
end

function s = check_buffer_file(label, fields, data, expected)
  % A buffer file of the header fields (sizeX and sizeY from EXPECTED unless
  % given), the data segment and an attribute block must load with exactly
  % EXPECTED as Data and every field right, the attribute block included.
  if ~isfield(fields, 'sizeX')
    fields.sizeX = rows(expected);
  end
  if ~isfield(fields, 'sizeY')
    fields.sizeY = columns(expected);
  end
  [trailer, attributes] = attribute_trailer();
  path = write_segments(header_segment(fields), data, trailer{:});
  try
    s = vexload(path);
    assert_buffer_record(s, struct('Source', path, 'Data', expected, 'PackType', fields.packType, ...
                                   'IType', fields.bufferFormat, 'Nx', fields.sizeX, 'Ny', fields.sizeY, ...
                                   'Nz', 1, 'Nf', 1, 'Comment1', 'after the data', 'ScaleX', [2; 1], ...
                                   'UnitX', 'mm', 'LabelX', 'x', 'Attributes', attributes));
  catch failure
    error('%s: %s', label, failure.message);
  end
end

function [segments, attributes] = attribute_trailer()
  % Records that are read as such only when the stream stands right after the data.
  segments = {attribute_segment('comment', 'text', 'after the data'), ...
              attribute_segment('scaleX', 'lines', {'2 1', 'mm', 'x'}), attribute_segment('end')};
  attributes = sprintf('_COMMENT=after the data\n_SCALE_X=2;1;mm;x;\n');
end
