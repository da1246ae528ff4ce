function assert_record_fields(s, expected)
  % ASSERT_RECORD_FIELDS  S is a 1x1 structure of vexload's 31 fields, each equal
  % to its namesake in EXPECTED, which must name all 31.
  %
  %   Numbers and arrays must match in class, shape and value; texts must be
  %   char arrays of exactly the expected bytes (an empty text may be of any
  %   empty size).
  assert(isstruct(s) && isequal(size(s), [1 1]), 'not a 1x1 structure');
  names = result_field_names();
  assert(fieldnames(s), names);
  for index = 1:numel(names)
    name = names{index};
    actual = s.(name);
    wanted = expected.(name);
    if ischar(wanted)
      assert(ischar(actual), 'field %s is a %s, not a text', name, class(actual));
      if isempty(wanted)
        assert(isempty(actual), 'field %s is not empty: "%s"', name, actual);
      else
        assert(rows(actual) == 1 && isequal(double(actual), double(wanted)), ...
               'field %s holds "%s" (bytes %s), expected "%s" (bytes %s)', name, actual, ...
               mat2str(double(actual)), wanted, mat2str(double(wanted)));
      end
    else
      try
        assert(actual, wanted);
      catch failure
        error('field %s: %s', name, failure.message);
      end
    end
  end
end
