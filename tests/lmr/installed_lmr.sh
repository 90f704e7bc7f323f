#!/bin/sh
# Installs the build into a fresh prefix and runs lmr from there, with no
# help from the build folder: it finds its library through its runtime path,
# and the man page and shell completions are in place.
#   installed_lmr.sh BUILD_DIR WORK_DIR [CFLAGS]
# CFLAGS: the build's C flags (a sanitized library needs a sanitized host).
set -eu
build=$1
prefix=$2/prefix
rm -rf "$2"
mkdir -p "$2"
trap 'rm -rf "$2"' EXIT
cmake --install "$build" --prefix "$prefix" >"$2/install.log" 2>&1 || { cat "$2/install.log"; exit 1; }
# Moved after installing: the runtime path must be relative to the binary.
mv "$prefix" "$2/moved"
prefix=$2/moved
fail() { echo "FAILED: $*"; exit 1; }
out=$(env -u LD_LIBRARY_PATH "$prefix/bin/lmr" version) || fail "the installed lmr does not run"
echo "$out" | grep -Eq '^1\.[0-9]{2}$' || fail "lmr version printed '$out'"
out=$("$prefix/bin/lmr" --version) || fail "lmr --version"
echo "$out" | grep -q '^lmr ' || fail "lmr --version printed '$out'"
if readelf -d "$prefix/bin/lmr" | grep -E 'R(UN)?PATH' | grep -vq 'ORIGIN'; then
  fail "the runtime path is not relative to the binary"
fi
man=$(find "$prefix" -path '*/man1/lmr.1' | head -1)
[ -n "$man" ] || fail "no man page"
if command -v man >/dev/null && ! MANWIDTH=80 man -l "$man" 2>&1 | grep -q 'detect'; then
  fail "the man page does not render"
fi
[ -f "$prefix/share/bash-completion/completions/lmr" ] || fail "no bash completion"
[ -f "$prefix/share/zsh/site-functions/_lmr" ] || fail "no zsh completion"
# The completion asks the lmr being completed (on the PATH) for its commands.
words=$(PATH="$prefix/bin:$PATH" bash -c ". '$prefix/share/bash-completion/completions/lmr'
  COMP_WORDS=(lmr camera sy); COMP_CWORD=2; _lmr; echo \"\${COMPREPLY[*]}\"")
echo "$words" | grep -qw sync || fail "bash completion offers '$words' for 'lmr camera sy'"
# The trace that lmr camera --debug writes is there for any host: its header
# is installed and the library exports the call.
libdir=$(dirname "$(find "$prefix" -name 'liblumora.so' | head -1)")
printf '#include <lumora/trace.h>\nint main(void) { lmr_set_trace(0, 0); return 0; }\n' >"$2/trace_host.c"
# shellcheck disable=SC2086
cc ${3:-} -Wall -Werror -I"$prefix/include" "$2/trace_host.c" -L"$libdir" -llumora -o "$2/trace_host" ||
  fail "a host cannot build against the installed lumora/trace.h"
LD_LIBRARY_PATH="$libdir" "$2/trace_host" || fail "the host with the trace call does not run"
echo "installed lmr runs from its prefix"
