function segment = attribute_segment(type, varargin)
  % ATTRIBUTE_SEGMENT  One attribute record: an 8-byte head and its value.
  %
  %   TYPE is a number or one of 'end', 'scaleX', 'scaleY', 'scaleZ', 'scaleI',
  %   'scaleF', 'comment', 'freeText', 'date', 'time', 'floatArray',
  %   'int32Array', 'uint16Array'. The value, as name/value pairs:
  %     'text', T              T and one NUL
  %     'lines', {T1, T2, ...} every line followed by one NUL, as scale values
  %                            store factor and offset, unit and description
  %     'hex', 'E9 41 00'      exactly these bytes
  %     'name', N, 'floats'|'int32s'|'uint16s', V
  %                            an array value: N, NUL, filler up to the
  %                            element offset (option 'elementOffset'), elements
  %     none                   a head alone, as the end record is
  %   'size', S states the head's size whatever the value holds (damaged heads).
  %   Texts keep their bytes, NULs and bytes above 127 included (json_text).
  %
  %   ATTRIBUTE_SEGMENT('comment', 'text', 'run 3')
  %   ATTRIBUTE_SEGMENT('scaleX', 'lines', {'0.05 -12.5', 'mm', 'x'})
  %   ATTRIBUTE_SEGMENT('uint16Array', 'name', 'Gain', 'uint16s', [3 65535])
  body = struct('type', type);
  for index = 1:2:numel(varargin)
    name = varargin{index};
    value = varargin{index + 1};
    if any(strcmp(name, {'int32s', 'uint16s'}))
      value = double(value);
    elseif any(strcmp(name, {'text', 'name'}))
      value = json_text(value);
    elseif strcmp(name, 'lines')
      value = cellfun(@json_text, cellstr_of(value), 'UniformOutput', false);
    end
    body.(name) = value;
  end
  segment = struct('attribute', body);
end

function lines = cellstr_of(value)
  if iscell(value)
    lines = value;
  else
    lines = {value};
  end
end
