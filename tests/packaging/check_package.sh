#!/usr/bin/env bash
# Checks a built package as Debian's tools see it: it carries the program, the desktop entry, the
# metainfo and the icon in every size; the entry and the metainfo validate; every screenshot the
# metainfo names is one the test run takes; lintian finds no error (its warnings are printed).
# Usage: tests/packaging/check_package.sh PACKAGE.deb
set -euo pipefail
cd "$(dirname "$0")/../.."
deb=$1
app_id=${QUEVRA_APP_ID:-ai.quevra.desktop}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

entry=usr/share/applications/$app_id.desktop
metainfo=usr/share/metainfo/$app_id.metainfo.xml
expected=(usr/bin/quevra_desktop "$entry" "$metainfo" "usr/share/icons/hicolor/scalable/apps/$app_id.svg")
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || { echo "the package lacks /$f" >&2; exit 1; }
done

desktop-file-validate "$root/$entry"
appstreamcli validate --no-net "$root/$metainfo"

# The screenshots are published from the test run's artifacts under the same names (see README).
shots=$(sed -n 's|.*<image>.*/desktop/screenshots/\([^<]*\)</image>.*|\1|p' "$root/$metainfo")
[ -n "$shots" ] || { echo "the metainfo shows no screenshot" >&2; exit 1; }
for name in $shots; do
  [ -f "test-artifacts/$name" ] || {
    echo "the metainfo shows $name, which the end-to-end tests did not write to test-artifacts/" >&2
    exit 1
  }
done

lintian --fail-on error "$deb"
