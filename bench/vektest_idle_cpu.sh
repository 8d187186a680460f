#!/bin/sh
# CPU used by vektest waiting on its main screen and in the alignment mode's
# wait for carrier: headless, nobody else on its channel. Prints the share
# of one core over the given seconds for each.
#
#   bench/vektest_idle_cpu.sh [build-dir] [seconds]
set -eu
build=${1:-build}
seconds=${2:-10}
vektest=$(cd "$build" && pwd)/vektest
[ -x "$vektest" ] || { echo "no vektest in $build" >&2; exit 1; }

dir=$(mktemp -d /tmp/vektest-idle-XXXXXX)
mkfifo "$dir/keys"
# Standard input stays open; the feeder types F1 (ESC O P) when asked.
exec 3<>"$dir/keys"
(cd "$dir" && VEK_SCREEN=headless VEK_MODEM="sim:vtidle-$$" exec "$vektest" < keys) &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; exec 3>&-; rm -rf "$dir"' EXIT
sleep 1  # start-up

cpu() {
  if [ -r "/proc/$pid/schedstat" ]; then
    cat /proc/"$pid"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.9f\n", ns / 1e9 }'
  else
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.9f\n", ($14 + $15) / hz }' "/proc/$pid/stat"
  fi
}
measure() {
  start=$(cpu)
  t0=$(date +%s.%N)
  sleep "$seconds"
  end=$(cpu)
  t1=$(date +%s.%N)
  kill -0 "$pid" 2>/dev/null || { echo "vektest ended early" >&2; exit 1; }
  awk -v a="$start" -v b="$end" -v t0="$t0" -v t1="$t1" -v what="$1" 'BEGIN {
    used = b - a; wall = t1 - t0;
    printf "vektest %s: %.3f s CPU in %.2f s wall = %.2f %% of one core\n", what, used, wall, 100 * used / wall
  }'
}
measure "main screen"
printf '\033OP' >&3
sleep 1
measure "alignment mode, no carrier"
