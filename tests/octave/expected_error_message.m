function message = expected_error_message(code)
  % EXPECTED_ERROR_MESSAGE  The message of vexload's error with the given code.
  texts = {'Unable to open file!', 'Invalid header!', 'Invalid file format!', 'Invalid data!'};
  if code >= 1 && code <= numel(texts)
    text = texts{code};
  else
    text = 'Unknown error!';
  end
  message = sprintf('vexload error #%d: %s\nUsing DLL: %s', code, text, version_text());
end
