function octave_load_bench(dir, repeats)
% OCTAVE_LOAD_BENCH  Median load times of vexload for every packing in DIR,
% beside what a user would write for the raw files: fopen, fseek past the
% 256-byte header, fread of the M x N samples. Prints one table and the
% ratios against their goals.
  if nargin < 2
    repeats = 15;
  end
  names = {'raw_uint16', 'raw_single', 'byte_delta', 'packed8', 'packed12', 'deflate'};
  t = struct();
  for k = 1:numel(names)
    path = fullfile(dir, [names{k} '.img']);
    s = vexload(path);  % warms the page cache and checks the file loads
    [M, N] = size(s.Data);
    t.(names{k}) = median_time(@() vexload(path), repeats);
    printf('%-12s %5d x %5d %-7s vexload %8.2f ms\n', names{k}, M, N, class(s.Data), 1e3 * t.(names{k}));
    if strncmp(names{k}, 'raw_', 4)
      precision = ['*' class(s.Data)];
      t.([names{k} '_fread']) = median_time(@() fread_block(path, M, N, precision), repeats);
      same = isequal(fread_block(path, M, N, precision), s.Data);
      printf('%-12s %5d x %5d %-7s fread   %8.2f ms (same data: %d)\n', names{k}, M, N, class(s.Data), ...
             1e3 * t.([names{k} '_fread']), same);
    end
  end
  printf('\nratio                          measured   goal\n');
  report('raw uint16 vexload / fread', t.raw_uint16 / t.raw_uint16_fread, 1.0);
  report('raw single vexload / fread', t.raw_single / t.raw_single_fread, 1.0);
  report('byte-delta / raw uint16', t.byte_delta / t.raw_uint16, 1.5);
  report('packed8 / raw uint16', t.packed8 / t.raw_uint16, 1.3);
  report('packed12 / raw uint16', t.packed12 / t.raw_uint16, 1.3);
  report('deflate / raw uint16', t.deflate / t.raw_uint16, NaN);
end

function seconds = median_time(load, repeats)
  times = zeros(1, repeats);
  for r = 1:repeats
    start = tic;
    x = load();  %#ok<NASGU>
    times(r) = toc(start);
    clear x;
  end
  seconds = median(times);
end

function data = fread_block(path, M, N, precision)
  fid = fopen(path, 'r');
  fseek(fid, 256, 'bof');
  data = fread(fid, [M N], precision);
  fclose(fid);
end

function report(label, value, goal)
  if isnan(goal)
    printf('%-30s %8.2f   -\n', label, value);
  else
    verdict = 'met';
    if value > goal
      verdict = 'NOT met';
    end
    printf('%-30s %8.2f   <= %.2f %s\n', label, value, goal, verdict);
  end
end
