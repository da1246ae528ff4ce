function segment = legacy_header_segment(varargin)
  % LEGACY_HEADER_SEGMENT  A legacy image header segment from name/value pairs of its fields.
  %
  %   LEGACY_HEADER_SEGMENT('imageType', 1, 'columns', 3, 'rows', 2, 'version', 60)
  %   sets those fields; the others keep vexwrite's defaults (imageType 1, the
  %   rest 0 or empty). The fields: imageType, rows, columns, subType,
  %   frameCount, grid, version, date, time, comment1, comment2, longRows,
  %   longColumns, depth, extraPlanes, fillByte, and the axes axisX, axisY and
  %   axisI, each a struct of factor, offset, label and unit. rows or columns
  %   -1 say that longRows or longColumns holds the size. Texts keep their
  %   bytes, bytes above 127 included (json_text). LEGACY_HEADER_SEGMENT(FIELDS)
  %   takes the fields from a struct.
  if nargin == 1 && isstruct(varargin{1})
    fields = varargin{1};
  else
    fields = struct();
    for index = 1:2:numel(varargin)
      fields.(varargin{index}) = varargin{index + 1};
    end
  end
  for name = {'date', 'time', 'comment1', 'comment2'}
    if isfield(fields, name{1})
      fields.(name{1}) = json_text(fields.(name{1}));
    end
  end
  for axis = {'axisX', 'axisY', 'axisI'}
    if isfield(fields, axis{1})
      fields.(axis{1}) = axis_for_json(fields.(axis{1}));
    end
  end
  segment = struct('legacyHeader', fields);
end

function axis = axis_for_json(axis)
  % jsonencode takes no single; a float's value is kept by its double.
  for name = {'factor', 'offset'}
    if isfield(axis, name{1})
      axis.(name{1}) = double(axis.(name{1}));
    end
  end
  for name = {'label', 'unit'}
    if isfield(axis, name{1})
      axis.(name{1}) = json_text(axis.(name{1}));
    end
  end
end
