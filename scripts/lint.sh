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
# One clang-tidy per core, one file each, the files that took longest to compile (the build
# folder's log) first: files handed out in batches, or a long one started last, leave cores idle
# at the end.
compile_times() {
  # The log's lines: start and end (ms), mtime, output (DIR/CMakeFiles/TARGET.dir/FILE.o), hash.
  [ -f "$build/.ninja_log" ] || return 0
  awk -F '\t' '!/^#/ && $4 ~ /CMakeFiles\/.*\.o$/ {
    source = $4; sub(/CMakeFiles\/[^\/]*\.dir\//, "", source); sub(/\.o$/, "", source)
    took[source] = $2 - $1 } END { for (s in took) print took[s], s }' "$build/.ninja_log"
}
mapfile -t units < <({
  compile_times
  printf '0 %s\n' "${units[@]}"
} | sort -k1,1nr | awk '!seen[$2]++ { print $2 }' | grep -xF -f <(printf '%s\n' "${units[@]}"))
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet
