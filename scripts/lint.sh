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
# Includes name the folder of the library they come from ("local_ide/commands.h"); only a test may
# include a helper of its own folder by its bare name.
unqualified=$(grep -nE '^#include "[^/"]+"' "${sources[@]}" | grep -v '^tests/' || true)
if [ -n "$unqualified" ]; then
  echo "includes that do not name their folder:" >&2
  echo "$unqualified" >&2
  exit 1
fi
[ "${1:-}" = "--format" ] && exit 0

build=${1:-build}
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep -E '^(src|tools|config)/.*\.cpp$')
# Sources are checked in units of a few files of one library each (scripts/tidy_units.py: their
# shared headers are then walked once per unit instead of once per file), one clang-tidy per
# core, the costliest units first. A unit that does not compile as one file is checked file by
# file, so every source is checked whatever the grouping.
tidy_unit() {
  local out status=0
  out=$(clang-tidy -p "$build/tidy" --quiet "$1" 2>&1) || status=$?
  if [ "$status" -ne 0 ] && [ -f "$1.members" ] && grep -q 'clang-diagnostic-error' <<<"$out"; then
    xargs -n 1 clang-tidy -p "$build" --quiet <"$1.members"
    return
  fi
  [ -z "$out" ] || printf '%s\n' "$out"
  return "$status"
}
export -f tidy_unit
export build
python3 scripts/tidy_units.py "$build" "${units[@]}" | xargs -P "$(nproc)" -n 1 bash -c 'tidy_unit "$1"' _
