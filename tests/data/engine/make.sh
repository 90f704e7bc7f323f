#!/bin/sh
# Makes the engine's test pictures from the two photographs (bitmaps) of the
# shared test images; run once, the results are committed. Needs cjpeg, djpeg,
# jpegtran (libjpeg-turbo-progs) and a C compiler with libjpeg-dev.
set -eu
src=${1:?usage: make.sh TESTIMAGES_DIR}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# crop NAME BITMAP WxH: the top left WxH of the bitmap as a PPM.
crop() {
    cjpeg -quality 100 -sample 1x1 "$2" >"$tmp/full.jpg"
    jpegtran -crop "$3+0+0" "$tmp/full.jpg" >"$tmp/crop.jpg"
    djpeg -ppm "$tmp/crop.jpg" >"$tmp/$1.ppm"
}
crop small "$src/vgl_6548_0026a.bmp" 61x43
crop whole "$src/nightshot_iso_100.bmp" 192x144
crop large "$src/nightshot_iso_100.bmp" 190x141
crop mcus "$src/vgl_6548_0026a.bmp" 64x48

j() { out=$1; shift; cjpeg -quality 85 -outfile "$here/$out" "$@"; }
j s444_61x43.jpg -sample 1x1 "$tmp/small.ppm"
j s420_61x43.jpg -sample 2x2 "$tmp/small.ppm"
j s422_61x43_rst1row.jpg -sample 2x1 -restart 1 "$tmp/small.ppm"
j s440_61x43.jpg -sample 1x2 "$tmp/small.ppm"
j s411_61x43.jpg -sample 4x1 "$tmp/small.ppm"
j s311_61x43.jpg -sample 3x1 "$tmp/small.ppm"
# A luma subsampled vertically cannot be flipped exactly at an odd height:
# whole MCUs.
j mixed_64x48.jpg -sample 2x1,1x2,1x1 "$tmp/mcus.ppm"
j grey_61x43.jpg -grayscale "$tmp/small.ppm"
j s420_192x144_opt.jpg -sample 2x2 -optimize "$tmp/whole.ppm"
j s420_192x144_rst3.jpg -sample 2x2 -restart 3B "$tmp/whole.ppm"
j s422_190x141_opt.jpg -sample 2x1 -optimize "$tmp/large.ppm"
j grey_190x141_opt.jpg -grayscale -optimize "$tmp/large.ppm"

cc -O2 -o "$tmp/make_cmyk" "$here/make_cmyk.c" -ljpeg
"$tmp/make_cmyk" cmyk "$tmp/whole.ppm" "$here/cmyk_192x144.jpg"
"$tmp/make_cmyk" ycck "$tmp/small.ppm" "$here/ycck_61x43.jpg"
(cd "$here" && sha256sum *.jpg >SHA256SUMS)
