#!/bin/sh
# Download throughput of a picture of about 1 MB from lmr-camsim pacing bytes
# at 230400 baud, as payload bytes per second over the line's byte rate.
#   bench/session/download_throughput.sh [BUILD_DIR] [REPEAT]
set -eu
build=${1:-build}
repeat=${2:-1}
camsim=$build/tools/camsim/lmr-camsim
driver=$build/bench/session/lmr-bench-download
for f in "$camsim" "$driver"; do
    [ -x "$f" ] || { echo "missing $f (build lmr-camsim and lmr-bench-download)" >&2; exit 2; }
done
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
# The default samples: picture 3 is the large one.
"$camsim" --samples 3 --pace --link "$work/com2" >"$work/camsim.out" 2>"$work/camsim.err" &
pid=$!
i=0
while [ ! -e "$work/com2" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$work/com2" ] || { echo "lmr-camsim did not start" >&2; cat "$work/camsim.err" >&2; exit 1; }
LMR_COM2=$work/com2 "$driver" 3 230400 "$repeat"
