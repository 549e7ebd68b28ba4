#!/usr/bin/env bash
# Runs a command against a fresh, unlocked gnome-keyring. Call it inside dbus-run-session so the
# keyring lives on a private session bus and ends with it.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# Unlocking before the first libsecret call keeps the daemon from asking for a password.
eval "$(echo -n test | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
