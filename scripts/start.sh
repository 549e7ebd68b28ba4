#!/usr/bin/env bash
# Installs what is needed, builds the program against the real service and starts it. Only the
# program is built: the tests and benchmarks of the same build folder wait for scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# A test run in the same build folder leaves its own release key and stand-in installer in the
# cache; -U puts the release ones back.
QUEVRA_TARGETS=quevra_desktop bash scripts/build.sh build \
  -UQUEVRA_UPDATE_PUBKEY -UQUEVRA_UPDATE_INSTALLER \
  -DQUEVRA_SERVICE_ORIGIN="${QUEVRA_SERVICE_ORIGIN:-https://quevra.ai}" \
  -DQUEVRA_GATEWAY_ORIGIN="${QUEVRA_GATEWAY_ORIGIN:-https://api.quevra.ai}" \
  -DQUEVRA_APP_ID="${QUEVRA_APP_ID:-ai.quevra.desktop}"
exec build/quevra_desktop "$@"
