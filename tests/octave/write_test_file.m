function path = write_test_file(description)
  % WRITE_TEST_FILE  Write a test file from its description with vexwrite.
  %
  %   PATH = WRITE_TEST_FILE(DESCRIPTION) writes the file into the test run's
  %   temporary folder and returns its path. DESCRIPTION is a struct whose field
  %   segments is a cell array of one-field structs, one per segment, the field
  %   name being the segment's kind (see tests/support/vexwrite):
  %
  %     write_test_file(struct('segments', {{ ...
  %         struct('bufferHeader', struct('bufferFormat', -4, 'sizeX', 3, 'sizeY', 2)), ...
  %         struct('raw', struct('class', 'uint16', 'samples', [1 2 3; 4 5 6]')), ...
  %         struct('zeros', 4)}}))
  %
  %   write_segments builds the same from segment helpers such as
  %   header_segment and raw_segment. Samples (and the floats of an attribute
  %   array) may be given as a matrix: they are written in column order, so a matrix of
  %   the data array's shape comes back from vexload as it was. Samples that
  %   JSON numbers cannot carry exactly (NaN, Inf, -0, tiny values) are handed
  %   to vexwrite as texts, which it reads exactly.
  path = [tempname(scratch_dir(), 'vex') '.img'];
  [status, output] = run_vexwrite(jsonencode(prepare_samples(description)), path);
  if status ~= 0
    error('write_test_file:vexwrite', 'vexwrite failed with exit code %d: %s', status, output);
  end
end

function description = prepare_samples(description)
  for index = 1:numel(description.segments)
    segment = description.segments{index};
    kind = fieldnames(segment){1};
    body = segment.(kind);
    for numbers = {'samples', 'floats'}
      if isstruct(body) && isfield(body, numbers{1})
        body.(numbers{1}) = samples_for_json(body.(numbers{1}));
      end
    end
    segment.(kind) = body;
    description.segments{index} = segment;
  end
end

function samples = samples_for_json(samples)
  % jsonencode writes no NaN or Inf, no -0 and no nonzero number below 1e-15,
  % and no single at all: such samples go as texts that vexwrite reads exactly.
  samples = double(samples(:).');
  carried = jsondecode(jsonencode(samples));
  lost = ~(carried(:).' == samples) | (samples == 0 & 1 ./ samples < 0);
  if any(lost)
    texts = num2cell(samples);
    texts(lost) = arrayfun(@(sample) sprintf('%.17g', sample), samples(lost), 'UniformOutput', false);
    samples = texts;
  end
end
