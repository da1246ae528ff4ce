function segment = zeros_segment(count)
  % ZEROS_SEGMENT  COUNT zero bytes.
  segment = struct('zeros', count);
end
