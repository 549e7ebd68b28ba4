#!/usr/bin/env bash
# Renders the icon set from icon.svg. Run by hand after changing the mark and commit the images;
# the build only reads 32x32.png (the default window icon). Needs rsvg-convert (librsvg2-bin) and
# ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

render() {  # render SIZE FILE
  rsvg-convert --width "$1" --height "$1" icon.svg | convert - -strip "PNG32:$2"
}

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
render 512 icon.png

ico_dir=$(mktemp -d)
trap 'rm -rf "$ico_dir"' EXIT
frames=()
for size in 16 24 32 48 64 128 256; do
  render "$size" "$ico_dir/$size.png"
  frames+=("$ico_dir/$size.png")
done
convert "${frames[@]}" -strip icon.ico
