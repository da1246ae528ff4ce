function text = version_text()
  % VERSION_TEXT  The library's version text, as DLLVersion and every error message hold it.
  text = '$Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $';
end
