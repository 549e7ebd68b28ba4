#!/usr/bin/env bash
# The Local Projects page's key dialog held open, in the real program: the processor time the
# program takes with the dialog as built, next to the same dialog blurring the page through a
# backdrop filter, and to the page without the dialog: bench/key_dialog/run.sh BUILD_DIR
# Prints the table and leaves it, with the raw numbers, in bench/results/key_dialog.{txt,json}.
# QUEVRA_BENCH_ROUNDS (5) sets the number of windows of each kind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../lib/run_gui.sh" "$here/key_dialog.mjs" \
  "${1:?usage: bench/key_dialog/run.sh BUILD_DIR}"
