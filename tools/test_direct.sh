#!/bin/sh
# Every test binary of a build run directly, each in one process with its
# tests shuffled and repeated, the binaries in parallel: state left behind
# by one test fails another here, where ctest's process per test hides it.
#   tools/test_direct.sh [build directory] [repeats]
set -eu
build=${1:-build}
repeat=${2:-3}
jobs=${VEK_TEST_JOBS:-$(nproc)}
logs=$(mktemp -d "${TMPDIR:-/tmp}/vek-direct-$$-XXXXXX")
trap 'rm -rf "$logs"' EXIT
ls "$build"/*_tests >/dev/null
# Longest first, so that the slow binaries do not start last.
# Each binary runs in a scratch directory of its own: what a test leaves
# in its current directory stays out of the checkout.
build=$(cd "$build" && pwd)
for t in tests ax25 ui core remote modem radio pc config monitor tools vektest; do
  [ -x "$build/${t}_tests" ] && echo "${t}_tests"
done | xargs -P "$jobs" -I{} sh -c \
  'mkdir "$3/{}.dir" && cd "$3/{}.dir" &&
   if VEK_BINARY_DIR="$1" "$1/{}" --gtest_shuffle --gtest_repeat="$2" >"$3/{}.log" 2>&1; then
     echo "ok   {}"; else echo "FAIL {}"; : >"$3/{}.failed"; fi' \
  sh "$build" "$repeat" "$logs"
status=0
for log in "$logs"/*.log; do
  # A binary that ended badly fails even when its log looks good (a crash
  # in a later repeat leaves the earlier rounds' lines).
  if [ -e "${log%.log}.failed" ] || grep -q '^\[  FAILED  \]' "$log"; then
    echo "--- $(basename "$log" .log):"
    grep -E '^\[  FAILED  \]|Failure|rror' "$log" | sort -u | head -40
    status=1
  fi
done
exit $status
