function segment = hex_segment(hex_text)
  % HEX_SEGMENT  Literal bytes as pairs of hex digits, blanks allowed between pairs.
  segment = struct('hex', hex_text);
end
