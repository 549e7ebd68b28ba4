#!/usr/bin/env bash
# Start-up time and memory of the program next to MiniBrowser: bench/shell/run.sh BUILD_DIR
# Prints the table and leaves it, with the raw numbers, in bench/results/shell.{txt,json}.
# QUEVRA_BENCH_RUNS sets the number of runs (10).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../lib/run_gui.sh" "$here/startup_memory.mjs" \
  "${1:?usage: bench/shell/run.sh BUILD_DIR}"
