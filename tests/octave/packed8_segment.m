function segment = packed8_segment(samples, varargin)
  % PACKED8_SEGMENT  An 8-bit packed data block: one byte a sample (0 to 255),
  % a fill byte after each column of an odd number of rows.
  %
  %   The columns of SAMPLES are the array's columns, so rows(SAMPLES) is the
  %   column length unless 'rows' says otherwise. Options: 'rows', 'fill' (the
  %   fill byte, 0 unless given), 'truncatedBytes' (the block's last bytes left out).
  segment = struct('packed8', packed_body(samples, varargin));
end

function body = packed_body(samples, options)
  body = struct('samples', samples, 'rows', rows(samples));
  for index = 1:2:numel(options)
    body.(options{index}) = options{index + 1};
  end
end
