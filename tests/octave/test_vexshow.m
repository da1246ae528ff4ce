function tests = test_vexshow()
  % vexshow draws image k of a loaded structure with calibrated axes, and
  % saves it headless as a picture that is not blank. Without a program or
  % the font that this needs, it stops with one error naming the package.
  tests = localfunctions();
end

function test_each_frame_saves_as_a_picture_that_is_not_blank()
  s = load_two_frames();
  for k = 1:2
    picture = fullfile(scratch_dir(), sprintf('frame%d.png', k));
    vexshow(s, k, picture);
    assert(exist(picture, 'file') == 2, 'no picture of frame %d', k);
    pixels = imread(picture);
    colours = unique(reshape(pixels, [], size(pixels, 3)), 'rows');
    assert(rows(colours) > 1, 'the picture of frame %d is blank', k);
  end
end

function test_every_picture_format_saves_headless_as_that_format()
  s = load_two_frames();
  formats = {'png', [137 80 78 71]; 'jpg', [255 216 255]; 'pdf', double('%PDF'); 'eps', double('%!PS'); ...
             'svg', double('<?xml')};
  restoring = set_environment('DISPLAY', '');
  for row = 1:rows(formats)
    [extension, signature] = formats{row, :};
    picture = fullfile(scratch_dir(), ['frame.' extension]);
    vexshow(s, 1, picture);
    fid = fopen(picture, 'r');
    assert(fid >= 0, 'no %s written', picture);
    start = fread(fid, numel(signature)).';
    fclose(fid);
    assert(isequal(start, signature), 'the .%s file does not begin as one: %s', extension, mat2str(start));
  end
end

