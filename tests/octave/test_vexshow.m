function test_vexshow(writer)
% vexshow draws image k of a loaded structure with calibrated axes, and saves
% it headless as a picture that is not blank.
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() remove_folder(work));
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
  set(0, 'defaultfigurevisible', 'off');

  % Two frames of 3 x 2 samples: Data is 3 x 4, frame k its columns 2k-1 and 2k.
  path = write_raw_buffer_file(writer, fullfile(work, 'two_frames.img'), -4, [3 2 1 2], [1:6, 60:-10:10]);
  s = vexload(path);
  assert(size(s.Data), [3 4]);

  % Each frame saves as a picture of more than one colour.
  for k = 1:2
    picture = fullfile(work, sprintf('frame%d.png', k));
    vexshow(s, k, picture);
    assert(exist(picture, 'file') == 2, sprintf('no picture for frame %d', k));
    pixels = imread(picture);
    colours = unique(reshape(pixels, [], size(pixels, 3)), 'rows');
    assert(rows(colours) > 1, sprintf('the picture of frame %d is blank', k));
  end

  % Without calibration (every scale [0; 0] in this file): indices and raw values.
  fig = vexshow(s, 2);
  picture = drawn_image(fig);
  assert(get(picture, 'XData')(:).', [0 2]);
  assert(get(picture, 'YData')(:).', [0 1]);
  assert(get(picture, 'CData'), double(s.Data(:, 3:4)).');
  close(fig);

  % With calibration: x = 0.5*i + 10, y = 2*j - 1, values 0.25*v + 100.
  c = s;
  c.ScaleX = [0.5; 10];  c.LabelX = 'Position';  c.UnitX = 'mm';
  c.ScaleY = [2; -1];    c.LabelY = 'Height';    c.UnitY = 'um';
  c.ScaleI = [0.25; 100]; c.LabelI = 'Counts';   c.UnitI = 'e-';
  fig = vexshow(c, 1);
  picture = drawn_image(fig);
  assert(get(picture, 'XData')(:).', [10 11]);
  assert(get(picture, 'YData')(:).', [-1 1]);
  assert(get(picture, 'CData'), 0.25 * double(s.Data(:, 1:2)).' + 100);
  ax = get(picture, 'Parent');
  assert(get(get(ax, 'XLabel'), 'String'), 'Position [mm]');
  assert(get(get(ax, 'YLabel'), 'String'), 'Height [um]');
  assert(get(get(ax, 'Title'), 'String'), path);
  bar = findobj(fig, 'tag', 'colorbar');
  assert(get(get(bar, 'YLabel'), 'String'), 'Counts [e-]');
  close(fig);

  % Image numbers outside 1..2 are refused.
  for k = [0 3 1.5]
    try
      vexshow(s, k);
      error('image %g was drawn', k);
    catch err
      assert(err.identifier, 'vexshow:badIndex');
    end
  end
  close all;
  printf('vexshow drew and saved both frames\n');
end

% The image in the plot's axes; the colour bar holds an image of its own.
function picture = drawn_image(fig)
  pictures = findobj(fig, 'type', 'image');
  in_plot = arrayfun(@(p) ~strcmp(get(get(p, 'Parent'), 'tag'), 'colorbar'), pictures);
  assert(nnz(in_plot), 1);
  picture = pictures(in_plot);
end

function remove_folder(folder)
  confirm_recursive_rmdir(false);
  rmdir(folder, 's');
end
