#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the program needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config ninja-build ccache clang-format clang-tidy
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libsecret-1-dev
  libsodium-dev libsoup-3.0-dev nlohmann-json3-dev libgtest-dev libre2-dev libxxhash-dev
  # the start-up benchmark's first-paint helper (X11 and its damage extension)
  libx11-dev libxdamage-dev
  # release signatures in the update tests
  minisign
  # front-end bundling and unit tests (nodejs brings npm, which installs the test libraries)
  esbuild nodejs
  # the fuzz harnesses: clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # headless end-to-end runs: display, session bus, keyring, driver
  xvfb xauth dbus gnome-keyring webkit2gtk-driver
  python3 python3-gi gir1.2-glib-2.0 xdotool x11-utils openbox
  # the tray host, the notification service and the tray calls played on the session bus
  libglib2.0-bin
  # the Debian package: icons, and the checks of the entry, the metainfo and the package
  librsvg2-bin dpkg-dev desktop-file-utils appstream lintian dpkg-repack
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
