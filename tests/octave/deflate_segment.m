function segment = deflate_segment(class_name, samples, varargin)
  % DEFLATE_SEGMENT  A deflate data block: the 32-bit length and a zlib stream of
  % the raw bytes of the samples of the class, in column order.
  %
  %   Options to damage it: 'statedLength' (the length field), 'truncatedBytes'
  %   (the stream's last bytes left out), 'breakAdler32' (true: a wrong check);
  %   'level' is zlib's compression level, 0 to 9.
  body = struct('class', class_name, 'samples', samples);
  for index = 1:2:numel(varargin)
    body.(varargin{index}) = varargin{index + 1};
  end
  segment = struct('deflate', body);
end
