function bytes = file_bytes(path)
  % FILE_BYTES  The bytes of a file, as a uint8 row.
  file = fopen(path, 'r');
  assert(file >= 0, 'cannot open %s', path);
  bytes = fread(file, Inf, 'uint8=>uint8').';
  fclose(file);
end
