function path = write_segments(varargin)
  % WRITE_SEGMENTS  Write a test file of the given segments, one after another.
  %
  %   PATH = WRITE_SEGMENTS(SEGMENT, ...) is write_test_file of a description
  %   with these segments, as header_segment, raw_segment, hex_segment and
  %   zeros_segment make them.
  path = write_test_file(struct('segments', {varargin}));
end
