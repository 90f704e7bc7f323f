#!/usr/bin/env bash
# The Windows zips as a user meets them: scripts/package windows makes
# lumora-VERSION-win32.zip and lumora-VERSION-win64.zip; each is unpacked and
# its files checked, and under Wine (32-bit, and 64-bit Wine for the 64-bit
# zip) the zip's lmr.exe --version names the release, a host that g++ builds
# against the zip's headers and lumora.lib runs a camera session against
# lmr-camsim through COM2 (tests/windows/camera_session.sh), and so does the
# zip's lmr.exe. The 64-bit DLL exports the LMR_ functions at their ordinals
# and no decorated alias.
#   tests/windows/zip_test.sh      (scripts/test-windows runs it)
# Exit codes: 0 passed, 1 failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pkg=${LMR_PACKAGE_DIR:-$root/build-package}
work=$pkg/zip-test
version=$(sed -nE 's/^project\(lumora VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
failed=0
ok() { echo "ok     $*"; }
bad() { echo "FAILED $*"; failed=1; }

mkdir -p "$pkg"
"$root/scripts/package" windows >"$pkg/windows.log" 2>&1 \
  || { tail -20 "$pkg/windows.log"; bad "scripts/package windows"; exit 1; }
grep -A2 'SHA-256' "$pkg/windows.log"

# The emulator the sessions talk to, built for this machine: the one that
# scripts/test-windows has just built for its own session, or a new one.
camsim=$root/build-windows/host/tools/camsim/lmr-camsim
if [ ! -x "$camsim" ]; then
  camsim_build=$work/camsim
  mkdir -p "$work"
  cmake -S "$root" -B "$camsim_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLMR_BUILD_TESTS=OFF \
    -DLMR_BUILD_BENCH=OFF >"$work/camsim.log" 2>&1 \
    && cmake --build "$camsim_build" --target lmr-camsim -j "$(nproc)" >>"$work/camsim.log" 2>&1 \
    || { tail -20 "$work/camsim.log"; bad "building lmr-camsim"; exit 1; }
  camsim=$camsim_build/tools/camsim/lmr-camsim
fi

for bits in 32 64; do
  name=lumora-$version-win$bits
  rm -rf "$work/win$bits"
  mkdir -p "$work/win$bits"
  unzip -q "$pkg/$name.zip" -d "$work/win$bits" || { bad "unzip $name.zip"; continue; }
  dir=$work/win$bits/$name
  missing=""
  for f in lumora.dll lumora.lib liblumora.dll.a lumora.def lmr.exe include/lumora/lumora.h \
    include/lumora/globalmem.h guide.md windows.md README.md CHANGELOG.md \
    licences/libjpeg-turbo-LICENSE.md licences/libjpeg-turbo-README.ijg \
    licences/mingw-w64-runtime.txt licences/gcc-runtime.txt licences/cpp-httplib-LICENSE.txt; do
    [ -s "$dir/$f" ] || missing+=" $f"
  done
  [ -z "$missing" ] && ok "$name.zip holds the DLL, import libraries, headers, lmr.exe, documents and licences" \
    || bad "$name.zip lacks$missing"

  if [ "$bits" = 64 ]; then
    triple=x86_64-w64-mingw32
    wine=/usr/lib/wine/wine64
    export WINEPREFIX=$root/build-windows64/wineprefix WINEARCH=win64
  else
    triple=i686-w64-mingw32
    wine=wine
    export WINEPREFIX=$root/build-windows/wineprefix WINEARCH=win32
  fi
  if [ ! -f "$WINEPREFIX/.lumora-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i >"$work/win$bits/wineboot.log" 2>&1 && touch "$WINEPREFIX/.lumora-ready" \
      || { tail -5 "$work/win$bits/wineboot.log"; bad "wineboot ($bits-bit)"; continue; }
  fi

  # The exports: the .def file's names, by name and ordinal; no alias in the 64-bit DLL.
  sed -nE 's/^[[:space:]]+([^ =]+)(=[^ ]+)? @([0-9]+)$/\3 \1/p' "$dir/lumora.def" | sort >"$work/win$bits/def"
  "$triple-objdump" -p "$dir/lumora.dll" | awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && /^[[:space:]]*$/ { on = 0 }
    on { gsub(/[][]/, " "); print $1 + base, $2 }' | sort >"$work/win$bits/exports"
  if diff -u "$work/win$bits/def" "$work/win$bits/exports" >"$work/win$bits/exports.diff"; then
    ok "$bits-bit lumora.dll exports the $(wc -l <"$work/win$bits/def") names of its lumora.def"
  else
    cat "$work/win$bits/exports.diff"
    bad "$bits-bit lumora.dll exports the names of its lumora.def"
  fi
  aliases=$(grep -c ' ?' "$work/win$bits/exports")
  want_aliases=21
  [ "$bits" = 64 ] && want_aliases=0
  [ "$aliases" = "$want_aliases" ] && ok "$bits-bit lumora.dll: $aliases decorated aliases" \
    || bad "$bits-bit lumora.dll: $aliases decorated aliases, not $want_aliases"

  got=$(cd "$dir" && timeout 120 "$wine" ./lmr.exe --version 2>&1 | tr -d '\r')
  [ "$got" = "lmr $version (library interface 1.20)" ] && ok "$bits-bit lmr.exe --version: $got" \
    || bad "$bits-bit lmr.exe --version: '$got'"

  # A host built against the zip alone: its headers and lumora.lib.
  cxx=$(command -v "$triple-g++-posix" || command -v "$triple-g++")
  if "$cxx" -std=c++17 -O1 -static -Wall -Wextra -Werror -DLMR_SESSION_PREFIXED_NAMES \
    -I"$dir/include" "$root/tests/windows/camera_session.cpp" "$dir/lumora.lib" \
    -o "$dir/camera_session.exe" 2>"$work/win$bits/host-build.log"; then
    ok "$bits-bit host built against the zip's lumora.lib"
  else
    cat "$work/win$bits/host-build.log"
    bad "$bits-bit host built against the zip's lumora.lib"
    continue
  fi
  if LMR_SESSION_EXE="$dir/camera_session.exe" LMR_LMR_EXE="$dir/lmr.exe" LMR_WINE="$wine" \
    LMR_CAMSIM="$camsim" "$root/tests/windows/camera_session.sh" "$work/win$bits" \
    >"$work/win$bits/session.out" 2>&1; then
    ok "$bits-bit camera sessions of the host and lmr.exe from the zip"
  else
    tail -20 "$work/win$bits/session.out"
    bad "$bits-bit camera sessions of the host and lmr.exe from the zip (log: $work/win$bits/session.out)"
  fi
  wineserver -k 2>/dev/null
done
exit $failed
