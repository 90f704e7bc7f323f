#!/usr/bin/env bash
# What a safe write costs beside the tools people compare us with, on the
# disk the pictures are on: a conversion and a quarter turn, each into a new
# file and over an existing one, in one run.
#
#   bench/durability/compare_peers.sh [BUILD] [PICTURE] [RUNS]
#
# BUILD is a Release build (default: build-release), PICTURE the 5120 x 2880
# test photograph the build made, RUNS the rounds (default 7). The files live
# in a folder inside BUILD, which must not be a memory file system: there a
# flush costs nothing and the figures say nothing.
#
# A new file is never flushed, by us or by the peer (djpeg, jpegtran): the
# figures compare the work alone. A file that replaces another is flushed
# before the rename by us; the peer is then followed by `sync FILE` of its
# output (and, in place, the move of that output over the source), which is
# what a careful script does with it. Goals: new files at most 0.85 of the
# peer, replacements at most 1.0 of the peer with its flush.
#
# Runs alternate between us and the peer; each timed run starts with no
# unwritten data of the last one (it is synced first, untimed). Each case
# prints the median wall time of both and the median of the run-by-run ratios.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-release}
picture=${2:-$build/testdata/photo-5120x2880-420.jpg}
runs=${3:-7}
convert=$build/bench/convert/lmr-bench-convert
rotate=$build/bench/rotate/lmr-bench-rotate
for f in "$convert" "$rotate" /usr/bin/djpeg /usr/bin/jpegtran /usr/bin/sync; do
    [[ -x $f ]] || { echo "compare_peers: $f is missing" >&2; exit 2; }
done
[[ -r $picture ]] || { echo "compare_peers: $picture is missing" >&2; exit 2; }

work=$(mktemp -d "$build/durability.XXXXXX")
trap 'rm -rf "$work"' EXIT
fs=$(stat -f -c %T "$work")
if [[ $fs == tmpfs || $fs == ramfs ]]; then
    echo "compare_peers: $work is on a memory file system ($fs); give a build on a disk" >&2
    exit 2
fi

now() { echo "${EPOCHREALTIME/./}"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs one case: NAME GOAL PREPARE OURS PEER, each a shell function name.
# PREPARE runs untimed before each timed command.
run_case() {
    local name=$1 goal=$2 prepare=$3 ours=$4 peer=$5 i t0 t1 a b
    : > "$work/ours"
    : > "$work/peer"
    : > "$work/ratio"
    for ((i = 0; i < runs; i++)); do
        $prepare ours
        t0=$(now); $ours; t1=$(now)
        a=$((t1 - t0))
        $prepare peer
        t0=$(now); $peer; t1=$(now)
        b=$((t1 - t0))
        echo "$a" >> "$work/ours"
        echo "$b" >> "$work/peer"
        awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f\n", a / b }' >> "$work/ratio"
    done
    printf '%-36s %8.1f ms %8.1f ms %6.2f  (goal <= %s)\n' "$name" \
        "$(median < "$work/ours" | awk '{ print $1 / 1000 }')" \
        "$(median < "$work/peer" | awk '{ print $1 / 1000 }')" \
        "$(median < "$work/ratio")" "$goal"
}

# The outputs, one per side, and the sources turned in place.
cp "$picture" "$work/source.jpg"
chmod u+w "$work/source.jpg"

# Whatever the last run left unwritten goes to the disk now, untimed.
settle() { sync "$work"/*; }
fresh() { rm -f "$work/$1.out"; settle; }
existing() {
    [[ -e $work/$1.out ]] || cp "$work/source.jpg" "$work/$1.out"
    settle
}
in_place() {
    [[ -e $work/$1.jpg ]] || cp "$work/source.jpg" "$work/$1.jpg"
    settle
}

convert_ours() { "$convert" "$work/source.jpg" "$work/ours.out"; }
convert_peer() { djpeg -bmp -outfile "$work/peer.out" "$work/source.jpg"; }
convert_peer_flushed() { convert_peer && sync "$work/peer.out"; }
turn_ours() { "$rotate" 270 "$work/source.jpg" "$work/ours.out"; }
turn_peer() { jpegtran -rotate 90 -perfect -outfile "$work/peer.out" "$work/source.jpg"; }
turn_in_place_ours() { "$rotate" 270 "$work/ours.jpg"; }
turn_in_place_peer() {
    jpegtran -rotate 90 -perfect -outfile "$work/peer.tmp" "$work/peer.jpg" &&
        sync "$work/peer.tmp" && mv "$work/peer.tmp" "$work/peer.jpg"
}

echo "picture: $(basename "$picture"), $runs runs each, on $fs"
printf '%-36s %11s %11s %6s\n' "case" "ours" "peer" "ratio"
run_case "convert, new file (djpeg -bmp)" 0.85 fresh convert_ours convert_peer
run_case "convert, replacing (djpeg + sync)" 1.00 existing convert_ours convert_peer_flushed
cmp -s <(tail -c +55 "$work/ours.out") <(tail -c +55 "$work/peer.out") ||
    { echo "compare_peers: the two bitmaps differ in their pixel rows" >&2; exit 1; }
rm -f "$work/ours.out" "$work/peer.out"
run_case "turn, new file (jpegtran)" 0.85 fresh turn_ours turn_peer
cmp -s "$work/ours.out" "$work/peer.out" ||
    { echo "compare_peers: the two turns differ" >&2; exit 1; }
run_case "turn in place (jpegtran + sync + mv)" 1.00 in_place turn_in_place_ours turn_in_place_peer
cmp -s "$work/ours.jpg" "$work/peer.jpg" ||
    { echo "compare_peers: the two turns in place differ" >&2; exit 1; }
