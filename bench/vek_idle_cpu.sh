#!/bin/sh
# CPU used by a running vek with nothing happening: headless, -a, no
# beacon, nobody else on its channel. Prints the share of one core over
# 10 seconds (target: below 0.3 %; it sleeps until a key, the modem or
# the next BIOS tick).
#
#   bench/vek_idle_cpu.sh [build-dir] [seconds]
set -eu
build=${1:-build}
seconds=${2:-10}
vek=$(cd "$build" && pwd)/vek
[ -x "$vek" ] || { echo "no vek in $build" >&2; exit 1; }

dir=$(mktemp -d /tmp/vek-idle-XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; kill "$feeder" 2>/dev/null || true; rm -rf "$dir"' EXIT
printf 'mycall N0IDLE\nbeacon 0\n' > "$dir/VEK.CFG"
mkfifo "$dir/keys"
# Standard input stays open and silent, as a user who types nothing.
sleep $((seconds + 30)) > "$dir/keys" &
feeder=$!
(cd "$dir" && VEK_SCREEN=headless VEK_MODEM="sim:idle-$$" exec "$vek" -a < keys) &
pid=$!
sleep 1  # start-up

# CPU time of the process (all its threads) in seconds: nanoseconds from
# schedstat where the kernel keeps it, else clock ticks from stat.
cpu() {
  if [ -r "/proc/$pid/schedstat" ]; then
    cat /proc/"$pid"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.9f\n", ns / 1e9 }'
  else
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.9f\n", ($14 + $15) / hz }' "/proc/$pid/stat"
  fi
}
start=$(cpu)
t0=$(date +%s.%N)
sleep "$seconds"
end=$(cpu)
t1=$(date +%s.%N)
kill -0 "$pid" 2>/dev/null || { echo "vek ended early" >&2; exit 1; }
awk -v a="$start" -v b="$end" -v t0="$t0" -v t1="$t1" 'BEGIN {
  used = b - a; wall = t1 - t0;
  printf "vek idle: %.3f s CPU in %.2f s wall = %.2f %% of one core (target < 0.3 %%)\n", used, wall, 100 * used / wall
}'
