function tests = test_image_functions()
  % vexfinfo and vexread beside vexload: the fields without Data and the
  % number of images, chosen images as Data holds them, in every packing; a
  % file cut short; the errors, identifiers and help of both.
  tests = localfunctions();
end

function files = multi_image_files()
  % 5 samples a row, 2 rows an image, 3 slices, 2 frames: 6 images, each
  % packing; samples fit 12 bits (and 8 for the 8-bit packing).
  samples = mod((0:59) * 389 + 17, 4096);
  columns = reshape(samples, 5, 12);
  header = @(pack, format) header_segment('packType', pack, 'bufferFormat', format, 'sizeX', 5, 'sizeY', 2, ...
                                          'sizeZ', 3, 'sizeF', 2);
  trailer = attribute_segment('comment', 'text', 'six images');
  files = {
    'raw uint16', write_segments(header(0, -4), raw_segment('uint16', samples), trailer)
    'raw double', write_segments(header(0, -5), raw_segment('double', samples / 8), trailer)
    'byte-delta', write_segments(header(1, -4), byte_delta_segment(samples), trailer)
    'deflate single', write_segments(header(2, -3), deflate_segment('single', samples), trailer)
    'packed12', write_segments(header(3, -4), packed12_segment(columns), trailer)
    'packed8 uint8', write_segments(header(14, -2), packed8_segment(mod(columns, 256)), trailer)
  };
end

function test_vexfinfo_gives_the_fields_of_vexload_but_data_and_the_image_count()
  files = multi_image_files();
  for row = 1:rows(files)
    [name, path] = files{row, :};
    s = vexload(path);
    [info, images] = vexfinfo(path);
    expected = rmfield(s, 'Data');
    assert(fieldnames(info), fieldnames(expected), name);
    assert(isequal(info, expected), name);
    assert(images, 6, name);
    assert(class(images), 'double');
    assert(isequal(vexfinfo(path), expected), name);
  end
end

function test_vexread_gives_each_image_as_its_columns_of_data()
  files = multi_image_files();
  for row = 1:rows(files)
    [name, path] = files{row, :};
    s = vexload(path);
    for k = 1:6
      data = vexread(path, k);
      expected = s.Data(:, (k - 1) * s.Ny + (1:s.Ny));
      assert(class(data), class(s.Data), name);
      assert(isequal(data, expected), '%s, image %d', name, k);
    end
    assert(isequal(vexread(path), s.Data(:, 1:s.Ny)), name);
    assert(isequal(vexread(path, 1:6), s.Data), name);
    chosen = [6 2 3 3 1];
    columns = cell2mat(arrayfun(@(k) (k - 1) * s.Ny + (1:s.Ny), chosen, 'UniformOutput', false));
    assert(isequal(vexread(path, chosen), s.Data(:, columns)), name);
    assert(isequal(vexread(path, [2; 3]), s.Data(:, 3:6)), name);
    empty = vexread(path, []);
    assert(size(empty), [5 0]);
    assert(class(empty), class(s.Data));
  end
end

function files = region_files()
  % 7 samples a row, 6 rows an image, 2 slices, 2 frames: 4 images of 7 x 6
  % in each packing.
  samples = mod((0:167) * 389 + 17, 4096);
  columns = reshape(samples, 7, 24);
  header = @(pack, format) header_segment('packType', pack, 'bufferFormat', format, 'sizeX', 7, 'sizeY', 6, ...
                                          'sizeZ', 2, 'sizeF', 2);
  files = {
    'raw uint16', write_segments(header(0, -4), raw_segment('uint16', samples))
    'raw double', write_segments(header(0, -5), raw_segment('double', samples / 8))
    'byte-delta', write_segments(header(1, -4), byte_delta_segment(samples))
    'deflate single', write_segments(header(2, -3), deflate_segment('single', samples))
    'packed12', write_segments(header(3, -4), packed12_segment(columns))
    'packed8 uint8', write_segments(header(14, -2), packed8_segment(mod(columns, 256)))
  };
end

function data = indexed_region(s, chosen, rows, cols)
  % The region of each chosen image, as indexing the whole images gives it.
  data = zeros(numel(rows), 0, class(s.Data));
  for k = chosen
    image = s.Data(:, (k - 1) * s.Ny + (1:s.Ny));
    data = [data, image(rows, cols)];
  end
end

function range = range_of(form)
  if numel(form) == 2
    range = form(1):form(2);
  else
    range = form(1):form(2):form(3);
  end
end

