#!/usr/bin/env bash
# A turn that changes no sample into a new file (`lmr rotate 0 -o`) against
# cp, in one run: wall time of each, median of RUNS alternating runs, and our
# time as a ratio of cp's. The output must be the source byte for byte.
#
#   bench/rotate/compare_copy.sh [LMR] [PICTURE] [RUNS]
#
# LMR defaults to build-release/tools/lmr/lmr, PICTURE to the 5120 x 2880 test
# photograph, RUNS to 15. Goal: a ratio of at most 2.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
lmr=${1:-$root/build-release/tools/lmr/lmr}
picture=${2:-$root/build-release/testdata/photo-5120x2880-420.jpg}
runs=${3:-15}
[[ -x $lmr ]] || { echo "compare_copy: $lmr is missing" >&2; exit 2; }
[[ -r $picture ]] || { echo "compare_copy: $picture is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$picture" "$work/source.jpg"

# One timed run: prints microseconds.
measure() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$work/lmr"
: > "$work/cp"
for ((i = 0; i < runs; i++)); do
    rm -f "$work/lmr.jpg" "$work/cp.jpg"
    measure "$lmr" rotate 0 "$work/source.jpg" -o "$work/lmr.jpg" >> "$work/lmr"
    measure cp "$work/source.jpg" "$work/cp.jpg" >> "$work/cp"
done
cmp -s "$work/lmr.jpg" "$work/source.jpg" || { echo "compare_copy: the copy differs" >&2; exit 1; }

lmr_us=$(median < "$work/lmr")
cp_us=$(median < "$work/cp")
echo "picture:  $(basename "$picture") ($(stat -c %s "$picture") bytes), $runs runs each, copy identical"
echo "lmr rotate 0 -o: ${lmr_us} us"
echo "cp:              ${cp_us} us"
awk -v a="$lmr_us" -v b="$cp_us" 'BEGIN { printf "ratio:           %.2f (goal: at most 2)\n", a / b }'
