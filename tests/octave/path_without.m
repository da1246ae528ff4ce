function search_path = path_without(program)
  % PATH_WITHOUT  The search path with one program taken out of it.
  %
  %   SEARCH_PATH = PATH_WITHOUT(PROGRAM) is getenv('PATH') with each folder
  %   that holds PROGRAM replaced by a folder, in the test run's scratch
  %   folder, of links to everything else in it: setenv('PATH', SEARCH_PATH)
  %   hides PROGRAM and nothing else.
  folders = strsplit(getenv('PATH'), pathsep());
  holds_program = @(folder) ~isempty(folder) && exist(fullfile(folder, program), 'file') == 2;
  for index = find(cellfun(holds_program, folders))
    links = tempname(scratch_dir(), 'path-without-');
    mkdir(links);
    [status, output] = system(sprintf('(ln -s "%s"/* "%s"/ && rm "%s/%s") 2>&1', folders{index}, links, links, program));
    assert(status == 0, 'cannot link the programs of %s: %s', folders{index}, output);
    folders{index} = links;
  end
  search_path = strjoin(folders, pathsep());
end
