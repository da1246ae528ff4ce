function assert_buffer_record(s, expected)
  % ASSERT_BUFFER_RECORD  S is the structure of a buffer file.
  %
  %   EXPECTED holds Source, Data (of the expected class and shape), IType,
  %   Nx, Ny, Nz, Nf and, when not 0, PackType and Grid. Every other field must
  %   be what a file without attribute records gives: Tarvo 70, every scale
  %   [0; 0], every text empty and DLLVersion the library's version text,
  %   unless EXPECTED names it too (the scales, units, labels, Comment1, Date,
  %   Time and Attributes of a file with attribute records).
  record = struct('Tarvo', 70, 'PackType', 0, 'Grid', 0, 'Comment2', '', 'DLLVersion', version_text());
  for axis = {'X', 'Y', 'Z', 'F', 'I'}
    record.(['Scale' axis{1}]) = [0; 0];
    record.(['Unit' axis{1}]) = '';
    record.(['Label' axis{1}]) = '';
  end
  for name = {'Comment1', 'Date', 'Time', 'Attributes'}
    record.(name{1}) = '';
  end
  for name = fieldnames(expected)'
    record.(name{1}) = expected.(name{1});
  end
  assert_record_fields(s, record);
end