function test_without_calibration_axes_count_samples_and_values_stay_raw()
  s = load_two_frames();  % no attribute records: every scale is [0; 0]
  headless();
  fig = vexshow(s, 2);
  closing = onCleanup(@() close(fig));
  picture = drawn_image(fig);
  assert(get(picture, 'XData')(:).', [0 2]);
  assert(get(picture, 'YData')(:).', [0 1]);
  assert(get(picture, 'CData'), double(s.Data(:, 3:4)).');
end

function test_calibration_scales_axes_and_values_and_labels_them()
  s = load_two_frames();
  s.ScaleX = [0.5; 10];   s.LabelX = 'Position';  s.UnitX = 'mm';
  s.ScaleY = [2; -1];     s.LabelY = 'Height';    s.UnitY = 'um';
  s.ScaleI = [0.25; 100]; s.LabelI = 'Counts';    s.UnitI = 'e-';
  headless();
  fig = vexshow(s, 1);
  closing = onCleanup(@() close(fig));
  picture = drawn_image(fig);
  assert(get(picture, 'XData')(:).', [10 11]);
  assert(get(picture, 'YData')(:).', [-1 1]);
  assert(get(picture, 'CData'), 0.25 * double(s.Data(:, 1:2)).' + 100);
  ax = get(picture, 'Parent');
  assert(get(get(ax, 'XLabel'), 'String'), 'Position [mm]');
  assert(get(get(ax, 'YLabel'), 'String'), 'Height [um]');
  assert(get(get(ax, 'Title'), 'String'), s.Source);
  assert(get(get(findobj(fig, 'tag', 'colorbar'), 'YLabel'), 'String'), 'Counts [e-]');
end

function test_image_numbers_outside_the_file_are_refused()
  s = load_two_frames();
  for k = [0 3 1.5]
    try
      vexshow(s, k);
    catch failure
      assert(failure.identifier, 'vexshow:badIndex');
      continue;
    end
    error('image %g was drawn', k);
  end
end

function test_saving_without_a_program_it_needs_names_the_program_and_its_package()
  % Headless: gnuplot draws, Ghostscript converts all but SVG, epstool fits EPS.
  cases = {
  % hidden     file   message                                              package
    'gs',      'png', 'saving a PNG needs Ghostscript (gs)',               'ghostscript'
    'gs',      'jpg', 'saving a JPEG needs Ghostscript (gs)',              'ghostscript'
    'gs',      'pdf', 'saving a PDF needs Ghostscript (gs)',               'ghostscript'
    'gs',      'eps', 'saving an EPS needs Ghostscript (gs)',              'ghostscript'
    'epstool', 'eps', 'saving an EPS needs epstool',                       'epstool'
    'gnuplot', 'svg', 'saving a picture without a display needs gnuplot',  'gnuplot-nox'
  };
  s = load_two_frames();
  figures = findall(0, 'type', 'figure');
  for row = 1:rows(cases)
    [hidden, extension, message, package] = cases{row, :};
    picture = fullfile(scratch_dir(), sprintf('without-%s.%s', hidden, extension));
    failure = save_headless_without(hidden, s, picture);
    assert(~isempty(failure), 'saved %s without %s', picture, hidden);
    assert(failure.identifier, 'vexload:missingProgram');
    assert(failure.message, ['vexshow: ' message ', which is not installed; install it with: ' ...
                             'sudo apt-get install ' package]);
    assert(exist(picture, 'file'), 0);
    assert(findall(0, 'type', 'figure'), figures);
  end
  picture = fullfile(scratch_dir(), 'without-gs.svg');
  failure = save_headless_without('gs', s, picture);
  if ~isempty(failure)
    error('an SVG needs no Ghostscript, but saving one failed: %s', failure.message);
  end
  assert(exist(picture, 'file'), 2);
end

function test_drawing_without_the_default_font_names_it_and_its_package()
  % Octave looks for its fonts once per process: a new one, with an empty
  % fonts folder, must stop with the one error and none of Octave's warnings.
  s = load_two_frames();
  files = fullfile(scratch_dir(), 'without-font');
  mkdir(files);
  save('-binary', fullfile(files, 'image.mat'), 's');
  script = fullfile(files, 'show.m');
  fid = fopen(script, 'w');
  fprintf(fid, 'addpath(''%s'');\n', fileparts(which('vexshow')));
  fprintf(fid, 'load(''%s'');\n', fullfile(files, 'image.mat'));
  fprintf(fid, 'try\n  vexshow(s, 1, ''%s'');\n', fullfile(files, 'image.png'));
  fprintf(fid, 'catch failure\n  printf(''%%s: %%s\\n'', failure.identifier, failure.message);\nend\n');
  fclose(fid);
  octave = fullfile(__octave_config_info__('bindir'), 'octave');
  [status, output] = system(sprintf('env -u DISPLAY OCTAVE_FONTS_DIR=''%s'' ''%s'' --no-gui --no-window-system --norc --quiet ''%s'' 2>&1', ...
                                    files, octave, script));
  assert(~isempty(strfind(output, ['vexload:missingFont: vexshow: drawing needs FreeSans, the default font of ' ...
                                   'Octave, which is not installed; install it with: sudo apt-get install ' ...
                                   'fonts-freefont-otf'])), 'not the missing font error (exit status %d): %s', ...
         status, output);
  assert(isempty(strfind(output, 'warning')), 'warnings before the error: %s', output);
  assert(exist(fullfile(files, 'image.png'), 'file'), 0);
end

% Two frames of 3 x 2 samples: Data is 3 x 4, frame k its columns 2k-1 and 2k.
function s = load_two_frames()
  s = vexload(write_segments( ...
      header_segment('bufferFormat', -4, 'sizeX', 3, 'sizeY', 2, 'sizeF', 2), ...
      raw_segment('uint16', [1:6, 60:-10:10])));
  assert(size(s.Data), [3 4]);
end

function headless()
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
  set(0, 'defaultfigurevisible', 'off');
end

% The image in the plot's axes; the colour bar holds an image of its own.
function picture = drawn_image(fig)
  pictures = findobj(fig, 'type', 'image');
  in_plot = arrayfun(@(p) ~strcmp(get(get(p, 'Parent'), 'tag'), 'colorbar'), pictures);
  assert(nnz(in_plot), 1);
  picture = pictures(in_plot);
end

% vexshow(s, 1, picture) headless, with PROGRAM off the PATH: the error it
% raised, or [] when it saved the picture.
function failure = save_headless_without(program, s, picture)
  restoring = set_environment('PATH', path_without(program), 'GSC', '', 'DISPLAY', '');
  failure = [];
  try
    vexshow(s, 1, picture);
  catch failure
  end
end

% Sets environment variables (NAME, VALUE, ...) until the returned object is cleared.
function restoring = set_environment(varargin)
  names = varargin(1:2:end);
  previous = cellfun(@getenv, names, 'UniformOutput', false);
  restoring = onCleanup(@() cellfun(@setenv, names, previous));
  cellfun(@setenv, names, varargin(2:2:end));
end
