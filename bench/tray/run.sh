#!/usr/bin/env bash
# The start-up probe's cost and the memory of a window hidden in the tray: bench/tray/run.sh BUILD_DIR
# Prints the table and leaves it, with the raw numbers, in bench/results/tray.{txt,json}.
# QUEVRA_BENCH_RUNS sets the number of runs (10).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/origins.sh"
require_origin "${1:?usage: bench/tray/run.sh BUILD_DIR}" QUEVRA_SERVICE_ORIGIN http://127.0.0.1:47811
exec bash "$here/../lib/run_gui.sh" "$here/probe_tray.mjs" "${1:?usage: bench/tray/run.sh BUILD_DIR}" \
  xdotool gdbus
