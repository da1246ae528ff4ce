function tests = test_call()
  % How vexload treats its arguments: no argument, one that is not a path,
  % extra arguments, relative paths.
  tests = localfunctions();
end

function test_no_argument_shows_the_help()
  help_file = fullfile(fileparts(which('vexload')), 'vexload.m');
  first_line = strtrim(regexprep(strsplit(fileread(help_file), "\n"){1}, '^%', ''));
  assert(~isempty(first_line));
  shown = evalc('vexload');
  assert(~isempty(strfind(shown, first_line)), 'the help was not shown; printed: %s', shown);
  % Octave's help itself leaves its text in ans, so ask for an output instead.
  try
    evalc('result = vexload;');
  catch
  end
  assert(~exist('result', 'var'), 'the call gave an output');
end

function test_an_argument_that_is_not_text_prints_a_message()
  not_texts = {3, int8(1), [], true, {'a path in a cell'}, struct('path', 'x')};
  for index = 1:numel(not_texts)
    argument = not_texts{index};
    clear ans;
    printed = evalc('vexload(argument)');
    assert(printed, sprintf('Argument has to be a filr name!\n'));
    assert(~exist('ans', 'var'), 'the call gave an output');
  end
end

function test_an_argument_after_the_path_is_ignored()
  path = write_segments(header_segment('bufferFormat', -4, 'sizeX', 2, 'sizeY', 2), ...
                        raw_segment('uint16', [1 2; 3 4]));
  alone = vexload(path);
  assert(alone.Data, uint16([1 2; 3 4]));
  assert(vexload(path, 42), alone);
  assert(vexload(path, 'other.img', {}), alone);
end

function test_source_is_the_path_as_given()
  path = write_segments(header_segment('bufferFormat', -2, 'sizeX', 1, 'sizeY', 1), raw_segment('uint8', 7));
  [folder, base, extension] = fileparts(path);
  name = [base extension];
  back = pwd();
  return_there = onCleanup(@() cd(back));
  cd(folder);
  for given = {name, ['.' filesep name], ['..' filesep basename_of(folder) filesep name], path}
    s = vexload(given{1});
    assert(s.Source, given{1});
    assert(s.Data, uint8(7));
  end
end

function name = basename_of(folder)
  [~, base, extension] = fileparts(folder);
  name = [base extension];
end
