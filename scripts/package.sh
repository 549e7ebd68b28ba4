#!/usr/bin/env bash
# Installs what is needed, builds the program against the real service and makes the Debian
# package: build-package/quevra-desktop_VERSION_ARCH.deb. Further CMake options may follow
# (scripts/package.sh [-D options...]). Install it with
#   sudo apt-get install ./build-package/quevra-desktop_*.deb
# (in a root shell the same without sudo).
# The origins and the application identifier come from the environment, as in start.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Debian's own compiler and linker flags, with every hardening feature, for what ships in the
# package (scripts/release-flags.sh).
source scripts/release-flags.sh
bash scripts/build.sh build-package -DQUEVRA_TESTS=OFF -DQUEVRA_BENCH=OFF "${release_flags[@]}" \
  -DQUEVRA_SERVICE_ORIGIN="${QUEVRA_SERVICE_ORIGIN:-https://quevra.ai}" \
  -DQUEVRA_GATEWAY_ORIGIN="${QUEVRA_GATEWAY_ORIGIN:-https://api.quevra.ai}" \
  -DQUEVRA_APP_ID="${QUEVRA_APP_ID:-ai.quevra.desktop}" "$@"
rm -f build-package/quevra-desktop_*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/quevra-desktop_*.deb
