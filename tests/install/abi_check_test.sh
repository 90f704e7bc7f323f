#!/usr/bin/env bash
# scripts/check-abi against the built library: it passes on the kept list, and
# fails on a list that names a symbol the library lacks (a removal), on one
# that has a symbol under another version (a change), on a list for another
# SONAME, and on a library that exports a symbol the list does not name.
# `--add` then records that symbol in its place and the check passes again.
set -uo pipefail
lib=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
check=$root/scripts/check-abi
kept=$root/debian/liblumora1.symbols
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
expect() { # want (pass|fail), message pattern, what, list
  local want=$1 pattern=$2 what=$3 rc
  LMR_ABI_LIST=$4 "$check" "$lib" >"$work/out" 2>&1
  rc=$?
  if { [ "$want" = pass ] && [ $rc -ne 0 ]; } || { [ "$want" = fail ] && [ $rc -eq 0 ]; } \
    || ! grep -q -- "$pattern" "$work/out"; then
    echo "FAILED $what (exit $rc):"
    sed 's/^/  /' "$work/out"
    failed=1
  else
    echo "ok     $what: $(tail -1 "$work/out")"
  fi
}

expect pass "exports exactly" "the kept list" "$kept"

cp "$kept" "$work/removed"
echo " LMR_Gone@LUMORA_1 1.20.0" >>"$work/removed"
expect fail "LMR_Gone@LUMORA_1" "a symbol removed" "$work/removed"

sed 's/^ LMR_OpenCamera@LUMORA_1 / LMR_OpenCamera@LUMORA_0 /' "$kept" >"$work/changed"
expect fail "LMR_OpenCamera@LUMORA_0" "a symbol under another version" "$work/changed"

sed '1s/^liblumora\.so\.1 /liblumora.so.0 /' "$kept" >"$work/soname"
expect fail "new SONAME" "a list for another SONAME" "$work/soname"

grep -v '^ lmr_write_file@' "$kept" >"$work/added"
expect fail "lmr_write_file@LUMORA_1" "a symbol the list does not name" "$work/added"
LMR_ABI_LIST=$work/added "$check" "$lib" --add >/dev/null 2>&1
expect pass "exports exactly" "the list after --add" "$work/added"
# With the symbol back in its place, the header fields still first.
if cmp -s "$work/added" "$kept"; then
  echo "ok     --add writes the symbol where the kept list has it"
else
  echo "FAILED --add writes the symbol where the kept list has it:"
  diff "$kept" "$work/added" | head
  failed=1
fi
exit $failed
