function fig = vexshow(s, k, filename)
%VEXSHOW  Show one image of a structure that VEXLOAD returned.
%
%   VEXSHOW(S, K) draws image K of S in the current figure: the K-th block
%   of S.Ny columns of S.Data, in file order (planes, then slices, then
%   frames), as S.Ny rows by S.Nx columns.
%
%   The axes are calibrated: column i (counted from 0) lies at
%   x = ScaleX(1)*i + ScaleX(2), row j at y = ScaleY(1)*j + ScaleY(2), and a
%   sample v shows as ScaleI(1)*v + ScaleI(2). A scale whose factor is 0
%   (the file holds no calibration for it) counts as factor 1, offset 0.
%   The axes are labelled "LabelX [UnitX]" and "LabelY [UnitY]", the colour
%   bar "LabelI [UnitI]", and the title is S.Source.
%
%   VEXSHOW(S, K, FILENAME) draws into an invisible figure, saves it as
%   FILENAME (.png, .jpg, .pdf, .eps or .svg) and closes it. Under Octave
%   without a display it draws with gnuplot, so it works headless.
%
%   FIG = VEXSHOW(...) returns the figure (already closed when saved).
%
%   Example:
%     s = vexload('scan.img');
%     vexshow(s, 1);
%     vexshow(s, 2, 'frame2.png');
%
%   See also VEXLOAD.

  if nargin < 2
    error('vexshow:usage', 'Usage: vexshow(s, k) or vexshow(s, k, filename)');
  end
  required = {'Data', 'Nx', 'Ny', 'ScaleX', 'ScaleY', 'ScaleI', 'Source'};
  if ~isstruct(s) || ~all(isfield(s, required))
    error('vexshow:notLoaded', 'The first argument must be a structure that vexload returned.');
  end
  nx = double(s.Nx);
  ny = double(s.Ny);
  if nx < 1 || ny < 1 || size(s.Data, 1) ~= nx || mod(size(s.Data, 2), ny) ~= 0
    error('vexshow:noImage', 'The structure holds no image of %g by %g samples.', nx, ny);
  end
  imageCount = size(s.Data, 2) / ny;
  if ~isscalar(k) || ~isnumeric(k) || k ~= fix(k) || k < 1 || k > imageCount
    error('vexshow:badIndex', 'The image number must be an integer from 1 to %d.', imageCount);
  end

  [fx, ox] = calibration(s.ScaleX);
  [fy, oy] = calibration(s.ScaleY);
  [fi, oi] = calibration(s.ScaleI);
  columns = (k - 1) * ny + (1:ny);
  values = fi * double(s.Data(:, columns)).' + oi;
  x = fx * (0:nx - 1) + ox;
  y = fy * (0:ny - 1) + oy;

  saving = nargin >= 3;
  if saving
    headless = needs_gnuplot();
    if headless
      % gnuplot warns that it is discouraged whenever a figure starts with it.
      previous = warning('off', 'Octave:gnuplot-graphics');
      restore = onCleanup(@() warning(previous));
    end
    fig = figure('Visible', 'off');
    if headless
      graphics_toolkit(fig, 'gnuplot');
    end
  else
    fig = gcf;
    clf(fig);
  end
  ax = axes('Parent', fig);
  imagesc(x, y, values, 'Parent', ax);
  if strcmp(field_text(s, 'UnitX'), field_text(s, 'UnitY'))
    % Both axes in one unit: keep the picture's true proportions.
    axis(ax, 'image');
  end
  xlabel(ax, axis_text(field_text(s, 'LabelX'), field_text(s, 'UnitX'), 'x'), 'Interpreter', 'none');
  ylabel(ax, axis_text(field_text(s, 'LabelY'), field_text(s, 'UnitY'), 'y'), 'Interpreter', 'none');
  title(ax, s.Source, 'Interpreter', 'none');
  bar = colorbar(ax);
  ylabel(bar, axis_text(field_text(s, 'LabelI'), field_text(s, 'UnitI'), ''), 'Interpreter', 'none');

  if saving
    print(fig, filename, device_of(filename));
    close(fig);
  end
  if nargout == 0
    clear fig;
  end
end

function [factor, offset] = calibration(scale)
  factor = 1;
  offset = 0;
  if numel(scale) == 2 && double(scale(1)) ~= 0
    factor = double(scale(1));
    offset = double(scale(2));
  end
end

function text = field_text(s, name)
  text = '';
  if isfield(s, name) && ischar(s.(name))
    text = s.(name);
  end
end

function text = axis_text(label, unit, fallback)
  text = label;
  if isempty(text)
    text = fallback;
  end
  if ~isempty(unit)
    text = strtrim([text ' [' unit ']']);
  end
end

function device = device_of(filename)
  [~, ~, extension] = fileparts(filename);
  devices = struct('png', '-dpng', 'jpg', '-djpeg', 'jpeg', '-djpeg', ...
                   'pdf', '-dpdf', 'eps', '-depsc', 'svg', '-dsvg');
  extension = lower(strrep(extension, '.', ''));
  if isempty(extension) || ~isfield(devices, extension)
    error('vexshow:badFile', 'Cannot tell the picture format of "%s": use .png, .jpg, .pdf, .eps or .svg.', filename);
  end
  device = devices.(extension);
end

% Octave draws an invisible figure with gnuplot when no display is there.
function yes = needs_gnuplot()
  yes = exist('OCTAVE_VERSION', 'builtin') ~= 0 && isunix() && ~ismac() ...
        && isempty(getenv('DISPLAY')) && any(strcmp(available_graphics_toolkits(), 'gnuplot'));
end
