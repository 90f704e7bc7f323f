#!/usr/bin/env bash
# In-place quarter turns of many small pictures in one folder: one
# `lmr rotate` over all of them (one after another with -j 1, with -j JOBS,
# and as chosen without -j) against exiftran -i and against jpegtran -perfect
# in a shell loop that replaces each file, in one run. Prints the median wall
# time of each and its ratios to exiftran's and to the jpegtran loop's.
#
#   bench/rotate/compare_batch.sh LMR PICTURE [COUNT] [RUNS] [JOBS]
#
# With LMR_BEFORE set to another lmr program (an earlier build, or a script
# that runs one), it runs in the same rounds with -j 1 and -j JOBS.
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
before=${LMR_BEFORE:-}
kinds="exiftran jpegtran lmr lmrj lmrauto"
[[ -n $before ]] && kinds="$kinds old oldj"
for d in $kinds; do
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

for d in $kinds; do : >"$work/t.$d"; done
sync
for ((r = 0; r < runs; r++)); do
    timed /usr/bin/exiftran -i -9 "$work"/exiftran/*.jpg >>"$work/t.exiftran"
    timed jpegtran_loop >>"$work/t.jpegtran"
    timed "$lmr" rotate -j 1 270 "$work"/lmr/*.jpg >>"$work/t.lmr"
    timed "$lmr" rotate -j "$jobs" 270 "$work"/lmrj/*.jpg >>"$work/t.lmrj"
    timed "$lmr" rotate 270 "$work"/lmrauto/*.jpg >>"$work/t.lmrauto"
    if [[ -n $before ]]; then
        timed "$before" rotate 270 "$work"/old/*.jpg >>"$work/t.old"
        timed "$before" rotate -j "$jobs" 270 "$work"/oldj/*.jpg >>"$work/t.oldj"
    fi
done

# Every tool turned every copy the same number of times: the pixels agree.
for d in ${kinds#exiftran }; do
    cmp -s <(djpeg -ppm "$work/exiftran/p0.jpg") <(djpeg -ppm "$work/$d/p0.jpg") || {
        echo "compare_batch: $d turned the picture differently" >&2
        exit 1
    }
done

t_ex=$(median <"$work/t.exiftran")
t_jt=$(median <"$work/t.jpegtran")
printf 'pictures          %d x %s\n' "$count" "$picture"
for d in $kinds; do
    t=$(median <"$work/t.$d")
    case $d in
        jpegtran) label="jpegtran loop" ;;
        lmr) label="lmr -j 1" ;;
        lmrj) label="lmr -j $jobs" ;;
        lmrauto) label="lmr" ;;
        old) label="before" ;;
        oldj) label="before -j $jobs" ;;
        *) label=$d ;;
    esac
    printf '%-16s %9.1f ms  %.3f x exiftran -i  %.3f x jpegtran loop\n' "$label" \
        "$(echo "$t / 1000" | bc -l)" "$(echo "$t / $t_ex" | bc -l)" "$(echo "$t / $t_jt" | bc -l)"
done
