# Sourced by a benchmark's run.sh whose loopback servers stand in for one of the service's origins:
#   require_origin BUILD_DIR VARIABLE EXPECTED
# A build made with another origin (the real service's, say) cannot reach those servers: the
# benchmark then says so in one line and ends without measuring (status 0, so the others run).
require_origin() {
  local build=$1 variable=$2 expected=$3 actual
  actual=$(sed -n "s/^$variable:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null)
  if [ "$actual" != "$expected" ]; then
    echo "skipped: this benchmark serves $variable at $expected, and the build in $build has" \
      "${actual:-no such setting}; measure a build with the test origins (scripts/test.sh makes one)"
    exit 0
  fi
}
