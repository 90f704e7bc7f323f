#!/usr/bin/env bash
# A camera session under Wine: lmr-camsim (built natively) serves a camera on
# a pseudo-terminal, Wine's COM2 is linked to it, and camera_session.exe opens
# the camera there with the line speed found automatically, downloads a
# picture, and closes. The download must equal the emulator's picture byte
# for byte.
#   tests/windows/camera_session.sh <build-windows folder>
# Exit codes: 0 passed, 1 failed (also when the emulator cannot be built).
# The programs may be others (those of an unpacked zip): LMR_SESSION_EXE,
# LMR_LMR_EXE, LMR_WINE (the Wine loader, for 64-bit programs), LMR_CAMSIM
# (an lmr-camsim already built).
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: camera_session.sh <build-windows folder>}
session_exe=${LMR_SESSION_EXE:-$out/lumora/tests/windows/camera_session.exe}
wine=${LMR_WINE:-wine}
log=$out/camera_session.log
work=$out/camera-session
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
export WINEDEBUG=${WINEDEBUG:--all}

say() { echo "camera session: $*"; }

[ -f "$session_exe" ] || { say "camera_session.exe was not built"; exit 1; }

# The emulator runs on this machine, so it is built for it.
camsim=${LMR_CAMSIM:-}
if [ -z "$camsim" ]; then
  host=$out/host
  cmake -S "$root" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DLMR_BUILD_TESTS=OFF -DLMR_BUILD_BENCH=OFF >"$out/host-configure.log" 2>&1 \
    || { tail -20 "$out/host-configure.log"; say "native configure failed"; exit 1; }
  cmake --build "$host" --target lmr-camsim -j "$(nproc)" >"$out/host-build.log" 2>&1 \
    || { grep -E 'error' "$out/host-build.log" | head -20; say "building lmr-camsim failed"; exit 1; }
  camsim=$(find "$host" -name lmr-camsim -type f -perm -u+x | head -1)
fi

rm -rf "$work"
mkdir -p "$work"
link=$work/camera-tty
camsim_pid=
stop_camsim() {
  [ -n "$camsim_pid" ] || return 0
  kill "$camsim_pid" 2>/dev/null
  wait "$camsim_pid" 2>/dev/null
  camsim_pid=
}
trap 'stop_camsim; rm -f "$WINEPREFIX/dosdevices/com2"' EXIT

# lmr-camsim with the given options on a pseudo-terminal that Wine's COM2
# leads to.
start_camsim() { # name, lmr-camsim options...
  local name=$1
  shift
  "$camsim" --link "$link" "$@" >"$work/$name.camsim.out" 2>"$work/$name.camsim.log" &
  camsim_pid=$!
  for _ in $(seq 100); do
    [ -L "$link" ] && break
    kill -0 "$camsim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -L "$link" ]; then
    cat "$work/$name.camsim.log"
    say "lmr-camsim made no pseudo-terminal"
    return 1
  fi
  # The terminal as a fresh port is: software flow control, CR/NL
  # translation and echo on. The library must set every one of them aside
  # (0x11 and 0x13 are bytes of the picture and the camera's own answer).
  stty -F "$(readlink -f "$link")" sane ixon ixoff icrnl onlcr echo \
    || { say "cannot set the terminal as a fresh port"; return 1; }
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$(readlink -f "$link")" "$WINEPREFIX/dosdevices/com2"
}

# One session: camera_session.exe downloads picture 1 into $1.
session() { # download, lmr-camsim options...
  local download=$1 name
  name=$(basename "$download" .jpg)
  shift
  start_camsim "$name" "$@" || return 1
  local t=$SECONDS rc
  (cd "$work" && timeout 300 $wine "$session_exe" 2 1 "$download") >"$work/$name.log" 2>&1
  rc=$?
  cat "$work/$name.log" >>"$log"
  stop_camsim
  if [ $rc -ne 0 ]; then
    cat "$work/$name.log"
    tail -20 "$work/$name.camsim.log"
    say "camera_session.exe failed ($rc)"
    return 1
  fi
  say "$name: $(grep -m1 'line speed' "$work/$name.log" | sed 's/^ *//'), $(stat -c %s "$download") bytes in $((SECONDS - t)) s"
}
: >"$log"

# First a real photograph (the emulator gives it its picture-information
# block).
mkdir -p "$work/photo"
cp "$root/tests/data/testorig.jpg" "$work/photo/"
first=(--pictures "$work/photo")
session "$work/first.jpg" "${first[@]}" || exit 1

# Then the downloaded picture itself: it carries its block, so the emulator
# serves exactly its bytes, and the second download must equal it.
mkdir -p "$work/stored"
cp "$work/first.jpg" "$work/stored/picture1.jpg"
session "$work/second.jpg" --pictures "$work/stored" || exit 1
if cmp "$work/stored/picture1.jpg" "$work/second.jpg"; then
  say "download equals the camera's picture byte for byte ($(stat -c %s "$work/second.jpg") bytes)"
