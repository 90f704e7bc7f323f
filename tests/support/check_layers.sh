#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a component that its own
# component does not depend on (directly or through its dependencies): a lower
# layer never includes a higher one.
#   check_layers.sh SRC_FOLDER LAYERS_TXT
# LAYERS_TXT has one line per component, "name: dep dep ...", as the build
# writes it from each component's DEPS.
set -uo pipefail
src=$1
table=$2
[ -d "$src" ] && [ -f "$table" ] || { echo "check_layers: usage: check_layers.sh SRC LAYERS_TXT" >&2; exit 2; }

declare -A deps
while IFS=: read -r name list; do
  [ -n "$name" ] && deps[$name]=$list
done <"$table"
[ "${#deps[@]}" -ge 2 ] || { echo "check_layers: no components in $table" >&2; exit 2; }

# Every component a component may reach: itself and its dependencies, closed.
reach() {
  local todo=("$1") seen=" " c d
  while [ "${#todo[@]}" -gt 0 ]; do
    c=${todo[0]}
    todo=("${todo[@]:1}")
    case "$seen" in *" $c "*) continue ;; esac
    seen+="$c "
    for d in ${deps[$c]}; do todo+=("$d"); done
  done
  echo "$seen"
}

bad=0
checked=0
for comp in "${!deps[@]}"; do
  allowed=$(reach "$comp")
  while IFS= read -r line; do
    file=${line%%:*}
    inc=$(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^/"]+)\/.*/\1/p' <<<"${line#*:}")
    [ -n "$inc" ] && [ -n "${deps[$inc]+x}" ] || continue
    checked=$((checked + 1))
    case "$allowed" in
      *" $inc "*) ;;
      *) echo "check_layers: $file ($comp) includes a header of $inc"; bad=1 ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$src/$comp" | sed -E 's/^([^:]+):[0-9]+:/\1:/')
done
[ "$checked" -gt 0 ] || { echo "check_layers: no include checked" >&2; exit 2; }
echo "check_layers: $checked includes checked"
exit $bad
