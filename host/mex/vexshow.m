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
%   Octave saves through other programs: gnuplot without a display,
%   Ghostscript (gs) for .pdf and .eps, and without a display also for .png
%   and .jpg, and epstool for .eps. When one is missing, VEXSHOW stops with
%   the error vexload:missingProgram naming it and its Debian package, and
%   with vexload:missingFont when Octave's default font FreeSans is missing.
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
    picture = picture_format(filename);
    headless = needs_gnuplot();
    require_programs(picture, headless);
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
  ax = new_axes(fig, saving);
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
    print(fig, filename, picture.device);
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

% The print device of a picture file and the programs Octave saves it with:
% Ghostscript converts what gnuplot draws, and with a display it also makes
% PDF and EPS; epstool fits the bounding box of an EPS. Columns: extension,
% device, name in messages, Ghostscript needed without and with a display,
% epstool needed.
function picture = picture_format(filename)
  formats = {
    'png',     '-dpng',  'a PNG',     true,        false,           false
    'jpg',     '-djpeg', 'a JPEG',    true,        false,           false
    'jpeg',    '-djpeg', 'a JPEG',    true,        false,           false
    'pdf',     '-dpdf',  'a PDF',     true,        true,            false
    'eps',     '-depsc', 'an EPS',    true,        true,            true
    'svg',     '-dsvg',  'an SVG',    false,       false,           false
  };
  [~, ~, extension] = fileparts(filename);
  row = find(strcmpi(strrep(extension, '.', ''), formats(:, 1)), 1);
  if isempty(extension) || isempty(row)
    error('vexshow:badFile', 'Cannot tell the picture format of "%s": use .png, .jpg, .pdf, .eps or .svg.', filename);
  end
  picture = cell2struct(formats(row, :), {'extension', 'device', 'name', 'gsHeadless', 'gsWithDisplay', 'epstool'}, 2);
end

% Octave draws an invisible figure with gnuplot when no display is there.
function yes = needs_gnuplot()
  yes = is_octave() && isunix() && ~ismac() && isempty(getenv('DISPLAY'));
end

% Octave saves through programs that a machine may lack; name the one missing
% before anything is drawn, in place of the graphics internals' message.
function require_programs(picture, headless)
  if ~is_octave()
    return;
  end
  % Octave offers the gnuplot toolkit only when it found gnuplot at start.
  if headless && ~(any(strcmp(available_graphics_toolkits(), 'gnuplot')) && program_found(gnuplot_binary()))
    missing_program('saving a picture without a display', 'gnuplot', 'gnuplot-nox');
  end
  if (headless && picture.gsHeadless) || (~headless && picture.gsWithDisplay)
    if ~ghostscript_found()
      missing_program(['saving ' picture.name], 'Ghostscript (gs)', 'ghostscript');
    end
  end
  if picture.epstool && ~program_found('epstool')
    missing_program(['saving ' picture.name], 'epstool', 'epstool');
  end
end

function missing_program(purpose, program, package)
  error('vexload:missingProgram', 'vexshow: %s needs %s, which is not installed; install it with: sudo apt-get install %s', ...
        purpose, program, package);
end

% Octave's own search: $GSC when it names a program, then gs on the PATH.
function yes = ghostscript_found()
  names = {'gs'};
  if ispc() && ~isunix()
    names = {'gswin64c.exe', 'gswin32c.exe', 'gs.exe', 'mgs.exe'};
  end
  gsc = getenv('GSC');
  if ~isempty(gsc)
    names = [{gsc}, names];
  end
  yes = any(cellfun(@program_found, names));
end

function yes = program_found(program)
  program = strtrim(program);
  yes = ~isempty(program) && ((exist(program, 'file') == 2 && any(program == filesep())) ...
                              || ~isempty(file_in_path(getenv('PATH'), program)));
end

% Octave writes every text in its default font, FreeSans, from its fonts
% folder. Without it no axes can be made, after a screenful of warnings.
function ax = new_axes(fig, saving)
  if ~is_octave() || default_font_found()
    ax = axes('Parent', fig);
    return;
  end
  % The font may still be found where this cannot look: try, quietly.
  previous = warning('off', 'all');
  try
    ax = axes('Parent', fig);
    warning(previous);
  catch
    warning(previous);
    if saving
      close(fig);
    end
    error('vexload:missingFont', ['vexshow: drawing needs FreeSans, the default font of Octave, which is not ' ...
          'installed; install it with: sudo apt-get install fonts-freefont-otf']);
  end
end

function yes = default_font_found()
  folders = {getenv('OCTAVE_FONTS_DIR')};
  if isempty(folders{1})
    % Octave's own fonts folder, or the system's FreeFont that Debian's Octave uses.
    folders = {feval('__octave_config_info__', 'octfontsdir'), '/usr/share/fonts/opentype/freefont'};
  end
  yes = any(cellfun(@(folder) exist(fullfile(folder, 'FreeSans.otf'), 'file') == 2, folders));
end

function yes = is_octave()
  yes = exist('OCTAVE_VERSION', 'builtin') ~= 0;
end
