function write_help_header(help_file, header_file)
  % WRITE_HELP_HEADER  The help text of HELP_FILE, as Octave's help shows it,
  % written into HEADER_FILE as the C++ constant kHelpText, so that the
  % oct-file carries the same help as the MEX file's help file.
  [folder, name] = fileparts(help_file);
  addpath(folder);
  [text, format] = get_help_text(name);
  if ~strcmp(format, 'plain text') || isempty(text)
    error('write_help_header: no plain help text in %s', help_file);
  end
  delimiter = 'vexload_help';
  if ~isempty(strfind(text, [')' delimiter '"']))
    error('write_help_header: the help text holds the delimiter %s', delimiter);
  end
  fid = fopen(header_file, 'w');
  if fid < 0
    error('write_help_header: cannot write %s', header_file);
  end
  fputs(fid, sprintf('// Made from %s.m by write_help_header.m; not to be edited.\n', name));
  fputs(fid, "#pragma once\n");
  % Not inline: an inline variable is one symbol for every oct-file that
  % Octave loads, and the first one loaded would give its help to all.
  fputs(fid, ['constexpr char kHelpText[] = R"' delimiter '(']);
  fputs(fid, text);
  fputs(fid, [')' delimiter '";' "\n"]);
  fclose(fid);
end
