#!/usr/bin/env bash
# Runs every benchmark folder's run.sh with one build folder and prints each one's table:
#   bench/run.sh [BUILD_DIR]      (default: build)
# Each folder's output is also kept in bench/results/<folder>.log; a folder that fails is
# reported and the others still run. The exit status is non-zero if any of them failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
[ -d "$build" ] || { echo "no build folder at $build" >&2; exit 2; }
mkdir -p "$here/results"

failed=()
for script in "$here"/*/run.sh; do
  [ -f "$script" ] || continue
  name=$(basename "$(dirname "$script")")
  echo "=== $name"
  bash "$script" "$build" 2>&1 | tee "$here/results/$name.log"
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "=== $name: failed (exit $status)"
    failed+=("$name")
  fi
  echo
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all benchmarks ran; tables and raw numbers are in bench/results/"
