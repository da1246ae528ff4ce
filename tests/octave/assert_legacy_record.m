function assert_legacy_record(s, expected)
  % ASSERT_LEGACY_RECORD  S is the structure of a legacy image file.
  %
  %   EXPECTED holds Source, Data, Tarvo (the header version), IType, Nx, Ny,
  %   Nz and Nf, and any field whose header value is not 0 or empty: Grid,
  %   ScaleX, ScaleY, ScaleI, the units and labels of X, Y and I, Comment1,
  %   Comment2, Date, Time and Attributes. What every legacy file gives is
  %   checked as well: PackType 0, ScaleZ and ScaleF [1; 0], UnitF 'frame',
  %   UnitZ, LabelZ and LabelF empty, DLLVersion the library's version text.
  record = struct('PackType', 0, 'Grid', 0, 'ScaleZ', [1; 0], 'ScaleF', [1; 0], 'UnitZ', '', ...
                  'UnitF', 'frame', 'LabelZ', '', 'LabelF', '', 'DLLVersion', version_text());
  for axis = {'X', 'Y', 'I'}
    record.(['Scale' axis{1}]) = [0; 0];
    record.(['Unit' axis{1}]) = '';
    record.(['Label' axis{1}]) = '';
  end
  for name = {'Comment1', 'Comment2', 'Date', 'Time', 'Attributes'}
    record.(name{1}) = '';
  end
  fixed = {'PackType', 'ScaleZ', 'ScaleF', 'UnitZ', 'UnitF', 'LabelZ', 'LabelF', 'DLLVersion'};
  for name = fieldnames(expected)'
    assert(~any(strcmp(name{1}, fixed)), 'a legacy file always gives its %s', name{1});
    record.(name{1}) = expected.(name{1});
  end
  assert_record_fields(s, record);
end
