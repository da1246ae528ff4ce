function octave_image_bench(build_dir, file, repeats)
  % OCTAVE_IMAGE_BENCH  Image k of a large raw file in Octave: vexread beside
  % fseek and fread of the image's bytes, interleaved, medians; and the peak
  % resident size of one vexread, against the image's size plus 64 MB. Both
  % builds: the oct-file (BUILD_DIR/oct) and the MEX file (BUILD_DIR/mex).
  %   The file holds 4096 x 4096 uint16 images, written at images 2, 518
  %   and 1023 (vexload_make_bench_files ... sparse_raw); the rest are holes.
  rows = 4096;
  image_bytes = rows * rows * 2;
  printf('| image k of a 32 GiB raw file, Octave | vexread, ms | fread, ms | ratio | goal <= 1.5 | peak resident, vexread | goal < image + 64 MB |\n');
  printf('|---|---|---|---|---|---|---|\n');
  for build = {'oct', 'mex'}
    folder = fullfile(build_dir, build{1});
    addpath(folder);
    clear('vexread', 'vexfinfo');
    [~, images] = vexfinfo(file);
    assert(images, 1024);
    fid = fopen(file, 'r');
    for k = [2, 518, 1023]
      expected = read_by_fread(fid, k, rows, image_bytes);
      assert(isequal(vexread(file, k), expected));
      clear('expected');
      ours = zeros(1, repeats);
      theirs = zeros(1, repeats);
      for r = 1:repeats
        start = tic();
        data = vexread(file, k);
        ours(r) = toc(start);
        clear('data');
        start = tic();
        data = read_by_fread(fid, k, rows, image_bytes);
        theirs(r) = toc(start);
        clear('data');
      end
      peak = peak_of_one_read(file, k);
      ratio = median(ours) / median(theirs);
      printf('| %s, k = %d | %.2f | %.2f | %.2f | %s | %.1f MB | %s |\n', build{1}, k - 1, median(ours) * 1e3, ...
             median(theirs) * 1e3, ratio, verdict(ratio <= 1.5), peak / 1e6, verdict(peak < image_bytes + 64e6));
    end
    fclose(fid);
    rmpath(folder);
  end
end

function data = read_by_fread(fid, k, rows, image_bytes)
  fseek(fid, 256 + (k - 1) * image_bytes, 'bof');
  data = fread(fid, [rows, rows], 'uint16=>uint16');
end

% The most resident memory one vexread took beyond what the process held before it.
function peak = peak_of_one_read(file, k)
  refs = fopen('/proc/self/clear_refs', 'w');
  fputs(refs, '5');  % the peak resident size starts again from now
  fclose(refs);
  before = status_bytes('VmRSS');
  data = vexread(file, k);
  peak = status_bytes('VmHWM') - before;
  clear('data');
end

function bytes = status_bytes(name)
  text = fileread('/proc/self/status');
  found = regexp(text, [name ':\s*(\d+) kB'], 'tokens', 'once');
  bytes = str2double(found{1}) * 1024;
end

function text = verdict(met)
  if met
    text = 'met';
  else
    text = 'not met';
  end
end
