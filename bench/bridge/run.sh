#!/usr/bin/env bash
# Bridge call latency and the 2 MiB hand-over, in the real program: bench/bridge/run.sh BUILD_DIR
# Runs under a private X display and session bus; prints the table and leaves it, with the raw
# numbers, in bench/results/bridge.{txt,json}. QUEVRA_BENCH_ROUNDS (5) and QUEVRA_BENCH_TRANSFERS
# (15) set the repetitions. The project folder is opened through the folder chooser (xdotool).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:?usage: bench/bridge/run.sh BUILD_DIR}")
for tool in node xvfb-run dbus-run-session WebKitWebDriver xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
export NO_AT_BRIDGE=1

# A network namespace of its own, with only loopback up: nobody else's server on the service
# origin's port (or any other) can answer the program, and nothing can leave the machine.
isolate=(unshare -n -- sh -c 'ip link set lo up && exec "$@"' isolated)
if ! "${isolate[@]}" true 2>/dev/null; then
  echo "note: no private network namespace here; running on the shared loopback" >&2
  isolate=()
fi

# The session bus and the accessibility registry it starts report on the console: noise here.
"${isolate[@]}" timeout 1200 xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  node "$here/bridge.mjs" --build "$build" --results "$here/../results" \
  2> >(grep -v -e "Failed to set fd limit" -e "^dbus-daemon\[" >&2) |
  grep -v --line-buffered "SpiRegistry daemon is running"
