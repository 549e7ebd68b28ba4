#!/usr/bin/env bash
# Installs what is needed, builds the program against the real service and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build \
  -DQUEVRA_SERVICE_ORIGIN="${QUEVRA_SERVICE_ORIGIN:-https://quevra.ai}" \
  -DQUEVRA_GATEWAY_ORIGIN="${QUEVRA_GATEWAY_ORIGIN:-https://api.quevra.ai}" \
  -DQUEVRA_APP_ID="${QUEVRA_APP_ID:-ai.quevra.desktop}"
exec build/quevra_desktop "$@"
