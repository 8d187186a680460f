#!/bin/sh
# The property sweeps whole (VEK_FULL_SWEEPS=1): every seed, shard and round
# of the tests that take only a couple of them in the test runs
# (tests/support/sweep.h). Each binary's sweeps are split into gtest shards
# over the cores.
#   tools/test_sweeps.sh [build directory]
set -eu
build=${1:-build-asan}
jobs=${VEK_TEST_JOBS:-$(nproc)}
# Binary and gtest filter, longest first.
SWEEPS="ax25_tests Seeds/LinkRandom.*
tests_tests Lengths/TxRoad.*:LengthsAndJitter/RxRoad.*
remote_tests Remote.AnyBytesGetAReplyOrInvalid
modem_tests RxTest.AnyLineIsCountedOrDropped
radio_tests AfskBitClock.EveryFrameOfACleanBurstFromThreePercentSlowToFast"
logs=$(mktemp -d "${TMPDIR:-/tmp}/vek-sweeps-$$-XXXXXX")
trap 'rm -rf "$logs"' EXIT
build=$(cd "$build" && pwd)
echo "$SWEEPS" | while read -r bin filter; do
  shard=0
  while [ "$shard" -lt "$jobs" ]; do
    echo "$bin $filter $shard"
    shard=$((shard + 1))
  done
done | xargs -P "$jobs" -L 1 sh -c \
  'log="$1/$4.$6"; mkdir "$log.dir" && cd "$log.dir" &&
   VEK_FULL_SWEEPS=1 VEK_BINARY_DIR="$2" GTEST_TOTAL_SHARDS="$3" GTEST_SHARD_INDEX="$6" \
     "$2/$4" --gtest_filter="$5" >"$log.log" 2>&1 || : >"$log.failed"' \
  sh "$logs" "$build" "$jobs"
status=0
for log in "$logs"/*.log; do
  # A binary that ended badly fails even when its log looks good.
  if [ -e "${log%.log}.failed" ] || grep -q '^\[  FAILED  \]' "$log"; then
    echo "--- $(basename "$log" .log):"
    grep -E '^\[  FAILED  \]|Failure|rror' "$log" | sort -u | head -40 | grep . || tail -20 "$log"
    status=1
  fi
done
# A filter that no longer matches a test would pass quietly.
for bin in $(echo "$SWEEPS" | cut -d' ' -f1); do
  n=$(cat "$logs/$bin".*.log | grep -c '^\[       OK \]' || true)
  echo "sweeps $bin: $n passed"
  [ "$n" -gt 0 ] || status=1
done
exit $status
