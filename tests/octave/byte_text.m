function text = byte_text(bytes)
  % BYTE_TEXT  A text of exactly these bytes (0 to 255), for vexwrite's text fields.
  %
  %   JSON texts are UTF-8, so a byte above 127 in a plain char array does not
  %   reach the file as itself; BYTE_TEXT(BYTES) hands the bytes over as hex
  %   digits. BYTES may be numbers or a char array.
  text = struct('hex', sprintf('%02x', double(bytes)));
end
