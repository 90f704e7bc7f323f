#!/usr/bin/env bash
# The lossless turn against jpegtran on one picture, in one run: our clockwise
# quarter turn (270 degrees) beside jpegtran -rotate 90 -perfect, wall time and
# peak memory of each, and our figures as ratios of jpegtran's. The two
# outputs are compared byte for byte as well.
#
#   bench/rotate/compare_jpegtran.sh [DRIVER] [PICTURE] [RUNS]
#
# DRIVER turns a file as `DRIVER 270 SOURCE TARGET` does: lmr-bench-rotate
# from a Release build (default: build-release/bench/rotate/lmr-bench-rotate),
# or `lmr rotate` through a small wrapper. PICTURE defaults to the 5120 x 2880
# test photograph, RUNS to 7. Runs alternate between the two tools; wall time
# is the median, peak memory (max RSS, /usr/bin/time from package `time`) the
# largest seen. Goals: time ratio at most 1.0, memory ratio at most 0.3 (the
# kept MCUs at most a quarter of jpegtran's memory, the rest of the turn beside).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
driver=${1:-$root/build-release/bench/rotate/lmr-bench-rotate}
# The photograph the build made beside the driver (tests/data/README.md).
picture=${2:-$(dirname "$driver")/../../testdata/photo-5120x2880-420.jpg}
runs=${3:-7}
jpegtran=${JPEGTRAN:-/usr/bin/jpegtran}

for f in "$driver" "$jpegtran" /usr/bin/time; do
    [[ -x $f ]] || { echo "compare_jpegtran: $f is missing" >&2; exit 2; }
done
[[ -r $picture ]] || { echo "compare_jpegtran: $picture is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$picture" "$work/source.jpg"
chmod u+w "$work/source.jpg"

# One timed run: prints "microseconds kilobytes".
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time" "$@" >/dev/null
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(awk -F: '/Maximum resident set size/ { print $2 + 0 }' "$work/time")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$work/lmr"
: > "$work/jpegtran"
for ((i = 0; i < runs; i++)); do
    rm -f "$work/lmr.jpg" "$work/jpegtran.jpg"
    measure "$driver" 270 "$work/source.jpg" "$work/lmr.jpg" >> "$work/lmr"
    measure "$jpegtran" -rotate 90 -perfect -outfile "$work/jpegtran.jpg" "$work/source.jpg" >> "$work/jpegtran"
done

if cmp -s "$work/lmr.jpg" "$work/jpegtran.jpg"; then same="identical"; else same="DIFFERENT"; fi

lmr_us=$(cut -d' ' -f1 "$work/lmr" | median)
jt_us=$(cut -d' ' -f1 "$work/jpegtran" | median)
lmr_kb=$(cut -d' ' -f2 "$work/lmr" | sort -n | tail -1)
jt_kb=$(cut -d' ' -f2 "$work/jpegtran" | sort -n | tail -1)

echo "picture:  $(basename "$picture"), $runs runs each, outputs $same"
printf 'lmr:      %8.3f s  %8d KB\n' "$(echo "$lmr_us / 1000000" | bc -l)" "$lmr_kb"
printf 'jpegtran: %8.3f s  %8d KB\n' "$(echo "$jt_us / 1000000" | bc -l)" "$jt_kb"
printf 'ratio:    time %.2f (goal <= 1.0)  memory %.3f (goal <= 0.3)\n' \
    "$(echo "$lmr_us / $jt_us" | bc -l)" "$(echo "$lmr_kb / $jt_kb" | bc -l)"
