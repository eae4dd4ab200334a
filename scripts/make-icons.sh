#!/bin/sh
# Renders every icon file from the one source, icons/tavlin.svg. The outputs are committed so
# that the build needs none of these tools; run this again after changing the artwork.
#
#   icons/32x32.png, icons/128x128.png, icons/128x128@2x.png, icons/icon.icns, icons/icon.ico
#       the packaging icon list
#   icons/windows/<n>x<n>.png
#       the executable's icon group, in its directory order 32, 16, 24, 48, 64, 256; icon.ico
#       holds exactly these files, stored as PNG
#   icons/window-icon-<n>x<n>.rgba
#       the default window icon, every size of the set (16, 24, 32, 48, 64, 128, 256): the images
#       above as straight-alpha RGBA, top row first
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
icons=$root/icons
source=$icons/tavlin.svg

need() {  # need <command> <Debian package>
  command -v "$1" >/dev/null 2>&1 && return
  echo "make-icons: installing $2 for $1" >&2
  apt-get install -y "$2" >/dev/null
}
need rsvg-convert librsvg2-bin
need png2icns icnsutils
need icotool icoutils
need convert imagemagick

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # render <size> <output>
  rsvg-convert --width "$1" --height "$1" --format png --output "$2" "$source"
}

render 32 "$icons/32x32.png"
render 128 "$icons/128x128.png"
render 256 "$icons/128x128@2x.png"

mkdir -p "$icons/windows"
group=""
for size in 32 16 24 48 64 256; do
  file=$icons/windows/${size}x${size}.png
  render "$size" "$file"
  group="$group --raw=$file"
done
# shellcheck disable=SC2086  # one --raw option per image, in directory order
icotool --create --output="$icons/icon.ico" $group

for size in 16 32 48 128 256 512; do
  render "$size" "$work/$size.png"
done
png2icns "$icons/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" \
  "$work/256.png" "$work/512.png" >/dev/null

for size in 16 24 32 48 64 128 256; do
  png=$icons/windows/${size}x${size}.png
  [ "$size" -eq 128 ] && png=$icons/128x128.png
  raw=$icons/window-icon-${size}x${size}.rgba
  convert "$png" -depth 8 "rgba:$raw"
  if [ "$(wc -c <"$raw")" -ne $((size * size * 4)) ]; then
    echo "make-icons: $raw has $(wc -c <"$raw") bytes, not $((size * size * 4))" >&2
    exit 1
  fi
done
