#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a C host against it twice:
# through pkg-config and through find_package(lumora).
set -euo pipefail
build=$1
src=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(ls -d "$work"/prefix/lib* | head -n 1)

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc "$src/host.c" -o "$work/host-pc" $(pkg-config --cflags --libs lumora)
got=$(LD_LIBRARY_PATH="$libdir" "$work/host-pc")
[ "$got" = "1.20" ] || { echo "pkg-config host printed '$got'"; exit 1; }

# The guide's example, built and run as it says: the run path from the
# pkg-config file finds the library, and cause.h is installed.
example=$src/../../docs/examples/file_info.c
cc -Wall -Wextra -Werror "$example" -o "$work/file_info" $(pkg-config --cflags --libs lumora)
picture=$src/../data/testorig.jpg
out=$(env -u LD_LIBRARY_PATH "$work/file_info" "$picture" 2>"$work/file_info.err") && {
  echo "file_info accepted a picture without a camera's block"; exit 1; }
[ "$out" = "lumora interface 1.20" ] || { echo "file_info printed '$out'"; exit 1; }
grep -q "^$picture: .* (-106)\$" "$work/file_info.err" || {
  echo "file_info said: $(cat "$work/file_info.err")"; exit 1; }

cmake -S "$src/cmake_host" -B "$work/cmake-host" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
got=$(LD_LIBRARY_PATH="$libdir" "$work/cmake-host/host")
[ "$got" = "1.20" ] || { echo "find_package host printed '$got'"; exit 1; }
echo "installed host: $got"
