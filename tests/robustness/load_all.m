% Loads every .img file of a directory with vexload in this one Octave
% process. Each call must return the structure or raise the library's own
% error; prints the counts and exits nonzero on anything else.
%   octave --no-gui --eval "load_all('<vexload dir>', '<file dir>' [, '<outcome file>'])"
% The vexload dir holds the MEX file or the oct-file. With an outcome file,
% what every call gave (the structure, or the error's identifier and
% message) is saved there, for compare_outcomes.m.
function load_all(mexDirectory, fileDirectory, outcomeFile)
  addpath(mexDirectory);
  if ~strncmp(which('vexload'), mexDirectory, numel(mexDirectory))
    printf('no vexload in %s (found: "%s")\n', mexDirectory, which('vexload'));
    exit(1);
  end
  keepOutcomes = nargin >= 3;
  files = dir(fullfile(fileDirectory, '*.img'));
  names = {files.name};
  outcomes = cell(1, numel(files));
  loaded = 0;
  codes = zeros(1, 5);
  foreign = 0;
  malformed = 0;
  for k = 1:numel(files)
    path = fullfile(fileDirectory, files(k).name);
    try
      s = vexload(path);
      if keepOutcomes
        outcomes{k} = s;
      end
      if isstruct(s) && numel(fieldnames(s)) == 31 && isfield(s, 'Data')
        loaded = loaded + 1;
      else
        malformed = malformed + 1;
        printf('malformed result: %s\n', files(k).name);
      end
    catch err
      if keepOutcomes
        outcomes{k} = struct('identifier', err.identifier, 'message', err.message);
      end
      % Octave puts the function's name before a MEX file's error message.
      message = regexprep(err.message, '^vexload: ', '');
      prefix = 'vexload error #';
      code = 0;
      if strncmp(message, prefix, numel(prefix))
        code = sscanf(message(numel(prefix) + 1:end), '%d', 1);
      end
      if isscalar(code) && code >= 1 && code <= 5
        codes(code) = codes(code) + 1;
      else
        foreign = foreign + 1;
        printf('foreign error for %s: %s\n', files(k).name, err.message);
      end
    end
  end
  printf('files %d\n', numel(files));
  printf('loaded %d\n', loaded);
  for code = 1:5
    printf('error #%d: %d\n', code, codes(code));
  end
  printf('other errors %d\n', foreign);
  printf('malformed results %d\n', malformed);
  if keepOutcomes
    save('-binary', outcomeFile, 'names', 'outcomes');
  end
  % Reaching this line means Octave survived every call.
  printf('crashes 0\n');
  if foreign > 0 || malformed > 0 || numel(files) == 0
    exit(1);
  end
end
