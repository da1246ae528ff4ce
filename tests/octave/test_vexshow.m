function tests = test_vexshow()
  % vexshow draws image k of a loaded structure with calibrated axes, and
  % saves it headless as a picture that is not blank.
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
