function assert_buffer_record(s, expected)
  % ASSERT_BUFFER_RECORD  S is the structure of a buffer file without attribute records.
  %
  %   EXPECTED holds Source, Data (of the expected class and shape), IType,
  %   Nx, Ny, Nz, Nf and, when not 0, PackType and Grid. Every other field must
  %   be what such a file gives: Tarvo 70, every scale [0; 0], every text
  %   empty and DLLVersion the library's version text.
  assert(isstruct(s) && isequal(size(s), [1 1]), 'not a 1x1 structure');
  assert(fieldnames(s), result_field_names());
  defaults = struct('PackType', 0, 'Grid', 0);
  for name = fieldnames(defaults)'
    if ~isfield(expected, name{1})
      expected.(name{1}) = defaults.(name{1});
    end
  end

  assert(s.Source, expected.Source);
  assert(s.Data, expected.Data);
  numbers = struct('Tarvo', 70, 'PackType', expected.PackType, 'IType', expected.IType, ...
                   'Grid', expected.Grid, 'Nx', expected.Nx, 'Ny', expected.Ny, ...
                   'Nz', expected.Nz, 'Nf', expected.Nf);
  for name = fieldnames(numbers)'
    assert_field(s, name{1}, numbers.(name{1}));
  end
  for axis = {'X', 'Y', 'Z', 'F', 'I'}
    assert_field(s, ['Scale' axis{1}], [0; 0]);
    assert_empty_text(s, ['Unit' axis{1}]);
    assert_empty_text(s, ['Label' axis{1}]);
  end
  for name = {'Comment1', 'Comment2', 'Date', 'Time', 'Attributes'}
    assert_empty_text(s, name{1});
  end
  assert_field(s, 'DLLVersion', version_text());
end

function assert_field(s, name, expected)
  try
    assert(s.(name), expected);
  catch failure
    error('field %s: %s', name, failure.message);
  end
end

function assert_empty_text(s, name)
  value = s.(name);
  assert(ischar(value) && isempty(value), 'field %s is not an empty text: %s', name, disp(value));
end
