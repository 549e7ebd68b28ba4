#!/usr/bin/env bash
# Runs inside the install test's private display, bus and network: starts /usr/bin/quevra_desktop
# with the given home and checks its window. Usage: run_installed.sh HOME
set -euo pipefail
home=$1
app_id=${QUEVRA_APP_ID:-ai.quevra.desktop}
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export XDG_CACHE_HOME=$home/.cache

entry=/usr/share/applications/$app_id.desktop
[ -f "$entry" ] || { echo "no desktop entry at $entry" >&2; exit 1; }

# The program and the engine's helper processes it starts, found by a mark in their environment
# that this script's own processes do not carry.
mark="QUEVRA_INSTALLED_RUN=$home"
processes() {
  grep -lszxF "$mark" /proc/[0-9]*/environ | cut -d/ -f3 || true
}
env "$mark" /usr/bin/quevra_desktop &
pid=$!
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # The helpers end on their own once the program is gone; until then they may still write to
  # the home that the caller compares before and after removing the package.
  for _ in $(seq 100); do
    [ -z "$(processes)" ] && return
    sleep 0.1
  done
  echo "still running after the program ended: $(processes | tr '\n' ' ')" >&2
  exit 1
}
trap stop EXIT

window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" --name '^QUEVRA$' | head -n 1) || {
  echo "the installed program showed no window" >&2
  exit 1
}
xwininfo -id "$window" | grep -q 'Map State: IsViewable'

# Docks group the window with the entry through the window class.
class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$class" = "$wanted" ] || {
  echo "the window's class is \"$class\", the desktop entry's StartupWMClass is \"$wanted\"" >&2
  exit 1
}

# Installed, the window takes its icon from the theme by name, in the theme's sizes.
[ "$(xprop -id "$window" _NET_WM_ICON | grep -c 'Icon (')" -gt 1 ] || {
  echo "the window's icon is the compiled-in image, not the theme's $app_id" >&2; exit 1; }

# Resizing the window makes the program remember its geometry in the user's configuration folder,
# which removing the package must leave alone.
xdotool windowsize "$window" 1000 700
state=$XDG_CONFIG_HOME/$app_id/.window-state.json
for _ in $(seq 100); do
  [ -s "$state" ] && break
  sleep 0.1
done
[ -s "$state" ] || { echo "the program did not remember its geometry in $state" >&2; exit 1; }
