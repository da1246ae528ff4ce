function tests = test_attributes()
  % The attribute block of buffer files: the scales, units, labels, comment,
  % date and time it gives, and the attribute text, byte for byte.
  tests = localfunctions();
end

function test_a_full_attribute_block_fills_every_field()
  records = {
    attribute_segment('date', 'text', '03.04.2009')
    attribute_segment('time', 'text', '12:30:45')
    attribute_segment('comment', 'text', sprintf('run 3\nlens B'))
    attribute_segment('scaleX', 'lines', {'0.05 -12.5', 'mm', 'x'})
    attribute_segment('scaleY', 'lines', {'2 0', 'um', 'y'})
    attribute_segment('scaleZ', 'lines', {'1e-3 4', 's', 'slice'})
    attribute_segment('scaleF', 'lines', {'0.5 1', 'ms', 'frame'})
    attribute_segment('scaleI', 'lines', {'-0.25 100', 'counts', 'intensity'})
    attribute_segment('freeText', 'text', 'operator: A')
    attribute_segment('floatArray', 'name', 'T', 'floats', [0.5 1234.5678 -0.1])
    attribute_segment('int32Array', 'name', 'Ids', 'int32s', [7 -2])
    attribute_segment('uint16Array', 'name', 'Gain', 'uint16s', [3 65535])
    attribute_segment('end')
    attribute_segment('comment', 'text', 'after the end')
  };
  path = write_segments(header_segment('bufferFormat', -4, 'sizeX', 2, 'sizeY', 2), ...
                        raw_segment('uint16', [1 2; 3 4]), records{:});
  lines = {'_DATE=03.04.2009', '_TIME=12:30:45', '_COMMENT=run 3;lens B', '_SCALE_X=0.05;-12.5;mm;x;', ...
           '_SCALE_Y=2;0;um;y;', '_SCALE_Z=1e-3;4;s;slice;', '_SCALE_F=0.5;1;ms;frame;', ...
           '_SCALE_I=-0.25;100;counts;intensity;', 'operator: A', 'T=0.5;1234.57;-0.1;', 'Ids=7;-2;', ...
           'Gain=3;65535;'};
  assert_buffer_record(vexload(path), struct( ...
      'Source', path, 'Data', uint16([1 2; 3 4]), 'IType', -4, 'Nx', 2, 'Ny', 2, 'Nz', 1, 'Nf', 1, ...
      'ScaleX', float_pair(0.05, -12.5), 'UnitX', 'mm', 'LabelX', 'x', ...
      'ScaleY', [2; 0], 'UnitY', 'um', 'LabelY', 'y', ...
      'ScaleZ', float_pair(1e-3, 4), 'UnitZ', 's', 'LabelZ', 'slice', ...
      'ScaleF', [0.5; 1], 'UnitF', 'ms', 'LabelF', 'frame', ...
      'ScaleI', [-0.25; 100], 'UnitI', 'counts', 'LabelI', 'intensity', ...
      'Comment1', sprintf('run 3\nlens B'), 'Date', '03.04.2009', 'Time', '12:30:45', ...
      'Attributes', text_of_lines(lines)));
end

function test_files_without_attribute_records_give_empty_fields()
  header = header_segment('bufferFormat', -2, 'sizeX', 3, 'sizeY', 1);
  data = raw_segment('uint8', [7 8 9]);
  endings = {
    'nothing after the data',  {}
    'an end record only',      {attribute_segment('end')}
    'an end record, then more', {attribute_segment('end'), attribute_segment('comment', 'text', 'x')}
    'seven stray bytes',       {hex_segment('05000000 010000')}
    'a head of size 0',        {attribute_segment('comment', 'size', 0)}
    'a head of size -5',       {attribute_segment('scaleX', 'size', -5)}
    'a value past the end',    {attribute_segment('date', 'text', '03.04.2009', 'size', 100)}
  };
  for row = 1:rows(endings)
    path = write_segments(header, data, endings{row, 2}{:});
    try
      assert_buffer_record(vexload(path), struct('Source', path, 'Data', uint8([7; 8; 9]), 'IType', -2, ...
                                                 'Nx', 3, 'Ny', 1, 'Nz', 1, 'Nf', 1));
    catch failure
      error('%s: %s', endings{row, 1}, failure.message);
    end
  end
end

