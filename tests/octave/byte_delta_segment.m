function segment = byte_delta_segment(samples, varargin)
  % BYTE_DELTA_SEGMENT  A byte-delta data block of 16-bit samples, written in column order.
  %
  %   BYTE_DELTA_SEGMENT(SAMPLES) codes the samples short (nibble runs, one-byte
  %   differences, literal runs). Name/value options:
  %     'steps'           codes for the first samples, a cell array of rows
  %                       {code, count}, code one of 'literal', 'literalRun',
  %                       'difference', 'nibbleRun'; the rest is coded short
  %     'a', 'b', 'fill'  the lead-in: a x b bytes of value fill (128 unless given)
  %     'truncatedBytes'  the block's last bytes left out
  body = struct('samples', samples);
  for index = 1:2:numel(varargin)
    name = varargin{index};
    value = varargin{index + 1};
    if strcmp(name, 'steps')
      value = struct('code', value(:, 1)', 'samples', value(:, 2)');
    end
    body.(name) = value;
  end
  segment = struct('byteDelta', body);
end
