function tests = test_raw_data()
  % Buffer files whose data block holds raw samples: element classes, array
  % shapes, exact values and the fields of the structure.
  tests = localfunctions();
end

function test_a_file_of_256_zero_bytes_is_an_empty_buffer()
  path = write_segments(zeros_segment(256));
  s = vexload(path);
  assert(fieldnames(s), result_field_names());
  assert_buffer_record(s, struct('Source', path, 'Data', zeros(0, 0, 'single'), 'IType', 0, ...
                                 'Nx', 0, 'Ny', 0, 'Nz', 0, 'Nf', 0));
end

function test_every_buffer_format_gives_its_class_and_planes()
  % format, class, component planes
  formats = {
    -20, 'single', 1
     -6, 'single', 1
     -5, 'double', 1
     -4, 'uint16', 1
     -3, 'single', 1
     -2, 'uint8',  1
      0, 'single', 1
      1, 'single', 9
      2, 'single', 2
      3, 'single', 10
      4, 'single', 3
      5, 'single', 14
      6, 'single', 13
  };
  for row = 1:rows(formats)
    [format, class_name, planes] = formats{row, :};
    check_raw_file(sprintf('format %d', format), struct('bufferFormat', format, 'sizeX', 3, 'sizeY', 2), ...
                   class_name, [3, planes * 2]);
  end
end

function test_every_size_enters_the_shape()
  % sizeX, sizeY, sizeZ, sizeF, scalarPlanes, bufferFormat -> size of Data
  shapes = {
    1, 1, 1, 1, 0, -4, [1 1]
    4, 3, 1, 1, 0, -20, [4 3]
    4, 3, 2, 5, 0, 0, [4 30]
    5, 2, 3, 1, 0, -5, [5 6]
    2, 2, 1, 4, 0, -2, [2 8]
    3, 2, 1, 1, 2, -4, [3 6]
    2, 1, 1, 1, 2, 1, [2 11]
    2, 3, 2, 2, 1, 2, [2 36]
    0, 3, 1, 1, 0, -4, [0 3]
    4, 0, 1, 1, 0, -4, [4 0]
    3, 2, 0, 1, 0, -4, [3 0]
    3, 2, 1, 0, 0, -4, [3 0]
  };
  for row = 1:rows(shapes)
    [size_x, size_y, size_z, size_f, scalar_planes, format, shape] = shapes{row, :};
    fields = struct('bufferFormat', format, 'sizeX', size_x, 'sizeY', size_y, 'sizeZ', size_z, ...
                    'sizeF', size_f, 'scalarPlanes', scalar_planes);
    check_raw_file(sprintf('%dx%dx%dx%d+%d, format %d', size_x, size_y, size_z, size_f, scalar_planes, format), ...
                   fields, class_of_format(format), shape);
  end
end

function test_grid_is_reported_signed()
  for stored = {{-3, -3}, {65533, -3}, {7, 7}, {32767, 32767}, {32768, -32768}}
    [grid, reported] = stored{1}{:};
    check_raw_file(sprintf('grid %d', grid), struct('bufferFormat', -4, 'sizeX', 2, 'sizeY', 1, 'grid', grid), ...
                   'uint16', [2 1], reported);
  end
end

function test_samples_keep_their_exact_values()
  cases = {
    -2,  'uint8',  [0 1 127 128 254 255]
    -4,  'uint16', [0 1 255 256 32768 65535]
    -20, 'single', [0 -2.5 0.1 1e-30 3.4e38 -1e-45 NaN Inf -Inf 16777217 pi -0.75]
    -5,  'double', [0 -2.5 0.1 1e-300 1.5e300 123456789012345 NaN Inf -Inf 2^53 pi -0]
  };
  for row = 1:rows(cases)
    [format, class_name, values] = cases{row, :};
    expected = cast(reshape(values, 2, []), class_name);
    path = write_segments(header_segment('bufferFormat', format, 'sizeX', 2, 'sizeY', columns(expected)), ...
                          raw_segment(class_name, values));
    s = vexload(path);
    assert(s.Data, expected);
    % assert takes -0 for 0 and any NaN for NaN; the bits must match as well.
    assert(typecast(s.Data(:), 'uint8'), typecast(expected(:), 'uint8'));
  end
end

function test_samples_are_read_little_endian_in_column_order()
  % Written as bytes, apart from the test writer's own sample encoding.
  s = vexload(write_segments(header_segment('bufferFormat', -4, 'sizeX', 3, 'sizeY', 2), ...
                             hex_segment('0100 0200 0300 0400 0500 0600')));
  assert(s.Data, uint16([1 4; 2 5; 3 6]));
  s = vexload(write_segments(header_segment('bufferFormat', -20, 'sizeX', 1, 'sizeY', 1), hex_segment('0000803f')));
  assert(s.Data, single(1));
  s = vexload(write_segments(header_segment('bufferFormat', -5, 'sizeX', 1, 'sizeY', 2), ...
                             hex_segment('000000000000f03f 00000000000000c0')));
  assert(s.Data, [1, -2]);
end

function test_a_multi_frame_image()
  % 64 x 48 pixels, 2 slices, 3 frames of a gradient that differs in every sample.
  [x, y, slice, frame] = ndgrid(0:63, 0:47, 0:1, 0:2);
  image = uint16(x + 64 * y + 3072 * slice + 6144 * frame);
  path = write_segments(header_segment('bufferFormat', -4, 'sizeX', 64, 'sizeY', 48, 'sizeZ', 2, 'sizeF', 3), ...
                        raw_segment('uint16', image));
  s = vexload(path);
  assert_buffer_record(s, struct('Source', path, 'Data', reshape(image, 64, []), 'IType', -4, ...
                                 'Nx', 64, 'Ny', 48, 'Nz', 2, 'Nf', 3));
  assert(reshape(s.Data, 64, 48, 2, 3), image);
end

function check_raw_file(label, fields, class_name, shape, reported_grid)
  % A raw file of the header fields whose samples count up from 1 (wrapping
  % for uint8) must load as an array of the class and shape, with every field.
  count = prod(shape);
  samples = reshape(mod(0:count - 1, 250) + 1, shape);
  path = write_segments(header_segment(fields), raw_segment(class_name, samples));
  defaults = struct('sizeZ', 1, 'sizeF', 1, 'grid', 0);
  for name = fieldnames(defaults)'
    if ~isfield(fields, name{1})
      fields.(name{1}) = defaults.(name{1});
    end
  end
  if nargin < 5
    reported_grid = fields.grid;
  end
  try
    s = vexload(path);
    assert_buffer_record(s, struct('Source', path, 'Data', cast(samples, class_name), ...
                                   'IType', fields.bufferFormat, 'Grid', reported_grid, ...
                                   'Nx', fields.sizeX, 'Ny', fields.sizeY, 'Nz', fields.sizeZ, 'Nf', fields.sizeF));
  catch failure
    error('%s: %s', label, failure.message);
  end
end

function class_name = class_of_format(format)
  switch format
    case -5, class_name = 'double';
    case -4, class_name = 'uint16';
    case -2, class_name = 'uint8';
    otherwise, class_name = 'single';
  end
end
