#!/usr/bin/env bash
# scripts/demo.sh: the main job. Installs what is missing (with apt-get, the
# packages of VEXLOAD_DEMO_PACKAGES in scripts/setup.sh), builds vexload in
# build/, writes a small sample file with scripts/write_sample.sh
# (build/demo/sample.img: a buffer file of a 64 x 48 uint16 image in 2
# frames, byte-delta packed, with calibrated axes and attributes), loads it in
# Octave, prints the structure and saves a picture of its first frame as
# build/demo/sample-frame1.png. Takes no arguments; run again, it only does
# what is left to do.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
help_or_no_arguments "${BASH_SOURCE[0]}" "$@"

install_packages "${VEXLOAD_DEMO_PACKAGES[@]}"
configure_and_build build

sample_dir="$VEXLOAD_SOURCE_DIR/build/demo"
sample="$sample_dir/sample.img"

log "Writing $sample"
"$VEXLOAD_SOURCE_DIR/scripts/write_sample.sh" "$VEXLOAD_SOURCE_DIR/build/bin/vexwrite" "$sample"

log "Loading it in Octave"
# gnuplot draws the picture's labels through the locale; a bare machine may have none set.
[ -n "${LANG:-}${LC_ALL:-}" ] || export LANG=C.UTF-8
"$VEXLOAD_SOURCE_DIR/scripts/octave_batch.sh" --eval "
  addpath('$VEXLOAD_SOURCE_DIR/build/oct');
  s = vexload('$sample');
  printf('s = vexload(''%s'') gives\n', s.Source);
  for name = fieldnames(s)'
    value = s.(name{1});
    if strcmp(name{1}, 'Data')
      text = sprintf('%dx%d %s, from %d to %d', rows(value), columns(value), class(value), ...
                     min(value(:)), max(value(:)));
    elseif ischar(value)
      text = ['''' value ''''];
    else
      text = mat2str(value);
    end
    printf('  %-10s  %s\n', name{1}, text);
  end
  frames = reshape(s.Data, s.Nx, s.Ny, s.Nz, s.Nf);
  printf('Top left corner of frame 2, frames(1:4, 1:4, 1, 2):\n');
  disp(frames(1:4, 1:4, 1, 2));
  vexshow(s, 1, '$sample_dir/sample-frame1.png');
  printf('Picture of frame 1: %s\n', '$sample_dir/sample-frame1.png');
"
