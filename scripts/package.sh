#!/usr/bin/env bash
# Installs what is needed, builds the program against the real service and makes the Debian
# package: build-package/quevra-desktop_VERSION_ARCH.deb. Install it with
#   sudo apt-get install ./build-package/quevra-desktop_*.deb
# (in a root shell the same without sudo).
# The origins and the application identifier come from the environment, as in start.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Debian's own compiler and linker flags, with every hardening feature, for what ships in the
# package. CMake reads no CPPFLAGS, so the preprocessor's part (source fortification) joins the
# compiler flags.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
bash scripts/build.sh build-package -DQUEVRA_TESTS=OFF -DQUEVRA_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DQUEVRA_SERVICE_ORIGIN="${QUEVRA_SERVICE_ORIGIN:-https://quevra.ai}" \
  -DQUEVRA_GATEWAY_ORIGIN="${QUEVRA_GATEWAY_ORIGIN:-https://api.quevra.ai}" \
  -DQUEVRA_APP_ID="${QUEVRA_APP_ID:-ai.quevra.desktop}"
rm -f build-package/quevra-desktop_*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/quevra-desktop_*.deb
