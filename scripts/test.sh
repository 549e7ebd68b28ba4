#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: unit tests (also under
# AddressSanitizer and UndefinedBehaviorSanitizer), the fuzz harnesses over their seed corpora
# and briefly beyond, Secret Service tests on a private keyring,
# the front-end tests, the end-to-end tests that drive the real program under Xvfb, and the Debian
# package: its metadata checks, and an install, start and removal of it on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's duration, printed at the end of the run (also when a stage fails).
stages=()
stage_name=
stage_start=$SECONDS
run_start=$SECONDS
stage() {
  [ -n "$stage_name" ] && stages+=("$(printf '%6ds  %s' $((SECONDS - stage_start)) "$stage_name")")
  stage_name=$1
  stage_start=$SECONDS
  [ -n "$1" ] && echo "== $1"
  return 0
}
durations() {
  local status=$?
  stage ""
  echo "== durations"
  printf '%s\n' "${stages[@]}"
  printf '%6ds  total%s\n' $((SECONDS - run_start)) "$([ "$status" -eq 0 ] || echo " (failed)")"
}
trap durations EXIT

stage "packages"
bash scripts/install-deps.sh

export NO_AT_BRIDGE=1
# The private X display has only Mesa's software GL, whose threads the engine's GPU painting
# crashes now and then (a general protection fault in swrast_dri.so, and the page is gone): the
# engine paints on the CPU here, as it does on a machine without a usable GPU.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
# The test build points the program at loopback: the end-to-end tests serve the web app there.
test_origins=(-DQUEVRA_SERVICE_ORIGIN=http://127.0.0.1:47811 -DQUEVRA_GATEWAY_ORIGIN=http://127.0.0.1:47812)
# The test build trusts a release key of its own, made here, and hands verified updates to a
# stand-in installer that records the package instead of installing it.
update_key=build/update-test-key
if [ ! -f "$update_key/test.pub" ]; then
  mkdir -p "$update_key"
  minisign -G -W -p "$update_key/test.pub" -s "$update_key/test.key" >/dev/null
fi
test_origins+=("-DQUEVRA_UPDATE_PUBKEY=$(base64 -w0 "$update_key/test.pub")"
  "-DQUEVRA_UPDATE_INSTALLER=/bin/sh $PWD/tests/e2e/fixtures/record_install.sh")

stage "formatting"
bash scripts/lint.sh --format

stage "build"
# A compiler warning fails the run, as a clang-tidy warning does (.clang-tidy), so none piles up.
# This build compiles every source; the sanitizer build, whose instrumentation makes the compiler
# guess at more, is left to report what it finds at run time.
# It compiles with the package's flags, and the package build (also with warnings as errors, so
# that the compile commands match) then takes most of its objects from the compiler cache.
source scripts/release-flags.sh
# The test programs' own code is compiled for debugging (-Og), eight files as one (a unity build):
# the build takes two thirds of the time.
bash scripts/build.sh build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${release_flags[@]}" \
  -DQUEVRA_TEST_CODE_FLAGS=-Og -DQUEVRA_TEST_UNITY=ON "${test_origins[@]}"
stage "clang-tidy"
bash scripts/lint.sh build
stage "sanitizer build"
# What the unit tests need, the program for the end-to-end tests of its dialogs, whose box may
# close while a page waits for the answer, and the fuzz harnesses: one clang build serves all three
# (libFuzzer needs clang).
# Optimised as the sanitizers' own documentation suggests (-O1, with debug information for their
# reports: line tables give each frame its file and line) and with assertions on: it compiles in
# 60 % of the time the optimised build took. The test programs' own code, whose speed matters
# little and which the sanitizers instrument all the same, is not optimised, and compiled eight
# files as one: two thirds of the time.
QUEVRA_TARGETS="local_ide_tests platform_tests settings_tests shell_tests tray_tests update_tests quevra-ide quevra-release quevra_desktop fuzz_harnesses" \
  bash scripts/build.sh build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUEVRA_FUZZ=ON -DQUEVRA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DQUEVRA_TEST_CODE_FLAGS=-O0 \
  -DQUEVRA_TEST_UNITY=ON "${test_origins[@]}"

# One test at a time per core.
stage "unit tests"
ctest --test-dir build -L unit --output-on-failure -j "$(nproc)"
stage "unit tests under sanitizers"
ctest --test-dir build-asan -L unit --output-on-failure -j "$(nproc)"

stage "fuzz harnesses: each seed corpus, then a few seconds of fuzzing each"
FUZZ_BUILD=build-asan bash scripts/fuzz.sh 5

stage "Secret Service tests"
timeout 300 dbus-run-session -- bash scripts/with-keyring.sh \
  ctest --test-dir build-asan -L keyring --output-on-failure

stage "front-end tests"
# The test libraries (fast-check), exactly as the lockfile pins them.
(cd frontend && npm ci --no-audit --no-fund)
# With the page side of the bridge, which every backend injects.
node --test frontend/tests/ tests/unit/platform/

stage "end-to-end tests"
mkdir -p test-artifacts
# A private display and session bus, with an unlocked keyring on it (a locked one would prompt).
timeout 1200 xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  bash scripts/with-keyring.sh node --test --test-concurrency=1 tests/e2e/
stage "end-to-end tests of the dialogs under sanitizers"
QUEVRA_BUILD_DIR=$PWD/build-asan ASAN_OPTIONS=detect_leaks=0 timeout 300 \
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  bash scripts/with-keyring.sh node --test --test-concurrency=1 tests/e2e/dialogs.test.mjs

stage "Debian package"
bash scripts/package.sh -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
deb=$(ls build-package/quevra-desktop_*.deb)
bash tests/packaging/check_package.sh "$deb"
bash tests/packaging/install_test.sh "$deb"
