#!/usr/bin/env bash
# Runs the workspace command benchmarks of one build folder: bench/local_ide/run.sh BUILD_DIR
# The build folder must hold a build made with -DQUEVRA_BENCH=ON (the driver and build/quevra-ide).
set -euo pipefail
build=${1:?usage: bench/local_ide/run.sh BUILD_DIR}
driver=$build/bench/local_ide/local_ide_bench
harness=$build/quevra-ide
for f in "$driver" "$harness"; do
  [ -x "$f" ] || { echo "missing $f: build with -DQUEVRA_BENCH=ON first" >&2; exit 1; }
done
command -v find >/dev/null && command -v cat >/dev/null && command -v true >/dev/null &&
  command -v grep >/dev/null
exec "$driver" --harness "$harness"
