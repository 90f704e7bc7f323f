#!/usr/bin/env bash
# The Debian packages as a user meets them: built from the tree by
# scripts/package deb (dpkg-buildpackage, lintian clean), installed with
# dpkg -i, used (lmr --version, a camera session between the installed lmr
# and lmr-camsim, pkg-config, a C host built and run against the installed
# library, the CMake package, the manual pages, the Python module), then
# removed and purged,
# which leaves the machine's packages as they were. Needs root (or sudo) for
# dpkg; refuses to run where lumora packages are installed already.
#   tests/install/deb_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
src=$root/tests/install
out=${LMR_PACKAGE_DIR:-$root/build-package}
packages=(liblumora1 liblumora-dev lumora-tools python3-lumora)
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

say() { echo "deb test: $*"; }
failed=0
check() { # what, command...
  local what=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    echo "ok     $what"
  else
    echo "FAILED $what"
    sed 's/^/  /' "$work/check.out" | head -20
    failed=1
  fi
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
present() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -qv 'not-installed'; }

for p in "${packages[@]}"; do
  if present "$p"; then
    say "$p is on this machine already: the test would replace it (dpkg --purge $p first)"
    exit 1
  fi
done
version=$(sed -nE 's/^project\(lumora VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
work=$(mktemp -d)
camsim_pid=
cleanup() {
  [ -n "$camsim_pid" ] && kill "$camsim_pid" 2>/dev/null && wait "$camsim_pid" 2>/dev/null
  # Whatever the test installed goes again, also when it stopped half-way.
  for p in python3-lumora lumora-tools liblumora-dev liblumora1; do
    present "$p" && "${as_root[@]}" dpkg --purge "$p" >/dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT

t=$SECONDS
LMR_PACKAGE_DIR=$out "$root/scripts/package" deb || { say "scripts/package deb failed"; exit 1; }
say "built and checked by lintian in $((SECONDS - t)) s"
debs=()
for p in "${packages[@]}"; do
  for arch in "$(dpkg --print-architecture)" all; do
    [ -f "$out/deb/${p}_${version}_$arch.deb" ] && debs+=("$out/deb/${p}_${version}_$arch.deb")
  done
done
check "a package file for each of ${packages[*]}" test ${#debs[@]} = ${#packages[@]}

check "dpkg -i ${packages[*]}" "${as_root[@]}" dpkg -i "${debs[@]}"
for p in "${packages[@]}"; do
  check "$p $version installed" test "$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null)" = "$version"
done

check "lmr --version names the release and the interface" \
  test "$(/usr/bin/lmr --version)" = "lmr $version (library interface 1.20)"
check "lmr-camsim --version" test "$(/usr/bin/lmr-camsim --version)" = "lmr-camsim $version"
check "lmr finds the library in the system's folder, without a run path" \
  sh -c "ldd /usr/bin/lmr | grep -qE 'liblumora.so.1 => (/usr)?/lib/[^ ]*/liblumora.so.1' \
         && ! readelf -d /usr/bin/lmr | grep -qE 'RPATH|RUNPATH'"
check "the manual pages are installed" man -w lmr lmr-camsim
# The Debian changelog's entry holds the items of the release's section of
# CHANGELOG.md, every word of them; CHANGELOG.md itself is there too.
items() { tr -s ' *' '\n\n' | grep -v '^$'; }
awk -v v="$version" 'index($0, "## [" v "]") == 1 { on = 1; next } on && /^## / { exit }
  on && /^- / { item = 1; print substr($0, 3); next } on && item && /^  [^ ]/ { print; next }
  on { item = 0 }' "$root/CHANGELOG.md" | items >"$work/changelog.items"
zcat /usr/share/doc/lumora-tools/changelog.Debian.gz | sed -n '3,/^ -- /p' | sed '$d' | items \
  >"$work/debian.items"
check "the Debian changelog carries the release's items of CHANGELOG.md" \
  sh -c "test -s '$work/changelog.items' && diff '$work/changelog.items' '$work/debian.items'"
zcat /usr/share/doc/lumora-tools/changelog.gz >"$work/changelog.md" 2>/dev/null
check "CHANGELOG.md is installed as the upstream changelog" cmp "$root/CHANGELOG.md" "$work/changelog.md"
check "bash completion for lmr" test -f /usr/share/bash-completion/completions/lmr

# A camera session: the installed emulator on a pseudo-terminal behind COM2,
# the installed lmr listing its pictures and downloading one.
/usr/bin/lmr-camsim --samples 2 --link "$work/camera" >"$work/camsim.out" 2>"$work/camsim.err" &
camsim_pid=$!
for _ in $(seq 50); do [ -L "$work/camera" ] && break; sleep 0.1; done
check "lmr camera list and get against lmr-camsim" \
  sh -c "cd '$work' && LMR_COM2='$work/camera' /usr/bin/lmr camera -p 2 list get 2 -o two.jpg \
         && test \"\$(head -c 2 two.jpg | od -An -tx1 | tr -d ' ')\" = ffd8"
kill "$camsim_pid" 2>/dev/null
wait "$camsim_pid" 2>/dev/null
camsim_pid=

check "pkg-config --libs lumora" test "$(echo $(pkg-config --libs lumora))" = "-llumora"
check "pkg-config --modversion lumora" test "$(pkg-config --modversion lumora)" = "$version"
check "a C host built with pkg-config runs against the installed library" \
  sh -c "cc '$src/host.c' -o '$work/host' \$(pkg-config --cflags --libs lumora) && test \"\$('$work/host')\" = 1.20"
check "a C host built with find_package(lumora)" \
  sh -c "cmake -S '$src/cmake_host' -B '$work/cmake-host' -G Ninja >/dev/null \
         && cmake --build '$work/cmake-host' >/dev/null && test \"\$('$work/cmake-host/host')\" = 1.20"

# Python: the module of python3-lumora over the installed library, from
# another folder than the tree's.
check "Debian's python3 -c 'import lumora' finds the installed library" \
  sh -c "cd '$work' && test \"\$(/usr/bin/python3 -c 'import lumora; print(lumora.__version__, lumora.version(), lumora.__file__)')\" \
         = '$version 1.20 /usr/lib/python3/dist-packages/lumora/__init__.py'"

check "dpkg -r ${packages[*]}" "${as_root[@]}" dpkg -r python3-lumora lumora-tools liblumora-dev liblumora1
check "nothing of the packages is left" \
  sh -c "! test -e /usr/bin/lmr && ! test -e /usr/include/lumora && ! ls /usr/lib/*/liblumora.so* 2>/dev/null | grep -q . \
         && ! test -e /usr/lib/python3/dist-packages/lumora"
check "dpkg --purge leaves no trace in dpkg's records" \
  sh -c "'${as_root[*]:-env}' dpkg --purge ${packages[*]} >/dev/null \
         && ! dpkg-query -W -f='\${Status}\n' ${packages[*]} 2>/dev/null | grep -qv not-installed"
exit $failed
