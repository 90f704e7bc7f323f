#!/usr/bin/env bash
# In-place quarter turns of many small pictures in one folder: one
# `lmr rotate` over all of them (and with -j JOBS) against exiftran -i and
# against jpegtran -perfect in a shell loop that replaces each file, in one
# run. Prints the median wall time of each and its ratio to exiftran's.
#
#   bench/rotate/compare_batch.sh LMR PICTURE [COUNT] [RUNS] [JOBS]
#
# LMR is the lmr program of a Release build, PICTURE a small JPEG whose size
# is whole MCUs both ways (the turns must be perfect), COUNT the number of
# copies (default 100), RUNS the rounds (default 5), JOBS the -j figure
# (default 4). The copies live in a folder beside the build (on the disk the
# pictures would be on, not in memory), so that syncs cost what they cost.
set -euo pipefail

lmr=${1:-}
picture=${2:-}
count=${3:-100}
runs=${4:-5}
jobs=${5:-4}
[[ -x $lmr && -r $picture ]] || {
    echo "usage: $0 LMR PICTURE [COUNT] [RUNS] [JOBS]" >&2
    exit 2
}
for f in /usr/bin/exiftran /usr/bin/jpegtran; do
    [[ -x $f ]] || { echo "compare_batch: $f is missing" >&2; exit 2; }
done

work=$(mktemp -d "$(dirname "$lmr")/batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
for d in exiftran jpegtran lmr lmrj; do
    mkdir -p "$work/$d"
    for ((i = 0; i < count; i++)); do cp "$picture" "$work/$d/p$i.jpg"; done
done

# One timed run in microseconds.
timed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
jpegtran_loop() {
    for f in "$work"/jpegtran/*.jpg; do
        /usr/bin/jpegtran -rotate 90 -perfect -outfile "$f.new" "$f" && mv "$f.new" "$f"
    done
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/t.exiftran"
: >"$work/t.jpegtran"
: >"$work/t.lmr"
: >"$work/t.lmrj"
sync
for ((r = 0; r < runs; r++)); do
    timed /usr/bin/exiftran -i -9 "$work"/exiftran/*.jpg >>"$work/t.exiftran"
    timed jpegtran_loop >>"$work/t.jpegtran"
    timed "$lmr" rotate 270 "$work"/lmr/*.jpg >>"$work/t.lmr"
    timed "$lmr" rotate -j "$jobs" 270 "$work"/lmrj/*.jpg >>"$work/t.lmrj"
done

# Every tool turned every copy the same number of times: the pixels agree.
for d in jpegtran lmr lmrj; do
    cmp -s <(djpeg -ppm "$work/exiftran/p0.jpg") <(djpeg -ppm "$work/$d/p0.jpg") || {
        echo "compare_batch: $d turned the picture differently" >&2
        exit 1
    }
done

t_ex=$(median <"$work/t.exiftran")
printf 'pictures          %d x %s\n' "$count" "$picture"
for d in exiftran jpegtran lmr lmrj; do
    t=$(median <"$work/t.$d")
    label=$d
    [[ $d == jpegtran ]] && label="jpegtran loop"
    [[ $d == lmrj ]] && label="lmr -j $jobs"
    printf '%-16s %9.1f ms  %.3f x exiftran -i\n' "$label" "$(echo "$t / 1000" | bc -l)" "$(echo "$t / $t_ex" | bc -l)"
done
