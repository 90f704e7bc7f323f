#!/usr/bin/env bash
# Fails when a built library carries any of the test shims' hooks: a name of
# the test-only platform layer in its symbol tables (dynamic and static) or
# anywhere in its bytes (strings, debug information).
#   check_no_test_hooks.sh LIBRARY [NM [STRINGS]]
# The hook names are read from the shim headers themselves, so a hook added
# there is checked from then on.
set -uo pipefail
lib=$1
nm=${2:-nm}
strings=${3:-strings}
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$lib" ] || { echo "check_no_test_hooks: no file $lib" >&2; exit 2; }

names=$(sed -nE 's/^[A-Za-z][A-Za-z0-9_:<> ]* ([A-Z][A-Za-z0-9_]*)\(.*/\1/p' \
  "$here"/platform_shims/*.h | sort -u)
names+=$'\n'"FaultCall"$'\n'"__wrap_"$'\n'"__real_"$'\n'"platform_shims"
count=$(printf '%s\n' "$names" | grep -c .)
[ "$count" -ge 8 ] || { echo "check_no_test_hooks: found only $count hook names" >&2; exit 2; }

tables=$( { "$nm" -D "$lib" 2>/dev/null; "$nm" -a "$lib" 2>/dev/null; "$nm" -C -a "$lib" 2>/dev/null; } )
text=$("$strings" -a "$lib")
found=0
while read -r name; do
  [ -n "$name" ] || continue
  # Here-strings, not pipes: grep -q leaving a pipe early would fail the
  # pipeline under pipefail and hide a hook it found.
  if grep -qF -- "$name" <<<"$tables"; then
    echo "check_no_test_hooks: $lib has the symbol $name"
    found=1
  elif grep -qF -- "$name" <<<"$text"; then
    echo "check_no_test_hooks: $lib holds the text $name"
    found=1
  fi
done <<<"$names"
[ "$found" -eq 0 ] && echo "check_no_test_hooks: $(basename "$lib") holds none of $count test hook names"
exit "$found"
