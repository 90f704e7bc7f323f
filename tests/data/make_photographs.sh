#!/usr/bin/env bash
# Makes the large test photographs from the small real night shot, with
# Debian's cjpeg and djpeg only:
#   make_photographs.sh CJPEG DJPEG SOURCE.bmp OUT_FOLDER
# The 192 x 144 picture is laid 27 x 20 times side by side (5184 x 2880, so
# the grain of a real photograph stays at its density), cut to 5120 x 2880
# and compressed as a camera would: baseline 4:2:0 with the standard tables,
# and once more with optimized tables.
set -euo pipefail
cjpeg=$1 djpeg=$2 source=$3 out=$4
mkdir -p "$out"
work=$(mktemp -d "$out/.photographs.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$cjpeg" -quality 100 -sample 1x1 -outfile "$work/tile.jpg" "$source"
"$djpeg" -ppm -outfile "$work/tile.ppm" "$work/tile.jpg"
read -r magic width height maxval < <(head -c 64 "$work/tile.ppm" | tr -s ' \n' ' ' | cut -d' ' -f1-4)
[ "$magic" = P6 ] && [ "$width" = 192 ] && [ "$height" = 144 ] && [ "$maxval" = 255 ] \
  || { echo "make_photographs: unexpected tile $magic $width x $height" >&2; exit 1; }
tail -c $((width * height * 3)) "$work/tile.ppm" >"$work/pixels"
(cd "$work" && split -b $((width * 3)) -d -a 3 pixels row.)

across=27 down=20
: >"$work/band"
for ((r = 0; r < height; r++)); do
  row=$(printf '%s/row.%03d' "$work" "$r")
  rows=()
  for ((i = 0; i < across; i++)); do rows+=("$row"); done
  cat "${rows[@]}" >>"$work/band"
done
{
  printf 'P6\n%d %d\n255\n' $((width * across)) $((height * down))
  for ((i = 0; i < down; i++)); do cat "$work/band"; done
} >"$work/wide.ppm"
"$cjpeg" -quality 95 -sample 1x1 -outfile "$work/wide.jpg" "$work/wide.ppm"
"$djpeg" -ppm -crop 5120x2880+0+0 -outfile "$work/photo.ppm" "$work/wide.jpg"
"$cjpeg" -quality 90 -sample 2x2 -outfile "$work/photo.jpg" "$work/photo.ppm"
"$cjpeg" -quality 90 -sample 2x2 -optimize -outfile "$work/photo-optimized.jpg" "$work/photo.ppm"
mv "$work/photo.jpg" "$out/photo-5120x2880-420.jpg"
mv "$work/photo-optimized.jpg" "$out/photo-5120x2880-420-optimized.jpg"
