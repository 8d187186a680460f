#!/bin/sh
# Every in-process test binary of a build run directly, each in one process
# with its tests shuffled and repeated: state left behind by one test fails
# another here, where ctest's process per test hides it. The binaries run
# in parallel without their timing tests; those then run the same way, one
# binary at a time, so that nothing shares the CPU with them (the build's
# direct_tests.txt names the binaries and their timing tests). The binaries
# whose tests start programs are left to ctest, which runs them once.
#   tools/test_direct.sh [build directory] [repeats]
set -eu
build=${1:-build}
repeat=${2:-3}
jobs=${VEK_TEST_JOBS:-$(nproc)}
logs=$(mktemp -d "${TMPDIR:-/tmp}/vek-direct-$$-XXXXXX")
trap 'rm -rf "$logs"' EXIT
build=$(cd "$build" && pwd)
list=$build/direct_tests.txt
[ -s "$list" ] || { echo "test_direct.sh: no $list (configure the build first)" >&2; exit 1; }

# One run: NAME TAG FILTER. Each in a scratch directory of its own, so that
# what a test leaves in its current directory stays out of the checkout.
cat >"$logs/run.sh" <<'RUN'
set -u
build=$1 repeat=$2 logs=$3 name=$4 tag=$5 filter=$6
mkdir "$logs/$name.$tag.dir" && cd "$logs/$name.$tag.dir" || exit 1
# A binary that hangs fails after its time instead of holding up the run.
if VEK_BINARY_DIR="$build" timeout -k 10 "${VEK_DIRECT_TIMEOUT:-900}" "$build/$name" --gtest_shuffle --gtest_repeat="$repeat" --gtest_filter="$filter" \
    >"$logs/$name.$tag.log" 2>&1 </dev/null; then
  echo "ok   $name ($tag)"
else
  echo "FAIL $name ($tag)"
  : >"$logs/$name.$tag.failed"
fi
RUN

# Longest first, so that the slow binaries do not start last.
for t in tests ax25 ui core remote modem radio pc config monitor vektest; do
  grep "^${t}_tests " "$list" || true
done >"$logs/order"
while read -r name timing; do
  printf '%s\n%s\n%s\n' "$name" parallel "${timing:+-$timing}"
done <"$logs/order" | sed 's/^$/*/' | xargs -d '\n' -n 3 -P "$jobs" sh "$logs/run.sh" "$build" "$repeat" "$logs"
while read -r name timing; do
  [ -n "$timing" ] && sh "$logs/run.sh" "$build" "$repeat" "$logs" "$name" timing "$timing"
done <"$logs/order"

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
# A list that names no binary ran nothing: that is a failure too.
[ -s "$logs/order" ] || { echo "test_direct.sh: no test binary in $list" >&2; status=1; }
exit $status
