% Compares what two builds of vexload gave for the same files, as load_all
% saved it: every structure must have the same fields in the same order, and
% every field the same class, size and bytes; every error the same identifier
% and message. Prints the differences and a count; exits nonzero on any.
%   octave --no-gui --eval "compare_outcomes('<outcome file>', '<outcome file>')"
function compare_outcomes(firstFile, secondFile)
  first = load(firstFile);
  second = load(secondFile);
  if ~isequal(first.names, second.names)
    printf('the outcome files name different files\n');
    exit(1);
  end
  differences = 0;
  for k = 1:numel(first.names)
    problem = difference(first.outcomes{k}, second.outcomes{k});
    if ~isempty(problem)
      differences = differences + 1;
      if differences <= 20
        printf('%s: %s\n', first.names{k}, problem);
      end
    end
  end
  printf('compared %d outcomes, %d differ\n', numel(first.names), differences);
  if differences > 0 || numel(first.names) == 0
    exit(1);
  end
end

function problem = difference(a, b)
  problem = '';
  if ~isequal(fieldnames(a), fieldnames(b))
    problem = sprintf('fields [%s] against [%s]', strjoin(fieldnames(a)', ' '), strjoin(fieldnames(b)', ' '));
    return;
  end
  names = fieldnames(a);
  for f = 1:numel(names)
    x = a.(names{f});
    y = b.(names{f});
    if ~strcmp(class(x), class(y)) || ~isequal(size(x), size(y)) || ~isequal(bytes_of(x), bytes_of(y))
      problem = sprintf('field %s: %s %s against %s %s', names{f}, class(x), mat2str(size(x)), class(y), ...
                        mat2str(size(y)));
      return;
    end
  end
end

% Numbers compared as bytes, so that NaNs of the same bits are the same.
function bytes = bytes_of(value)
  if isnumeric(value) && ~isempty(value)
    bytes = typecast(value(:), 'uint8');
  else
    bytes = value;
  end
end
