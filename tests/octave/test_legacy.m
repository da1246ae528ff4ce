function tests = test_legacy()
  % Legacy image files: the fields their header gives, the version rules
  % and shapes, and what their attribute block adds.
  tests = localfunctions();
end

function test_every_header_field_is_reported()
  header = legacy_header_segment('imageType', 1, 'columns', 3, 'rows', 2, 'subType', 0, 'grid', 65533, ...
      'version', 60, 'frameCount', 1, 'depth', 7, 'date', '03.04.09', 'time', '12:30:45', ...
      'axisX', struct('factor', 0.1, 'offset', -2.5, 'label', 'x pos', 'unit', 'mm'), ...
      'axisY', struct('factor', 2, 'offset', 0.3, 'label', 'y', 'unit', 'um'), ...
      'axisI', struct('factor', 1e-3, 'offset', 100, 'label', 'counts', 'unit', 'V'), ...
      'comment1', 'first comment', 'comment2', repmat('c', 1, 39));
  % The attribute block adds its lines, but no field of its own.
  records = {attribute_segment('scaleX', 'lines', {'5 6', 'km', 'far'}), ...
             attribute_segment('comment', 'text', 'from the block'), ...
             attribute_segment('date', 'text', '01.01.2000'), attribute_segment('end')};
  path = write_segments(header, raw_segment('uint16', [1 2 3; 4 5 6]'), records{:});
  s = vexload(path);
  assert_legacy_record(s, struct('Source', path, 'Data', uint16([1 2 3; 4 5 6]'), 'Tarvo', 60, 'IType', 0, ...
      'Grid', -3, 'Nx', 3, 'Ny', 2, 'Nz', 7, 'Nf', 1, ...
      'ScaleX', double(single([0.1; -2.5])), 'UnitX', 'mm', 'LabelX', 'x pos', ...
      'ScaleY', double(single([2; 0.3])), 'UnitY', 'um', 'LabelY', 'y', ...
      'ScaleI', double(single([1e-3; 100])), 'UnitI', 'V', 'LabelI', 'counts', ...
      'Comment1', 'first comment', 'Comment2', repmat('c', 1, 39), 'Date', '03.04.09', 'Time', '12:30:45', ...
      'Attributes', sprintf('_SCALE_X=5;6;km;far;\n_COMMENT=from the block\n_DATE=01.01.2000\n')));
  % A float32 is widened as it is, not rounded back to the decimal it was written from.
  assert(s.ScaleX(1) ~= 0.1 && abs(s.ScaleX(1) - 0.100000001490116) < 1e-15);
end

function test_header_texts_keep_bytes_above_127()
  comment = [233 255 128 1 200];
  unit = [181 109];
  path = write_segments(legacy_header_segment('columns', 1, 'rows', 1, 'comment1', char(comment), ...
                                              'date', char([228 46 49]), ...
                                              'axisX', struct('unit', char(unit), 'label', char([176 67]))), ...
                        raw_segment('uint16', 9), attribute_segment(6, 'text', char([254 65])));
  s = vexload(path);
  assert(double(s.Comment1), comment);
  assert(double(s.Date), [228 46 49]);
  assert(double(s.UnitX), unit);
  assert(double(s.LabelX), [176 67]);
  assert(double(s.Attributes), [254 65 10]);
end

function test_version_rules_and_shapes()
  % fields of the header -> Nx, Ny, Nz, Nf and the size of Data; from version
  % 55 to 99 the depth counts, so a depth of 0 reports Nz 0, and the depth
  % never enters the shape.
  cases = {
    {'version', 60, 'columns', 4, 'rows', 3, 'frameCount', 3, 'depth', 7},  [4 3 7 3], [4 9]
    {'version', 53, 'columns', 2, 'rows', 2, 'frameCount', 4},               [2 2 1 1], [2 2]
    {'version', 54, 'columns', 2, 'rows', 2, 'frameCount', 4},               [2 2 1 4], [2 8]
    {'version', 54, 'columns', 2, 'rows', 4, 'frameCount', 4, 'subType', 2}, [2 2 1 1], [2 4]
    {'version', 100, 'columns', 2, 'rows', 2, 'frameCount', 4, 'depth', 7},  [2 2 1 1], [2 2]
    {'version', 54, 'columns', 2, 'rows', 2, 'frameCount', 1, 'depth', 7},   [2 2 1 1], [2 2]
    {'version', 99, 'columns', 2, 'rows', 2, 'frameCount', 1, 'depth', 7},   [2 2 7 1], [2 2]
    {'version', 61, 'columns', 2, 'rows', 2, 'frameCount', 1, 'extraPlanes', 5}, [2 2 0 1], [2 2]
    {'version', 62, 'columns', 2, 'rows', 2, 'frameCount', 1, 'extraPlanes', 5}, [2 2 0 1], [2 12]
    {'version', 40, 'columns', 2, 'rows', 95, 'subType', 1},                 [2 10 1 1], [2 90]
    {'version', 70, 'columns', 2, 'rows', 200, 'subType', 2, 'extraPlanes', 1}, [2 100 0 1], [2 300]
    {'version', 70, 'columns', 2, 'rows', 3, 'subType', -1, 'extraPlanes', 1}, [2 3 0 1], [2 6]
    {'version', 0, 'columns', -1, 'longColumns', 6, 'rows', -1, 'longRows', 5, 'extraPlanes', 3}, [6 5 1 1], [6 5]
    {'version', 255, 'columns', 2, 'rows', 1, 'frameCount', 9, 'depth', 9},  [2 1 1 1], [2 1]
  };
  for row = 1:rows(cases)
    [fields, dims, shape] = cases{row, :};
    header = struct(fields{:});
    samples = reshape(mod(0:prod(shape) - 1, 65536) + 1, shape);
    path = write_segments(legacy_header_segment(header), raw_segment('uint16', samples));
    sub_type = 0;
    if isfield(header, 'subType')
      sub_type = header.subType;
    end
    try
      assert_legacy_record(vexload(path), struct('Source', path, 'Data', uint16(samples), ...
          'Tarvo', header.version, 'IType', sub_type, 'Nx', dims(1), 'Ny', dims(2), 'Nz', dims(3), 'Nf', dims(4)));
    catch failure
      error('%s: %s', disp_fields(fields), failure.message);
    end
  end
end

function text = disp_fields(fields)
  text = strjoin(cellfun(@num2str, fields, 'UniformOutput', false), ' ');
end
