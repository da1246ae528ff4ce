function segment = raw_segment(class_name, samples)
  % RAW_SEGMENT  Raw samples of the class ('uint8', 'uint16', 'single', 'double'),
  % written in column order.
  segment = struct('raw', struct('class', class_name, 'samples', samples));
end
