#!/usr/bin/env bash
# The Local Projects page's agent streaming a long reply, in the real program, next to the page's
# own stream parser alone on the same bytes: bench/agent_stream/run.sh BUILD_DIR
# Prints the table and leaves it, with the raw numbers, in bench/results/agent_stream.{txt,json}.
# QUEVRA_BENCH_ROUNDS (5) sets the number of turns of each size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/origins.sh"
require_origin "${1:?usage: bench/agent_stream/run.sh BUILD_DIR}" QUEVRA_GATEWAY_ORIGIN http://127.0.0.1:47812
exec bash "$here/../lib/run_gui.sh" "$here/agent_stream.mjs" \
  "${1:?usage: bench/agent_stream/run.sh BUILD_DIR}" esbuild gnome-keyring-daemon
