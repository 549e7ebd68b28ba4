#!/usr/bin/env bash
# Times the verification of a 100 MB update package against `minisign -V` on the same file:
#   bench/update/run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/update/run.sh BUILD_DIR}
driver=$build/bench/update/update_bench
[ -x "$driver" ] || { echo "missing $driver: build with -DQUEVRA_BENCH=ON first" >&2; exit 1; }
command -v minisign >/dev/null || { echo "minisign is needed for the baseline" >&2; exit 1; }
exec "$driver"
