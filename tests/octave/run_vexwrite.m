function [status, output] = run_vexwrite(json_text, output_path)
  % RUN_VEXWRITE  Run vexwrite on a JSON description given as text.
  %
  %   [STATUS, OUTPUT] = RUN_VEXWRITE(JSON_TEXT, OUTPUT_PATH) returns vexwrite's
  %   exit code and what it printed on standard output and standard error.
  description_path = [tempname(scratch_dir(), 'description') '.json'];
  file = fopen(description_path, 'w');
  fwrite(file, json_text);
  fclose(file);
  removal = onCleanup(@() delete(description_path));
  [status, output] = system(sprintf('%s %s %s 2>&1', shell_quoted(getenv('VEXWRITE')), ...
                                    shell_quoted(description_path), shell_quoted(output_path)));
end

function quoted = shell_quoted(text)
  quoted = ['''' strrep(text, '''', '''\''''') ''''];
end
