function text = json_text(text)
  % JSON_TEXT  A text for vexwrite that keeps its exact bytes.
  %
  %   A char array with a NUL or a byte above 127 goes as byte_text, since
  %   jsonencode ends a text at a NUL and JSON texts are UTF-8; any other text,
  %   and what is not a char array, is returned as it is.
  if ischar(text) && any(double(text) == 0 | double(text) > 127)
    text = byte_text(text);
  end
end
