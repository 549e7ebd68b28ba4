#!/usr/bin/env bash
# Start-up time and memory of the program next to MiniBrowser: bench/shell/run.sh BUILD_DIR
# Two drivers, each under a display of its own: startup_memory.mjs (started by WebDriver, with the
# service reachable and offline, and memory) and plain_start.mjs (started as a user starts it, to
# the first painted page, timed from outside by the build's bench/shell/first_paint).
# Prints the tables and leaves them, with the raw numbers, in bench/results/shell.{txt,json} and
# bench/results/shell_plain.{txt,json}. QUEVRA_BENCH_RUNS sets the number of runs (10).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: bench/shell/run.sh BUILD_DIR}
source "$here/../lib/origins.sh"
# The service's stand-in is a loopback server on the test build's service port.
require_origin "$build" QUEVRA_SERVICE_ORIGIN http://127.0.0.1:47811
[ -x "$build/bench/shell/first_paint" ] ||
  { echo "missing $build/bench/shell/first_paint: build with -DQUEVRA_BENCH=ON first" >&2; exit 1; }
bash "$here/../lib/run_gui.sh" "$here/startup_memory.mjs" "$build"
echo
exec bash "$here/../lib/run_gui.sh" "$here/plain_start.mjs" "$build"
