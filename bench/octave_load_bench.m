function octave_load_bench(mode, dir, repeats)
% OCTAVE_LOAD_BENCH  End-to-end load times of vexload in this Octave, medians
% of REPEATS loads, each timed beside its reference in turn (the pair is
% timed one after the other, every repeat), so that both see the same load
% of the machine. DIR holds the files of run_octave_bench.sh: raw_uint16.img
% and raw_single.img in 4MiB/ and 32MiB/, every packing in packings/, and
% raw_uint16, raw_single, packed8 and packed12 of 64 MiB and 512 MiB arrays in
% threads/64MiB/ and threads/512MiB/.
%
%   octave_load_bench('native', DIR, REPEATS)  vexload (the oct-file) beside
%     what a user would write for the raw files: fopen, fseek past the
%     256-byte header, fread of the M x N samples; and each packing beside
%     the raw load.
%   octave_load_bench('mex', DIR, REPEATS)  vexload (the MEX file) beside the
%     host floor, vexload_host_floor: a MEX file that only makes and returns
%     an array of the same size and class; and beside fread.
  if nargin < 3
    repeats = 21;
  end
  printf('vexload: %s\n', which('vexload'));
  sizes = {'4MiB', '32MiB'};
  raws = {'raw_uint16', 'raw_single'};
  ratios = {};
  printf('%-6s %-10s %5s x %5s  %10s %10s\n', 'size', 'file', 'M', 'N', 'vexload', 'reference');
  for s = 1:numel(sizes)
    for k = 1:numel(raws)
      path = fullfile(dir, sizes{s}, [raws{k} '.img']);
      loaded = vexload(path);  % warms the page cache and checks the file loads
      [M, N] = size(loaded.Data);
      kind = class(loaded.Data);
      if strcmp(mode, 'native')
        reference = @() fread_block(path, M, N, ['*' kind]);
        assert(isequal(reference(), loaded.Data), 'fread and vexload differ on %s', path);
        name = 'fread';
      else
        reference = @() vexload_host_floor(M, N, kind);
        name = 'floor';
      end
      clear loaded;
      [t_load, t_reference] = paired_medians(@() vexload(path), reference, repeats);
      printf('%-6s %-10s %5d x %5d  %7.2f ms %7.2f ms (%s)\n', sizes{s}, raws{k}, M, N, 1e3 * t_load, ...
             1e3 * t_reference, name);
      if strcmp(mode, 'native')
        ratios(end + 1, :) = {sprintf('%s %s vexload / fread', sizes{s}, raws{k}), t_load / t_reference, 0.5};
      else
        ratios(end + 1, :) = {sprintf('%s %s MEX / host floor', sizes{s}, raws{k}), t_load / t_reference, 1.15};
        [t_load, t_fread] = paired_medians(@() vexload(path), @() fread_block(path, M, N, ['*' kind]), repeats);
        ratios(end + 1, :) = {sprintf('%s %s MEX / fread', sizes{s}, raws{k}), t_load / t_fread, NaN};
      end
    end
  end
  if strcmp(mode, 'native')
    raw = fullfile(dir, 'packings', 'raw_uint16.img');
    for name = {'byte_delta', 'packed8', 'packed12', 'deflate'}
      path = fullfile(dir, 'packings', [name{1} '.img']);
      loaded = vexload(path);
      [M, N] = size(loaded.Data);
      clear loaded;
      [t_load, t_raw] = paired_medians(@() vexload(path), @() vexload(raw), repeats);
      printf('%-6s %-10s %5d x %5d  %7.2f ms %7.2f ms (raw uint16)\n', '16MiB', name{1}, M, N, 1e3 * t_load, ...
             1e3 * t_raw);
      ratios(end + 1, :) = {sprintf('16MiB %s / raw uint16', name{1}), t_load / t_raw, NaN};
    end
  end
  threads_dir = fullfile(dir, 'threads');
  if strcmp(mode, 'native') && exist(threads_dir, 'dir')
    % Threads inside one load: the default threads beside one thread, which
    % VEXLOAD_THREADS=1 gives; the library reads the variable at each load.
    printf('\nthreads inside one load (VEXLOAD_THREADS "%s"), default beside VEXLOAD_THREADS=1\n', ...
           getenv('VEXLOAD_THREADS'));
    for array_size = {'64MiB', '512MiB'}
      for name = {'raw_uint16', 'raw_single', 'packed8', 'packed12'}
        path = fullfile(threads_dir, array_size{1}, [name{1} '.img']);
        if ~exist(path, 'file')
          continue;
        end
        loaded = vexload(path);
        assert(isequal(one_thread_load(path).Data, loaded.Data), 'one thread and the default differ on %s', path);
        [M, N] = size(loaded.Data);
        clear loaded;
        [t_default, t_one] = paired_medians(@() vexload(path), @() one_thread_load(path), repeats);
        printf('%-6s %-10s %5d x %6d  %7.2f ms %7.2f ms (one thread)\n', array_size{1}, name{1}, M, N, ...
               1e3 * t_default, 1e3 * t_one);
        goal = NaN;
        if strcmp(array_size{1}, '512MiB') && strncmp(name{1}, 'raw', 3)
          goal = 0.5;
        end
        ratios(end + 1, :) = {sprintf('%s %s default / one thread', array_size{1}, name{1}), t_default / t_one, ...
                              goal};
      end
    end
  end
  printf('\n%-36s %8s   %s\n', 'ratio (medians)', 'measured', 'goal');
  for r = 1:rows(ratios)
    report(ratios{r, :});
  end
end

% One load on the calling thread alone.
function s = one_thread_load(path)
  previous = getenv('VEXLOAD_THREADS');
  setenv('VEXLOAD_THREADS', '1');
  s = vexload(path);
  if isempty(previous)
    unsetenv('VEXLOAD_THREADS');
  else
    setenv('VEXLOAD_THREADS', previous);
  end
end

% Medians of the two loads, timed in turn.
function [a, b] = paired_medians(load_a, load_b, repeats)
  times = zeros(2, repeats);
  for r = 1:repeats
    start = tic;
    x = load_a();  %#ok<NASGU>
    times(1, r) = toc(start);
    clear x;
    start = tic;
    x = load_b();  %#ok<NASGU>
    times(2, r) = toc(start);
    clear x;
  end
  a = median(times(1, :));
  b = median(times(2, :));
end

function data = fread_block(path, M, N, precision)
  fid = fopen(path, 'r');
  fseek(fid, 256, 'bof');
  data = fread(fid, [M N], precision);
  fclose(fid);
end

function report(label, value, goal)
  if isnan(goal)
    printf('%-36s %8.2f   -\n', label, value);
  else
    verdict = 'met';
    if value > goal
      verdict = 'NOT met';
    end
    printf('%-36s %8.2f   <= %.2f %s\n', label, value, goal, verdict);
  end
end
