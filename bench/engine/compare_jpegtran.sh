#!/usr/bin/env bash
# A 90-degree turn by the engine against jpegtran -rotate 90 -perfect on one
# picture, in one run: wall time and peak memory of each, and the engine's
# figures as ratios of jpegtran's.
#
#   bench/engine/compare_jpegtran.sh [DRIVER] [PICTURE] [RUNS]
#
# DRIVER is lmr-bench-ljt-rotate from a Release build (default:
# build-release/bench/engine/lmr-bench-ljt-rotate), PICTURE defaults to the
# 5120 x 2880 test photograph, RUNS to 7. Runs alternate between the two;
# wall time is the median, peak memory (maximum resident set size, from
# /usr/bin/time -v) the largest seen. The net ratio leaves out what an empty
# process (/bin/true) takes under the same measuring, which at 1 MP and below
# is a large part of both times. PEER_OPTIONS adds options to jpegtran's
# (for a progressive picture, -progressive makes it write one too, as the
# engine does). Progressive and arithmetic-coded pictures come from the
# photograph recoded, e.g.
#   djpeg -ppm PHOTO | cjpeg -quality 90 -progressive > photo-prog.jpg
#   PEER_OPTIONS=-progressive bench/engine/compare_jpegtran.sh DRIVER photo-prog.jpg
#
# With PEER=trim the peer is jpegtran -rotate 90 -trim: the measure for a
# picture whose size is not whole MCUs (say 5118 x 2878), where -perfect
# refuses and the engine moves the partial edge to the left through the
# sample domain. Its output keeps the edge that -trim drops, so the pixels
# are not compared; the size of the picture out of each is printed instead.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
driver=${1:-$root/build-release/bench/engine/lmr-bench-ljt-rotate}
# The photograph the build made beside the driver (tests/data/README.md).
picture=${2:-$(dirname "$driver")/../../testdata/photo-5120x2880-420.jpg}
runs=${3:-7}
jpegtran=${JPEGTRAN:-/usr/bin/jpegtran}
djpeg=${DJPEG:-/usr/bin/djpeg}
read -r -a peer_options <<<"${PEER_OPTIONS:-}"
peer=${PEER:-perfect}
[[ $peer == perfect || $peer == trim ]] || { echo "compare_jpegtran: PEER is perfect or trim" >&2; exit 2; }

for f in "$driver" "$jpegtran" "$djpeg" /usr/bin/time; do
    [[ -x $f ]] || { echo "compare_jpegtran: $f is missing" >&2; exit 2; }
done
[[ -r $picture ]] || { echo "compare_jpegtran: $picture is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One timed run: prints "microseconds kilobytes".
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time" "$@" >/dev/null
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$work/ljt"
: > "$work/jpegtran"
: > "$work/none"
for ((i = 0; i < runs; i++)); do
    # What the measuring itself costs: a process that does nothing.
    measure /bin/true >> "$work/none"
    measure "$jpegtran" -rotate 90 "-$peer" "${peer_options[@]}" -outfile "$work/jt.jpg" "$picture" >> "$work/jpegtran"
    # Opcode 5: 90 degrees clockwise, as jpegtran -rotate 90.
    measure "$driver" 5 "$picture" "$work/ljt.jpg" >> "$work/ljt"
done

# Same picture out of both, or the figures mean nothing.
"$djpeg" -ppm -outfile "$work/jt.ppm" "$work/jt.jpg"
"$djpeg" -ppm -outfile "$work/ljt.ppm" "$work/ljt.jpg"
if [[ $peer == trim ]]; then
    printf 'sizes       jpegtran %s, engine %s\n' "$(head -c 20 "$work/jt.ppm" | sed -n 2p)" \
        "$(head -c 20 "$work/ljt.ppm" | sed -n 2p)"
elif ! cmp -s "$work/jt.ppm" "$work/ljt.ppm"; then
    echo "compare_jpegtran: the two outputs decode to different pixels" >&2
    exit 1
fi

t_ljt=$(cut -d' ' -f1 "$work/ljt" | median)
t_jt=$(cut -d' ' -f1 "$work/jpegtran" | median)
t_none=$(cut -d' ' -f1 "$work/none" | median)
m_ljt=$(cut -d' ' -f2 "$work/ljt" | sort -n | tail -n 1)
m_jt=$(cut -d' ' -f2 "$work/jpegtran" | sort -n | tail -n 1)

printf 'picture     %s\n' "$picture"
printf 'jpegtran -%s\n' "$peer"
printf 'jpegtran    %8.1f ms  %8d KB peak\n' "$(echo "$t_jt / 1000" | bc -l)" "$m_jt"
printf 'engine      %8.1f ms  %8d KB peak\n' "$(echo "$t_ljt / 1000" | bc -l)" "$m_ljt"
printf 'time ratio   %.3f (goal <= 1.0)\n' "$(echo "$t_ljt / $t_jt" | bc -l)"
# For small pictures the start of a process and the measuring weigh on both
# sides alike: the ratio without them, an empty process's time taken from each.
printf 'net ratio    %.3f (an empty process of %.1f ms taken from both)\n' \
    "$(echo "($t_ljt - $t_none) / ($t_jt - $t_none)" | bc -l)" "$(echo "$t_none / 1000" | bc -l)"
# The engine holds a progressive or arithmetic-coded picture's coefficients
# whole (goal: no more than jpegtran), a baseline one in at most a quarter of
# what jpegtran holds, with the rest of the turn beside it.
frame=$("$djpeg" -verbose -outfile /dev/null "$picture" 2>&1 | sed -n 's/^Start Of Frame 0x\(..\).*/\1/p' | head -n 1)
case $frame in
    c2 | c9 | ca) memory_goal=1.0 ;;
    *) memory_goal=0.3 ;;
esac
printf 'memory ratio %.3f (goal <= %s)\n' "$(echo "$m_ljt / $m_jt" | bc -l)" "$memory_goal"
