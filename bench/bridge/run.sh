#!/usr/bin/env bash
# Bridge call latency and the 2 MiB hand-over, in the real program: bench/bridge/run.sh BUILD_DIR
# Prints the table and leaves it, with the raw numbers, in bench/results/bridge.{txt,json}.
# QUEVRA_BENCH_ROUNDS (5) and QUEVRA_BENCH_TRANSFERS (15) set the repetitions.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../lib/run_gui.sh" "$here/bridge.mjs" \
  "${1:?usage: bench/bridge/run.sh BUILD_DIR}"