function test_bytes_above_127_pass_through_unchanged()
  comment = [67 233 255 128 10 200];
  free_text = [1 9 13 127 128 254];
  date = [228 46 49];
  unit = [181 109];   % µm in Latin-1
  label = [176 67];   % °C
  path = write_segments(header_segment('bufferFormat', -4, 'sizeX', 1, 'sizeY', 1), raw_segment('uint16', 5), ...
                        attribute_segment('comment', 'text', char(comment)), ...
                        attribute_segment(99, 'text', char(free_text)), ...
                        attribute_segment('date', 'text', char(date)), ...
                        attribute_segment('scaleX', 'lines', {'1 0', char(unit), char(label)}), ...
                        attribute_segment('uint16Array', 'name', char([200 201]), 'uint16s', 1));
  s = vexload(path);
  expected_attributes = [double('_COMMENT='), 67 233 255 128 59 200, 10, ...
                         free_text, 10, ...
                         double('_DATE='), date, 10, ...
                         double('_SCALE_X=1;0;'), unit, 59, label, 59, 10, ...
                         200 201 double('=1;'), 10];
  assert(double(s.Attributes), expected_attributes);
  assert(double(s.Comment1), comment);
  assert(double(s.Date), date);
  assert(double(s.UnitX), unit);
  assert(double(s.LabelX), label);
  assert(s.ScaleX, [1; 0]);
end

function test_how_records_combine()
  % segments after the data -> Attributes lines, Comment1, Date, ScaleX, UnitX, LabelX
  cases = {
    'a later record replaces an earlier one', ...
      {attribute_segment('date', 'text', 'first'), attribute_segment('date', 'text', 'second')}, ...
      {'_DATE=first', '_DATE=second'}, '', 'second', [0; 0], '', ''
    'a NUL ends a text', ...
      {attribute_segment('comment', 'text', ['ab' char(0) 'cd'])}, {'_COMMENT=ab'}, 'ab', '', [0; 0], '', ''
    'a text that ends in LF', ...
      {attribute_segment('comment', 'hex', '61 0a')}, {'_COMMENT=a;'}, sprintf('a\n'), '', [0; 0], '', ''
    'a scale that cannot be scanned keeps the numbers', ...
      {attribute_segment('scaleX', 'lines', {'2 3', 'mm', 'x'}), attribute_segment('scaleX', 'text', 'abc')}, ...
      {'_SCALE_X=2;3;mm;x;', '_SCALE_X=abc;'}, '', '', [2; 3], '', ''
    'a description of two words', ...
      {attribute_segment('scaleX', 'lines', {'1 0', 'mm', 'x position'})}, ...
      {'_SCALE_X=1;0;mm;x;position;'}, '', '', [1; 0], 'mm', 'x'
    'a value past the end keeps the lines before it', ...
      {attribute_segment('comment', 'text', 'kept'), attribute_segment('date', 'text', 'lost', 'size', 50)}, ...
      {'_COMMENT=kept'}, 'kept', '', [0; 0], '', ''
    'heads of size 0 and -5 are passed over', ...
      {attribute_segment('comment', 'size', 0), attribute_segment(6, 'size', -5), ...
       attribute_segment('freeText', 'text', 'next')}, {'next'}, '', '', [0; 0], '', ''
    'an array without elements', ...
      {attribute_segment('int32Array', 'name', 'None')}, {'None='}, '', '', [0; 0], '', ''
  };
  for row = 1:rows(cases)
    [label, records, lines, comment, date, scale_x, unit_x, label_x] = cases{row, :};
    path = write_segments(header_segment('bufferFormat', -2, 'sizeX', 1, 'sizeY', 1), raw_segment('uint8', 1), ...
                          records{:});
    try
      assert_buffer_record(vexload(path), struct('Source', path, 'Data', uint8(1), 'IType', -2, 'Nx', 1, ...
          'Ny', 1, 'Nz', 1, 'Nf', 1, 'Attributes', text_of_lines(lines), 'Comment1', comment, 'Date', date, ...
          'ScaleX', scale_x, 'UnitX', unit_x, 'LabelX', label_x));
    catch failure
      error('%s: %s', label, failure.message);
    end
  end
end

function pair = float_pair(factor, offset)
  % A scale pair as the file's float32 numbers give it.
  pair = double(single([factor; offset]));
end

function text = text_of_lines(lines)
  text = '';
  if ~isempty(lines)
    text = sprintf('%s\n', lines{:});
  end
end
