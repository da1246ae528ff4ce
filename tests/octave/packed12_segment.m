function segment = packed12_segment(samples, varargin)
  % PACKED12_SEGMENT  A 12-bit packed data block: four samples (0 to 4095) in six
  % bytes, the last rows mod 4 samples of a column as plain 16-bit words.
  %
  %   The columns of SAMPLES are the array's columns, so rows(SAMPLES) is the
  %   column length unless 'rows' says otherwise. Option 'truncatedBytes': the
  %   block's last bytes left out.
  body = struct('samples', samples, 'rows', rows(samples));
  for index = 1:2:numel(varargin)
    body.(varargin{index}) = varargin{index + 1};
  end
  segment = struct('packed12', body);
end
