#!/usr/bin/env bash
# compare_jpegtran.sh over every picture make_pictures.sh made: one line per
# category with the engine's time (as measured, and net of an empty process)
# and peak memory as ratios of jpegtran's in the same run (the edge pictures
# against jpegtran -trim).
#
#   bench/engine/compare_set.sh DRIVER PICTURES [RUNS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
driver=${1:?usage: compare_set.sh DRIVER PICTURES [RUNS]}
pictures=${2:?usage: compare_set.sh DRIVER PICTURES [RUNS]}
runs=${3:-7}

printf '%-16s %10s %10s %8s %8s %8s\n' picture jpegtran engine time net memory
for f in "$pictures"/full-*.jpg "$pictures"/mp-*.jpg "$pictures"/small-*.jpg \
    "$pictures"/edge-*.jpg; do
    [[ -r $f ]] || { echo "compare_set: $f is missing (make_pictures.sh)" >&2; exit 2; }
    peer=perfect
    [[ $(basename "$f") == edge-* ]] && peer=trim
    report=$(PEER=$peer "$here/compare_jpegtran.sh" "$driver" "$f" "$runs")
    jt=$(awk '/^jpegtran  / { print $2 }' <<<"$report")
    ljt=$(awk '/^engine  / { print $2 }' <<<"$report")
    tr=$(awk '/^time ratio/ { print $3 }' <<<"$report")
    nr=$(awk '/^net ratio/ { print $3 }' <<<"$report")
    mr=$(awk '/^memory ratio/ { print $3 }' <<<"$report")
    printf '%-16s %7s ms %7s ms %8s %8s %8s\n' "$(basename "$f" .jpg)" "$jt" "$ljt" "$tr" "$nr" "$mr"
done
