#!/usr/bin/env bash
# Upload throughput against lmr-camsim pacing its line at 230400 baud: payload
# bytes per second of one picture of about 1 MB, as a ratio of the line's
# byte rate (23040 bytes/s, 10 bits a byte), with where the time goes.
#
#   bench/upload/upload_throughput.sh [BUILD] [RUNS]
#
# BUILD is a build directory with lmr-camsim, lmr and lmr-bench-upload
# (default: build-release, else build). RUNS defaults to 3; the median is
# reported. The picture is the largest of the emulator's own sample pictures,
# downloaded once from an unpaced emulator.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-}
if [[ -z $build ]]; then
    build=$root/build-release
    [[ -x $build/tools/camsim/lmr-camsim ]] || build=$root/build
fi
runs=${2:-3}
camsim=$build/tools/camsim/lmr-camsim
lmr=$build/tools/lmr/lmr
driver=$build/bench/upload/lmr-bench-upload
for f in "$camsim" "$lmr" "$driver"; do
    [[ -x $f ]] || { echo "upload_throughput: $f is missing" >&2; exit 2; }
done

work=$(mktemp -d)
camsim_pid=
stop_camsim() {
    if [[ -n $camsim_pid ]]; then
        kill "$camsim_pid" 2>/dev/null || true
        wait "$camsim_pid" 2>/dev/null || true
        camsim_pid=
    fi
}
trap 'stop_camsim; rm -rf "$work"' EXIT

# Starts lmr-camsim with the given options on $work/com1 and waits for the
# terminal's path on its first line.
start_camsim() {
    rm -f "$work/com1" "$work/camsim.out"
    "$camsim" --link "$work/com1" "$@" >"$work/camsim.out" 2>"$work/camsim.err" &
    camsim_pid=$!
    for _ in $(seq 100); do
        [[ -s $work/camsim.out ]] && return 0
        sleep 0.05
    done
    echo "upload_throughput: lmr-camsim did not start" >&2
    cat "$work/camsim.err" >&2
    exit 1
}
export LMR_COM1=$work/com1

# The picture: the largest sample, fetched without pacing.
start_camsim --samples 3
mkdir -p "$work/samples"
for n in 1 2 3; do
    (cd "$work/samples" && "$lmr" camera --port 1 get "$n" >/dev/null)
done
stop_camsim
picture=$(ls -S "$work"/samples/*.jpg | head -1)
bytes=$(stat -c %s "$picture")

line_rate=23040
packet=2016
packets=$(( (bytes - 128 + packet - 1) / packet + 1 ))   # 128, then 2016 each
wire_bytes=$(( bytes + 6 * packets ))                     # with the framing of each packet

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/driver.txt"
: >"$work/put.txt"
for run in $(seq "$runs"); do
    # The driver: the call alone, split into its stages.
    start_camsim --pace --samples 0
    "$driver" "$picture" 1 230400 >"$work/run.txt"
    stop_camsim
    awk -v r="$run" '{ print r, $0 }' "$work/run.txt" >>"$work/driver.txt"
    # The command line, open and close included.
    start_camsim --pace --samples 0
    s=$(date +%s%N)
    "$lmr" camera --port 1 --baud 230400 put "$picture" >/dev/null 2>&1
    e=$(date +%s%N)
    stop_camsim
    echo "$(( (e - s) / 1000 ))" >>"$work/put.txt"
done

stat_of() { awk -v k="$1" '$2 == k { print $3 }' "$work/driver.txt" | median; }
call=$(stat_of call_s)
before=$(stat_of before_stream_s)
stream=$(stat_of stream_s)
after=$(stat_of after_stream_s)
open=$(stat_of open_s)
put_us=$(median <"$work/put.txt")

awk -v bytes="$bytes" -v packets="$packets" -v wire="$wire_bytes" -v rate="$line_rate" \
    -v call="$call" -v before="$before" -v stream="$stream" -v after="$after" \
    -v open="$open" -v put_us="$put_us" -v runs="$runs" -v pkt="$packet" 'BEGIN {
    line = wire / rate
    printf "picture            %d bytes, %d data packets (128, then %d), %d runs, medians\n", bytes, packets, pkt, runs
    printf "line byte rate     %d bytes/s (230400 baud, 10 bits a byte)\n", rate
    printf "upload call        %.2f s: %.0f payload bytes/s = %.3f of the line rate\n", call, bytes / call, bytes / call / rate
    printf "stream only        %.2f s: %.0f payload bytes/s = %.3f of the line rate\n", stream, bytes / stream, bytes / stream / rate
    printf "lmr camera put     %.2f s with open and close: %.3f of the line rate\n", put_us / 1e6, bytes / (put_us / 1e6) / rate
    printf "where the time goes (of the call):\n"
    printf "  before the stream  %6.2f s  %5.1f%%  frame, room, picture check, type, guard, 150 ms\n", before, 100 * before / call
    printf "  bytes on the line  %6.2f s  %5.1f%%  %d bytes with framing (%.2f%% framing)\n", line, 100 * line / call, wire, 100 * (wire - bytes) / wire
    turn = (stream - line) / packets
    printf "  ack turnaround     %6.2f s  %5.1f%%  %.2f ms per packet beyond its line time\n", stream - line, 100 * (stream - line) / call, 1000 * turn
    printf "  completion wait    %6.2f s  %5.1f%%  1500 + 300 ms fixed, completion byte, readiness\n", after, 100 * after / call
    printf "opening (not in the call) %.2f s\n", open
}'
