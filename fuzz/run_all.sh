#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
#   fuzz/run_all.sh BUILD_DIR SECONDS
# A target fuzz/<area>/fuzz_<name> starts from the seeds in fuzz/<area>/seeds/
# (when present) and works in a scratch corpus, so the tree stays clean.
set -euo pipefail
build=$1
seconds=${2:-30}
src=$(cd "$(dirname "$0")" && pwd)
status=0
ran=0
while IFS= read -r target; do
  area=$(basename "$(dirname "$target")")
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds=()
  [ -d "$src/$area/seeds" ] && seeds=("$src/$area/seeds")
  echo "-- $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=0 "$corpus" "${seeds[@]}" >"$corpus.log" 2>&1; then
    echo "$name found a fault:"; tail -n 60 "$corpus.log"; status=1
  else
    grep -E '^#[0-9]+.*DONE' "$corpus.log" | tail -n 1 || true
  fi
  rm -rf "$corpus" "$corpus.log"
  ran=$((ran + 1))
done < <(find "$build/fuzz" -type f -perm -u+x -name 'fuzz_*' | sort)
# No target found is no fuzzing done, not a pass.
[ "$ran" -gt 0 ] || { echo "run_all: no fuzz target in $build/fuzz" >&2; exit 1; }
exit $status
