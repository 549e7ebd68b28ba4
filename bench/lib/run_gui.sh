#!/usr/bin/env bash
# Runs one benchmark driver under a private X display and session bus, in a network namespace of
# its own when the machine allows one:
#   bench/lib/run_gui.sh DRIVER.mjs BUILD_DIR [TOOL...]
# TOOL names commands the driver needs besides node, Xvfb, the session bus and WebKitWebDriver.
set -euo pipefail
driver=$1
build=$(realpath "$2")
shift 2
results=$(cd "$(dirname "$0")/.." && pwd)/results
for tool in node xvfb-run dbus-run-session WebKitWebDriver "$@"; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
export NO_AT_BRIDGE=1
# The private X display has only Mesa's software GL, whose threads the engine's GPU painting
# crashes now and then (a general protection fault in swrast_dri.so, and the page is gone): the
# engine paints on the CPU here, as it does on a machine without a usable GPU.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1

# Only loopback is up in the namespace: nobody else's server on the service origin's port (or any
# other) can answer the program, and nothing can leave the machine.
isolate=(unshare -n -- sh -c 'ip link set lo up && exec "$@"' isolated)
if ! "${isolate[@]}" true 2>/dev/null; then
  echo "note: no private network namespace here; running on the shared loopback" >&2
  isolate=()
fi

# The session bus and the accessibility registry it starts report on the console: noise here.
"${isolate[@]}" timeout 1200 xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  node "$driver" --build "$build" --results "$results" \
  2> >(grep -v -e "Failed to set fd limit" -e "^dbus-daemon\[" >&2) |
  grep -v --line-buffered "SpiRegistry daemon is running"
