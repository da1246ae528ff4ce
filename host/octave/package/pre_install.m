function pre_install(~)
  % "pkg install" calls this before it builds the MEX file, which it does by
  % running make, which runs mkoctfile. Name what is missing here rather than
  % leave it to the shell's "make: not found".
  make_names = {'make'};
  if ispc() && ~isunix()
    make_names = {'make.exe', 'make'};
  end
  if all(cellfun(@(name) isempty(file_in_path(getenv('PATH'), name)), make_names))
    missing('make', 'make');
  end
  % The mkoctfile that pkg hands to make.
  if ~exist(fullfile(__octave_config_info__('bindir'), 'mkoctfile'), 'file')
    missing('mkoctfile', 'octave-dev');
  end
end

function missing(program, package)
  error('vexload:missingProgram', ...
        'vexload: installing the package needs %s, which is not installed; install it with: sudo apt-get install %s', ...
        program, package);
end