function test_vexread_pixel_region_is_indexing_the_whole_images()
  files = region_files();
  row_forms = {[1 7], [2 5], [1 2 7], [7 7], [3 3 6], [2 4 7]};
  column_forms = {[1 6], [2 4], [1 3 6], [6 6], [2 2 5], [4 5]};
  for row = 1:rows(files)
    [name, path] = files{row, :};
    s = vexload(path);
    for chosen = {1, [3 1], 1:4, [4 4 2]}
      for r = row_forms
        for c = column_forms
          data = vexread(path, chosen{1}, 'PixelRegion', {r{1}, c{1}});
          expected = indexed_region(s, chosen{1}, range_of(r{1}), range_of(c{1}));
          assert(isequal(data, expected) && strcmp(class(data), class(s.Data)), ...
                 '%s: images %s, rows %s, cols %s', name, mat2str(chosen{1}), mat2str(r{1}), mat2str(c{1}));
        end
      end
    end
    assert(isequal(vexread(path, 2, 'pixelregion', {[2 3]', [1 2 5]}), indexed_region(s, 2, 2:3, [1 3 5])), name);
    assert(isequal(size(vexread(path, [], 'PixelRegion', {[1 2], [1 2]})), [2 0]), name);
  end
end

function test_a_pixel_region_of_the_rows_a_cut_file_holds_reads()
  samples = uint16(0:167);
  whole = write_segments(header_segment('bufferFormat', -4, 'sizeX', 7, 'sizeY', 6, 'sizeF', 4), ...
                         raw_segment('uint16', samples));
  s = vexload(whole);
  bytes = file_bytes(whole);
  cut = fullfile(scratch_dir(), 'cut-region.img');
  fid = fopen(cut, 'w');
  fwrite(fid, bytes(1:256 + 3 * 84 + 3 * 14 + 5));  % images 1 to 3, and 3 rows of image 4 and a part of one
  fclose(fid);
  assert(isequal(vexread(cut, 4, 'PixelRegion', {[1 7], [1 3]}), indexed_region(s, 4, 1:7, 1:3)));
  assert(isequal(vexread(cut, [4 1], 'PixelRegion', {[2 2 6], [2 3]}), indexed_region(s, [4 1], 2:2:6, 2:3)));
  try
    vexread(cut, 4, 'PixelRegion', {[1 7], [1 4]});
    error('vexread read rows the file does not hold');
  catch failure
    assert(failure.identifier, 'vexload:invalidData');
  end
end

function test_pixel_regions_of_another_form_or_beyond_the_image_are_refused()
  files = region_files();
  path = files{1, 2};
  form = 'vexread: PixelRegion must be {rows, cols}, each [start stop] or [start increment stop] of whole numbers from 1.';
  outside = 'vexread: PixelRegion must lie within the image''s 7 rows and 6 columns.';
  calls = {
    {1, 'PixelRegion'}, form
    {1, 'PixelRegion', {[1 2]}}, form
    {1, 'PixelRegion', {[1 2], [1 2], [1 2]}}, form
    {1, 'PixelRegion', [1 2; 1 2]}, form
    {1, 'Region', {[1 2], [1 2]}}, form
    {1, 'PixelRegion', {[1 2], [1 2]}, 'x'}, form
    {1, 'PixelRegion', {[0 2], [1 2]}}, form
    {1, 'PixelRegion', {[3 2], [1 2]}}, form
    {1, 'PixelRegion', {[1 0 2], [1 2]}}, form
    {1, 'PixelRegion', {[1 1.5], [1 2]}}, form
    {1, 'PixelRegion', {[1 2 3 4], [1 2]}}, form
    {1, 'PixelRegion', {int32([1 2]), [1 2]}}, form
    {1, 'PixelRegion', {[1 NaN], [1 2]}}, form
    {1, 'PixelRegion', {[1 8], [1 2]}}, outside
    {1, 'PixelRegion', {[1 7], [1 7]}}, outside
    {1, 'PixelRegion', {[8 9], [1 2]}}, outside
  };
  for row = 1:rows(calls)
    [arguments, message] = calls{row, :};
    try
      vexread(path, arguments{:});
      error('vexread took the region of call %d', row);
    catch failure
      assert(strcmp(failure.identifier, 'vexread:badRegion'), 'call %d: %s', row, failure.identifier);
      assert(strcmp(failure.message, message), 'call %d: %s', row, failure.message);
    end
  end
  % A region of step 3 from 1 to 7 ends at 7; one from 2 ends at 5, within.
  assert(size(vexread(path, 1, 'PixelRegion', {[2 3 7], [1 2]})), [2 2]);
end

function test_a_file_cut_short_gives_its_first_images_and_the_load_error_for_the_rest()
  samples = uint16(0:59);
  whole = write_segments(header_segment('bufferFormat', -4, 'sizeX', 5, 'sizeY', 2, 'sizeF', 6), ...
                         raw_segment('uint16', samples));
  s = vexload(whole);
  bytes = file_bytes(whole);
  cut = fullfile(scratch_dir(), 'cut.img');
  fid = fopen(cut, 'w');
  fwrite(fid, bytes(1:256 + 3 * 20 + 7));  % images 1 to 3 and a part of 4
  fclose(fid);
  assert_vexload_error(4, cut);
  [info, images] = vexfinfo(cut);
  assert(images, 6);
  assert(info.Attributes, '');
  assert(isequal(vexread(cut, 1:3), s.Data(:, 1:6)));
  for chosen = {4, 6, [1 4], 3:5}
    assert_read_error(4, cut, chosen{1});
  end
end

function test_image_numbers_that_name_no_image_are_refused()
  files = multi_image_files();
  path = files{1, 2};
  for chosen = {0, 7, 1.5, -1, NaN, Inf, [1 2 7], int32(1), single(1), 'a', {1}, true}
    try
      vexread(path, chosen{1});
      error('vexread took %s', disp(chosen{1}));
    catch failure
      assert(failure.identifier, 'vexread:badIndex');
      assert(strncmp(failure.message, 'vexread: Image numbers must be', 30), failure.message);
    end
  end
  try
    vexread(path, 9);
  catch failure
    assert(failure.message, 'vexread: Image numbers must be whole numbers from 1 to 6 in a double array.');
  end
  no_image = write_segments(header_segment('bufferFormat', -4, 'sizeX', 5, 'sizeY', 0), raw_segment('uint16', []));
  [~, images] = vexfinfo(no_image);
  assert(images, 0);
  try
    vexread(no_image, 1);
    error('vexread read an image of a file without one');
  catch failure
    assert(failure.identifier, 'vexread:badIndex');
    assert(failure.message, 'vexread: The file holds no whole image to read.');
  end
end

function test_calls_that_read_no_file()
  files = multi_image_files();
  path = files{1, 2};
  missing = fullfile(scratch_dir(), 'no such file.img');
  assert_read_error(1, missing, 1);
  assert_info_error(1, missing);
  assert_info_error(2, write_segments(zeros_segment(100)));
  checks = {
    @() vexfinfo(3), 'vexfinfo:notText', 'vexfinfo: The file name must be a character vector: pass char(name) for a string.'
    @() vexread(3, 1), 'vexread:notText', 'vexread: The file name must be a character vector: pass char(name) for a string.'
    @() three_outputs(path), 'vexfinfo:tooManyOutputs', ...
      'vexfinfo: vexfinfo returns at most two outputs: call it as [info, images] = vexfinfo(filename).'
    @() two_reads(path), 'vexread:tooManyOutputs', ...
      'vexread: vexread returns one output, the data: call it as data = vexread(filename, images).'
  };
  for row = 1:rows(checks)
    [call, identifier, message] = checks{row, :};
    try
      call();
      error('no error for %s', identifier);
    catch failure
      assert(failure.identifier, identifier);
      assert(failure.message, message);
    end
  end
end

function three_outputs(path)
  [a, b, c] = vexfinfo(path);
end

function two_reads(path)
  [a, b] = vexread(path, 1);
end

function test_without_arguments_both_show_their_help()
  for name = {'vexfinfo', 'vexread'}
    shown = evalc(name{1});
    assert(~isempty(strfind(shown, upper(name{1}))), shown);
    text = evalc(['help ' name{1}]);
    assert(~isempty(strfind(text, 'See also')), text);
    assert(isempty(strfind(text, 'VEXLOAD  Load')), 'the help of vexload under %s', name{1});
  end
end

function assert_read_error(code, path, chosen)
  try
    data = vexread(path, chosen);
  catch failure
    assert(failure.message, ['vexread: ' expected_error_message(code)]);
    identifiers = {'vexload:openFailed', 'vexload:invalidHeader', 'vexload:invalidFormat', 'vexload:invalidData'};
    assert(failure.identifier, identifiers{code});
    return;
  end
  error('vexread gave a %s where error #%d was expected', class(data), code);
end

function assert_info_error(code, path)
  try
    info = vexfinfo(path);
  catch failure
    assert(failure.message, ['vexfinfo: ' expected_error_message(code)]);
    return;
  end
  error('vexfinfo gave a %s where error #%d was expected', class(info), code);
end
