#!/bin/sh
# Downloads over a line that flips single bits in both directions (headers
# and answers included), as a noisy cable or relay does: lmr-camsim serves
# a picture of 44 KB in 2048-byte packets; the driver counts identical
# pictures, clean failures and silent corruptions, by default and with the
# verifying reads.
#   bench/session/noisy_line.sh [BUILD_DIR] [DOWNLOADS] [FLIP] [MODES]
# With LMR_BENCH_LIBRARY_DIR the driver runs over the liblumora found there
# (an older build, for comparison); LMR_NOISY_SEED picks the line's faults.
set -eu
build=${1:-build}
downloads=${2:-100}
flip=${3:-0.0005}
modes=${4:-default verify}
camsim=$build/tools/camsim/lmr-camsim
lmr=$build/tools/lmr/lmr
driver=$build/bench/session/lmr-bench-noisy-line
for f in "$camsim" "$lmr" "$driver"; do
    [ -x "$f" ] || { echo "missing $f" >&2; exit 2; }
done
work=$(mktemp -d)
pid=
stop() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; pid=; }
trap 'stop; rm -rf "$work"' EXIT INT TERM
serve() { # options...
    rm -f "$work/com2"
    "$camsim" --link "$work/com2" --awake "$@" >"$work/camsim.out" 2>"$work/camsim.err" &
    pid=$!
    i=0
    while [ ! -e "$work/com2" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    [ -e "$work/com2" ] || { cat "$work/camsim.err" >&2; exit 1; }
}
# A picture of 44 KB: generated, downloaded once over a clean line, and
# then served exactly as they came.
mkdir -p "$work/src" "$work/ref"
serve --samples 1 --packet-size 2048
n=0
for p in 1; do
    n=$((n + 1))
    LMR_COM2=$work/com2 "$lmr" camera --port 2 get "$p" -o "$work/ref/pict$(printf %04d $n).jpg" >/dev/null
done
stop
ls -l "$work/ref" | awk 'NR > 1 { print "  reference", $NF, $5, "bytes" }'
for mode in $modes; do
    serve --pictures "$work/ref" --packet-size 2048 --flip "$flip" --seed "${LMR_NOISY_SEED:-7}"
    echo "$mode, bit flips $flip per byte both ways:"
    LMR_COM2=$work/com2 LD_LIBRARY_PATH=${LMR_BENCH_LIBRARY_DIR:-${LD_LIBRARY_PATH:-}} \
        "$driver" "$work/ref" "$downloads" 115200 $mode || true
    stop
done
