#!/usr/bin/env bash
# The Local Projects page's tree drawing and line diff, in the real program, next to their
# baselines: bench/local_page/run.sh BUILD_DIR
# Prints the table and leaves it, with the raw numbers, in bench/results/local_page.{txt,json}.
# QUEVRA_BENCH_ROUNDS (7) and QUEVRA_BENCH_DRAWS (3) set the repetitions of the diffs and drawings.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../lib/run_gui.sh" "$here/local_page.mjs" \
  "${1:?usage: bench/local_page/run.sh BUILD_DIR}" esbuild diff gnome-keyring-daemon
