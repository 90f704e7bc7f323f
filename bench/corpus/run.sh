#!/usr/bin/env bash
# Turns every file that fetch.sh collected with the lmr of a build and with
# jpegtran, and prints the summary (see README.md).
#
# Usage: bench/corpus/run.sh LMR_BUILD_DIR DIR [OUT_DIR]
# OUT_DIR defaults to DIR/results; JOBS=N works on N files at once (default 4).
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 LMR_BUILD_DIR DIR [OUT_DIR]" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
lmr="$1/tools/lmr/lmr"
if [ ! -x "$lmr" ]; then
  echo "run: $lmr is not there: build first" >&2
  exit 2
fi
exec python3 "$here/run.py" "$lmr" "$2" ${3:+"$3"}
