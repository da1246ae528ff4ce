#!/usr/bin/env bash
# Installs what is missing, builds vexload, writes a small sample file (a
# buffer file of a 64 x 48 uint16 image in 2 frames) and loads it in Octave.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

install_packages
configure_and_build build

sample_dir="$(mktemp -d)"
trap 'rm -rf "$sample_dir"' EXIT
description="$sample_dir/sample.json"
sample="$sample_dir/sample.img"

log "Writing $sample"
# A gradient: sample (x, y) of frame f is x + 64 y + 3072 f.
awk 'BEGIN {
  printf "{\"segments\": [\n"
  printf "  {\"bufferHeader\": {\"bufferFormat\": -4, \"packType\": 0, \"sizeX\": 64, \"sizeY\": 48, \"sizeZ\": 1, \"sizeF\": 2}},\n"
  printf "  {\"raw\": {\"class\": \"uint16\", \"samples\": ["
  for (f = 0; f < 2; f++) for (y = 0; y < 48; y++) for (x = 0; x < 64; x++)
    printf "%s%d", (f + y + x == 0 ? "" : ","), x + 64 * y + 3072 * f
  printf "]}}\n]}\n"
}' > "$description"
"$VEXLOAD_SOURCE_DIR/build/tools/vexwrite/vexwrite" "$description" "$sample"

log "Loading it in Octave"
octave --no-gui --no-window-system --quiet --no-history --no-init-file --eval "
  addpath('$VEXLOAD_SOURCE_DIR/build/mex');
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
"
