#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
#   fuzz/run_all.sh BUILD_DIR SECONDS
#   fuzz/run_all.sh BUILD_DIR SECONDS --merge   also merges what the runs found
#                                               into the kept corpora
# A target fuzz/<area>/fuzz_<name> starts from its kept corpus
# fuzz/corpus/fuzz_<name>/ and the seeds in fuzz/<area>/seeds/, with the
# dictionary of JPEG markers (fuzz/jpeg.dict), and works in a scratch corpus,
# so the tree changes only with --merge (which keeps the corpus minimal:
# libFuzzer's -merge=1 keeps an input only for coverage no other gives).
set -euo pipefail
build=$1
seconds=${2:-30}
merge=${3:-}
src=$(cd "$(dirname "$0")" && pwd)
status=0
ran=0
while IFS= read -r target; do
  area=$(basename "$(dirname "$target")")
  name=$(basename "$target")
  corpus=$(mktemp -d)
  kept="$src/corpus/$name"
  seeds=()
  [ -d "$kept" ] && seeds+=("$kept")
  [ -d "$src/$area/seeds" ] && seeds+=("$src/$area/seeds")
  echo "-- $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -dict="$src/jpeg.dict" -print_final_stats=1 "$corpus" "${seeds[@]}" \
       >"$corpus.log" 2>&1; then
    echo "$name found a fault:"; tail -n 60 "$corpus.log"; status=1
  else
    grep -E '^#[0-9]+.*DONE' "$corpus.log" | tail -n 1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$corpus.log" || true
    if [ "$merge" = --merge ]; then
      mkdir -p "$kept"
      "$target" -merge=1 -dict="$src/jpeg.dict" "$kept" "$corpus" >"$corpus.merge" 2>&1 ||
        { echo "$name: merging failed"; tail -n 20 "$corpus.merge"; status=1; }
      echo "   corpus: $(find "$kept" -type f | wc -l) inputs"
      rm -f "$corpus.merge"
    fi
  fi
  rm -rf "$corpus" "$corpus.log"
  ran=$((ran + 1))
done < <(find "$build/fuzz" -type f -perm -u+x -name 'fuzz_*' | sort)
# No target found is no fuzzing done, not a pass.
[ "$ran" -gt 0 ] || { echo "run_all: no fuzz target in $build/fuzz" >&2; exit 1; }
exit $status
