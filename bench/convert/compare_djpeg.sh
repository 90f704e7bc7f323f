#!/usr/bin/env bash
# LMR_Convert_File against djpeg -bmp on one picture, in one run: wall time
# and peak memory of each, and our figures as ratios of djpeg's.
#
#   bench/convert/compare_djpeg.sh [DRIVER] [PICTURE] [RUNS]
#
# DRIVER is lmr-bench-convert from a Release build (default:
# build-release/bench/convert/lmr-bench-convert), PICTURE defaults to the
# 5120 x 2880 test photograph, RUNS to 7. Each run converts once with each
# tool, alternating; wall time is the median, peak memory (max RSS) the
# largest seen.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
driver=${1:-$root/build-release/bench/convert/lmr-bench-convert}
# The photograph the build made beside the driver (tests/data/README.md).
picture=${2:-$(dirname "$driver")/../../testdata/photo-5120x2880-420.jpg}
runs=${3:-7}
djpeg=${DJPEG:-/usr/bin/djpeg}

for f in "$driver" "$djpeg" /usr/bin/time; do
    [[ -x $f ]] || { echo "compare_djpeg: $f is missing" >&2; exit 2; }
done
[[ -r $picture ]] || { echo "compare_djpeg: $picture is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One timed run: prints "seconds kilobytes".
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(cat "$work/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$work/lmr"
: > "$work/djpeg"
# Each run writes a new file, as djpeg's does (a replacement is flushed
# first: bench/durability/compare_peers.sh compares that with djpeg + sync).
for ((i = 0; i < runs; i++)); do
    rm -f "$work/djpeg.bmp" "$work/lmr.bmp"
    measure "$djpeg" -bmp -outfile "$work/djpeg.bmp" "$picture" >> "$work/djpeg"
    measure "$driver" "$picture" "$work/lmr.bmp" >> "$work/lmr"
done

# Same picture out of both, or the figures mean nothing.
if ! cmp -s <(tail -c +55 "$work/djpeg.bmp") <(tail -c +55 "$work/lmr.bmp"); then
    echo "compare_djpeg: the two bitmaps differ in their pixel rows" >&2
    exit 1
fi

lmr_us=$(cut -d' ' -f1 "$work/lmr" | median)
djpeg_us=$(cut -d' ' -f1 "$work/djpeg" | median)
lmr_kb=$(cut -d' ' -f2 "$work/lmr" | sort -n | tail -1)
djpeg_kb=$(cut -d' ' -f2 "$work/djpeg" | sort -n | tail -1)

echo "picture: $picture ($runs runs each)"
awk -v lu="$lmr_us" -v du="$djpeg_us" -v lk="$lmr_kb" -v dk="$djpeg_kb" 'BEGIN {
    printf "%-18s %9.1f ms %9d KB\n", "djpeg -bmp", du / 1000, dk
    printf "%-18s %9.1f ms %9d KB\n", "LMR_Convert_File", lu / 1000, lk
    printf "time ratio   (goal <= 1.00): %.2f\n", lu / du
    printf "memory ratio (goal <= 0.25): %.2f\n", lk / dk
}'
