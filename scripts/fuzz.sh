#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs each one: first over its seed corpus in tests/fuzz/corpus/NAME, then for
# SECONDS seconds of fuzzing (default 60; 0 replays the corpus only).
#   bash scripts/fuzz.sh [SECONDS]
# FUZZ_TARGETS="name ..." runs only those harnesses. FUZZ_BUILD=DIR builds and runs them in a
# build folder already configured with clang and -DQUEVRA_FUZZ=ON instead (the test run's
# sanitizer build, which also holds the unit tests). What fuzzing finds goes to
# build-fuzz/corpus/NAME (new inputs) and build-fuzz/crashes/ (inputs that broke a harness), in
# that folder; a crash fails the script. The last line of each run gives its executions and
# their rate.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
harnesses=(resolve_fuzz args_json_fuzz manifest_fuzz minisign_fuzz settings_fuzz gitignore_fuzz
  version_fuzz)
[ -n "${FUZZ_TARGETS:-}" ] && read -r -a harnesses <<<"$FUZZ_TARGETS"

build=${FUZZ_BUILD:-build-fuzz}
if [ -n "${FUZZ_BUILD:-}" ]; then
  targets=()
  for name in "${harnesses[@]}"; do targets+=(--target "$name"); done
  cmake --build "$build" "${targets[@]}"
else
  QUEVRA_TARGETS="${harnesses[*]}" bash scripts/build.sh build-fuzz -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DQUEVRA_FUZZ=ON -DQUEVRA_TESTS=OFF -DQUEVRA_BENCH=OFF
fi

mkdir -p "$build/crashes"
# One harness: its seeds, then SECONDS of fuzzing. What it reports goes to $build/NAME.report; the
# status says whether it found a fault.
fuzz_one() {
  local name=$1 seeds=tests/fuzz/corpus/$1 work=$build/corpus/$1 log=$build/$1.log
  local report=$build/$1.report
  mkdir -p "$work"
  local dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=("-dict=tests/fuzz/$name.dict")
  local common=("${dict[@]}" -timeout=10 -rss_limit_mb=2048 "-artifact_prefix=$build/crashes/$name-")
  echo "== $name" >"$report"
  # The seeds, each one once.
  if ! "$build/tests/fuzz/$name" "${common[@]}" -runs=0 "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log" >>"$report"
    return 1
  fi
  [ "$seconds" -gt 0 ] || return 0
  # New inputs go to the work folder; the seeds stay as they are in the repository.
  if ! nice "$build/tests/fuzz/$name" "${common[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 "$work" "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log" >>"$report"
    return 1
  fi
  local runs took
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  echo "$name: $runs executions in ${took:-$seconds} s ($((runs / ${took:-$seconds})) per second)" >>"$report"
}

# One harness per core at a time: each still fuzzes for SECONDS on a core of its own.
failed=()
running=()
for name in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  fuzz_one "$name" &
  running+=("$!:$name")
done
for job in "${running[@]}"; do
  wait "${job%%:*}" || failed+=("${job#*:}")
  cat "$build/${job#*:}.report"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "harnesses that found a fault: ${failed[*]} (inputs in $build/crashes/)" >&2
  exit 1
fi
