#!/bin/sh
# Delivery over the shared simulated channel between two host processes,
# once as the machine is and once with every core kept busy by a spinning
# shell loop (one per core, each ended by this script and bounded by
# timeout in any case). 500 frames of 256 info bytes take about 16 minutes
# of air time at 1200 bit/s per run.
#
#   bench/sim_delivery.sh [build-dir] [frames] [info-bytes]
set -eu
build=${1:-build}
frames=${2:-500}
info=${3:-256}
bench="$build/sim_delivery_bench"
[ -x "$bench" ] || { echo "no $bench: build the target sim_delivery_bench" >&2; exit 2; }
cores=$(nproc)

echo "== as the machine is ($cores cores; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$bench" "$frames" "$info" || true

pids=""
i=0
while [ "$i" -lt "$cores" ]; do
  timeout 3600 sh -c 'while :; do :; done' &
  pids="$pids $!"
  i=$((i + 1))
done
trap 'kill $pids 2>/dev/null || true' EXIT INT TERM
sleep 5
echo "== every core busy ($cores spinning loops; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$bench" "$frames" "$info" || true
echo "   load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
