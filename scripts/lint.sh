#!/usr/bin/env bash
# Checks formatting and runs clang-tidy over the program's sources, using the compile commands of
# a configured build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'config/*.cpp' 'config/*.h')
clang-format --dry-run --Werror "${sources[@]}"
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$')
clang-tidy -p "$build" --quiet "${units[@]}"
