#!/usr/bin/env bash
# Installs what is missing, builds vexload, writes a small sample file (a
# buffer file of a 64 x 48 uint16 image in 2 frames, byte-delta packed, with
# calibrated axes and attributes), loads it in Octave, prints the structure
# and saves a picture of its first frame as build/demo/sample-frame1.png.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

install_packages "${VEXLOAD_DEMO_PACKAGES[@]}"
configure_and_build build

sample_dir="$VEXLOAD_SOURCE_DIR/build/demo"
mkdir -p "$sample_dir"
description="$sample_dir/sample.json"
sample="$sample_dir/sample.img"

log "Writing $sample"
# A gradient with a bright disc that moves between the frames.
awk 'BEGIN {
  printf "{\"segments\": [\n"
  printf "  {\"bufferHeader\": {\"bufferFormat\": -4, \"packType\": 1, \"sizeX\": 64, \"sizeY\": 48, \"sizeZ\": 1, \"sizeF\": 2}},\n"
  printf "  {\"byteDelta\": {\"samples\": ["
  for (f = 0; f < 2; f++) for (y = 0; y < 48; y++) for (x = 0; x < 64; x++) {
    v = 1000 + 20 * x + 10 * y
    if ((x - 20 - 16 * f) ^ 2 + (y - 24) ^ 2 < 100) v += 2000
    printf "%s%d", (f + y + x == 0 ? "" : ","), v
  }
  printf "]}},\n"
  printf "  {\"attribute\": {\"type\": \"scaleX\", \"lines\": [\"0.05 -1.6\", \"mm\", \"position\"]}},\n"
  printf "  {\"attribute\": {\"type\": \"scaleY\", \"lines\": [\"0.05 -1.2\", \"mm\", \"height\"]}},\n"
  printf "  {\"attribute\": {\"type\": \"scaleI\", \"lines\": [\"0.25 -250\", \"mV\", \"signal\"]}},\n"
  printf "  {\"attribute\": {\"type\": \"comment\", \"text\": \"sample written by the vexload demo\"}},\n"
  printf "  {\"attribute\": {\"type\": \"date\", \"text\": \"22.12.2026\"}},\n"
  printf "  {\"attribute\": {\"type\": \"time\", \"text\": \"12:00:00\"}}\n"
  printf "]}\n"
}' > "$description"
"$VEXLOAD_SOURCE_DIR/build/bin/vexwrite" "$description" "$sample"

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
