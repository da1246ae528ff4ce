function segment = header_segment(varargin)
  % HEADER_SEGMENT  A buffer header segment from name/value pairs of its fields.
  %
  %   HEADER_SEGMENT('bufferFormat', -4, 'sizeX', 3, 'sizeY', 2) sets those
  %   fields; the others keep vexwrite's defaults (sizeZ and sizeF 1, the rest 0).
  %   HEADER_SEGMENT(FIELDS) takes them from a struct.
  if nargin == 1 && isstruct(varargin{1})
    fields = varargin{1};
  else
    fields = struct();
    for index = 1:2:numel(varargin)
      fields.(varargin{index}) = varargin{index + 1};
    end
  end
  segment = struct('bufferHeader', fields);
end
