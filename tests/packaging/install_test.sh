#!/usr/bin/env bash
# Installs a built package on this machine with apt-get, starts the installed program under a
# private display, session bus, home and network, checks that its window shows and belongs to the
# desktop entry, then removes the package and checks that every file it put down is gone while
# the user's home is untouched. A copy of the package as it was installed before the test (if it
# was) is made first and put back at the end, whatever happens in between.
# Usage: tests/packaging/install_test.sh PACKAGE.deb   (as root, or with sudo at hand)
set -euo pipefail
cd "$(dirname "$0")/../.."
deb=$(realpath "$1")
package=quevra-desktop

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt() { "${as_root[@]}" apt-get -qq -o DPkg::Lock::Timeout=300 "$@"; }
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ]; }

work=$(mktemp -d)
chmod 755 "$work"
saved=
cleanup() {
  local status=$?
  installed && apt remove -y "$package" >/dev/null
  if [ -n "$saved" ]; then
    apt install -y --no-install-recommends "$saved" >/dev/null || {
      echo "could not put back the earlier installation; its package is kept in $saved" >&2
      exit 1
    }
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

if installed; then
  (cd "$work" && "${as_root[@]}" dpkg-repack "$package" >/dev/null)
  saved=$(ls "$work"/"$package"_*.deb)
  apt remove -y "$package" >/dev/null
fi

echo "-- install"
# Recommends are left out: they would need the network and are not the program's to test.
apt install -y --no-install-recommends "$deb" >/dev/null
installed
mapfile -t put_down < <(dpkg-query -L "$package")

echo "-- start the installed program"
home=$work/home
mkdir -p "$home"
netns=(unshare -n)
[ "$(id -u)" -eq 0 ] || netns=(unshare -r -n)
"${netns[@]}" sh -c 'ip link set lo up && NO_AT_BRIDGE=1 timeout 300 xvfb-run -a \
  -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" "$1"' \
  tests/packaging/run_installed.sh "$home"
home_before=$(cd "$home" && find . -printf '%p %s %T@\n' | sort)

echo "-- remove"
apt remove -y "$package" >/dev/null
status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed)
[ "$status" = not-installed ] || { echo "after removal the package is $status" >&2; exit 1; }
left=()
for path in "${put_down[@]}"; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder may stay only while another package holds it.
    dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path")
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done
[ ${#left[@]} -eq 0 ] || { printf 'left behind after removal: %s\n' "${left[@]}" >&2; exit 1; }
[ "$(cd "$home" && find . -printf '%p %s %T@\n' | sort)" = "$home_before" ] || {
  echo "removing the package changed the user's home" >&2
  exit 1
}
echo "-- the package installs, starts, and removes cleanly"