else
  say "download differs from the camera's picture"
  exit 1
fi

# lmr.exe against the emulator through COM2: several commands on one
# connection, JSON (--json stands for every listing command), a download, and a usage error that never opens the port.
lmr_exe=${LMR_LMR_EXE:-$out/dist/lmr.exe}
[ -f "$lmr_exe" ] || { say "lmr.exe was not built"; exit 1; }
lmr() { # expected exit status, log name, lmr arguments...
  local want=$1 name=$2 rc
  shift 2
  (cd "$work" && timeout 300 $wine "$lmr_exe" "$@") >"$work/$name.out" 2>"$work/$name.err"
  rc=$?
  cat "$work/$name.out" "$work/$name.err" >>"$log"
  if [ $rc -ne "$want" ]; then
    cat "$work/$name.out" "$work/$name.err"
    say "lmr.exe $*: exit $rc, not $want"
    return 1
  fi
}
start_camsim lmr --samples 3 || exit 1
lmr 0 lmr-session camera -p COM2 list get 2 -o lmr2.jpg status --json || exit 1
grep -q '"picture":3,' "$work/lmr-session.out" || { say "lmr.exe list --json: no picture 3"; exit 1; }
grep -q '"picturesTaken":3' "$work/lmr-session.out" || { say "lmr.exe status --json: no count"; exit 1; }
[ "$(head -c 2 "$work/lmr2.jpg" | od -An -tx1 | tr -d ' ')" = ffd8 ] \
  || { say "lmr.exe get 2: no JPEG picture"; exit 1; }
# Again: a named file is replaced, and a folder downloaded twice holds each
# picture once.
lmr 0 lmr-again camera -p 2 get 2 -o lmr2.jpg get-all all get-all all || exit 1
grep -q '0 new, 3 skipped, 0 failed' "$work/lmr-again.out" || { say "lmr.exe get-all twice"; exit 1; }
[ "$(ls "$work/all" | wc -l)" = 3 ] || { say "lmr.exe get-all: $(ls "$work/all")"; exit 1; }
lmr 2 lmr-usage camera -p 2 erase 65540 || exit 1
# A failure names its port and its cause, the code last.
lmr 1 lmr-no-port camera -p 9 status || exit 1
grep -q '^lmr: opening the camera: COM9.*: .*(LMR_ERR_OPEN_FAILED, -13)' "$work/lmr-no-port.err" \
  || { cat "$work/lmr-no-port.err"; say "lmr.exe: no cause for a port that does not open"; exit 1; }
stop_camsim
say "lmr.exe: list, get, get-all, status --json and a usage error through COM2"

# lmr.exe camera gallery through COM2: its address, the thumbnails, a
# download through the page's request, and "Close camera" ending it.
start_camsim gallery --samples 3 || exit 1
(cd "$work" && timeout 120 wine "$lmr_exe" camera -p COM2 gallery --into gallery) \
  >"$work/gallery.out" 2>"$work/gallery.err" &
gallery_pid=$!
python3 - "$work/gallery.out" "$work/gallery/pict0002.jpg" <<'PY' >>"$log" 2>&1
import json, os, sys, time, urllib.request
out, want = sys.argv[1], sys.argv[2]
end = time.time() + 60
while time.time() < end and not open(out).readline().endswith("\n"):
    time.sleep(0.2)
url = open(out).readline().strip()
base, token = url.split("/#token=")
def call(path, data=None):
    req = urllib.request.Request(base + path, data=data, headers={"X-Lumora-Token": token})
    with urllib.request.urlopen(req, timeout=30) as r:
        return r.read()
state = {}
while time.time() < end:
    state = json.loads(call("/api/state"))
    if state["connection"]["state"] == "open" and state["connection"]["toCome"] == 0 \
            and len(state["pictures"]) == 3:
        break
    time.sleep(0.2)
assert [p["thumbnail"] for p in state["pictures"]] == ["ready"] * 3, state
assert call("/api/thumbnail/1")[:2] == b"\xff\xd8"
call("/api/download", b"pictures=2")
while time.time() < end and not os.path.exists(want):
    time.sleep(0.2)
assert os.path.exists(want), "no download"
call("/api/close", b"")
print("gallery: 3 thumbnails, picture 2 downloaded, closed")
PY
py=$?
wait "$gallery_pid"
rc=$?
cat "$work/gallery.out" "$work/gallery.err" >>"$log"
stop_camsim
if [ $py -ne 0 ] || [ $rc -ne 0 ] || ! cmp -s "$work/gallery/pict0002.jpg" "$work/lmr2.jpg"; then
  tail -20 "$log"
  say "lmr.exe camera gallery through COM2 failed (page $py, exit $rc)"
  exit 1
fi
say "lmr.exe camera gallery: thumbnails, a download equal to get's, Close camera"
