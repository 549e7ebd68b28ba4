#!/usr/bin/env bash
# Checks the formatting of the C++ sources and runs clang-tidy over the program's sources, using
# the compile commands of a configured build folder:
#   scripts/lint.sh [BUILD_DIR]     formatting and clang-tidy (default build folder: build)
#   scripts/lint.sh --format        formatting only
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'config/*.cpp' \
  'config/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp')
clang-format --dry-run --Werror "${sources[@]}"
[ "${1:-}" = "--format" ] && exit 0

build=${1:-build}
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep -E '^(src|tools|config)/.*\.cpp$')
clang-tidy -p "$build" --quiet "${units[@]}"
