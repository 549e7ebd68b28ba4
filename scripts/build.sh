#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh DIR [cmake -D options...]
# QUEVRA_TARGETS, when set, names the targets to build (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
# The compiler cache, where it is installed. Paths below the checkout are hashed relative to it and
# the build folder is left out of the hash, so that builds in different folders of one checkout
# share the objects whose compile commands match: the package build takes most of the test
# build's (scripts/test.sh). The price is that an object's debug information may name the other
# folder as where it was compiled.
launcher=()
if command -v ccache >/dev/null; then
  with_cache="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=true;ccache"
  launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$with_cache" "-DCMAKE_CXX_COMPILER_LAUNCHER=$with_cache")
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
targets=()
for t in ${QUEVRA_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" "${targets[@]}"
