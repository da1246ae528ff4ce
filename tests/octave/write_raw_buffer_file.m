function path = write_raw_buffer_file(writer, path, format, sizes, samples, varargin)
% Writes a raw buffer file with the test writer program WRITER: bufferFormat
% FORMAT, sizes [sizeX sizeY sizeZ sizeF], SAMPLES in file order, and
% further writer options as name/value texts (e.g. '--truncate', '255').
  command = sprintf('"%s" "%s" --format %d --size %s', writer, path, format, sprintf('%d ', sizes));
  if ~isempty(samples)
    command = [command ' --samples ' sprintf('%.17g ', samples)];
  end
  command = [command ' ' strjoin(varargin, ' ')];
  [status, output] = system(command);
  if status ~= 0
    error('cannot write %s: %s', path, output);
  end
end
