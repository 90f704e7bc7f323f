#!/usr/bin/env bash
# The pictures the engine's benchmarks turn, made from the test photograph
# with djpeg and cjpeg (quality 90), one per category:
#   full-{420,422,444,grey}.jpg  5120 x 2880, whole MCUs
#   mp-{420,444,grey}.jpg        1184 x 880 (1 MP), whole MCUs
#   small-{420,grey}.jpg         224 x 144, where fixed costs dominate
#   edge-{420,grey}.jpg          5118 x 2878: the edge path (PEER=trim)
#
#   bench/engine/make_pictures.sh OUTDIR [PHOTO]
#
# PHOTO defaults to the photograph the Release build puts in
# build-release/testdata. Keep OUTDIR outside the checkout.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: make_pictures.sh OUTDIR [PHOTO]}
photo=${2:-$root/build-release/testdata/photo-5120x2880-420.jpg}
djpeg=${DJPEG:-/usr/bin/djpeg}
cjpeg=${CJPEG:-/usr/bin/cjpeg}
for f in "$djpeg" "$cjpeg"; do
    [[ -x $f ]] || { echo "make_pictures: $f is missing" >&2; exit 2; }
done
[[ -r $photo ]] || { echo "make_pictures: $photo is missing" >&2; exit 2; }
mkdir -p "$out"

declare -A sampling=([420]="-sample 2x2" [422]="-sample 2x1" [444]="-sample 1x1" [grey]="-grayscale")

# name, crop (WxH, or "" for the whole photograph), samplings
make() {
    local name=$1 crop=$2
    shift 2
    local ppm="$out/$name.ppm"
    if [[ -n $crop ]]; then
        "$djpeg" -crop "$crop+0+0" -ppm -outfile "$ppm" "$photo"
    else
        "$djpeg" -ppm -outfile "$ppm" "$photo"
    fi
    for s in "$@"; do
        # shellcheck disable=SC2086  # the options are words
        "$cjpeg" -quality 90 ${sampling[$s]} -outfile "$out/$name-$s.jpg" "$ppm"
    done
    rm -f "$ppm"
}

make full "" 420 422 444 grey
make mp 1184x880 420 444 grey
make small 224x144 420 grey
make edge 5118x2878 420 grey
ls -l "$out"/*.jpg
