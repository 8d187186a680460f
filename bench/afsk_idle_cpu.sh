#!/bin/sh
# CPU of an idle station on the AFSK modem at 48000 Hz beside Direwolf's,
# both demodulating the same white noise from UDP (a datagram every 10 ms,
# as a sound card delivers it), side by side over the same seconds. vek
# runs headless with nothing to send (its UDP output streams silence to a
# port nobody listens on); Direwolf with its default profile for the rate
# (E+ at 48000) and its output on ALSA's null device. CPU is each
# process's user + system time from /proc/PID/stat (all its threads) over
# the seconds measured; a short run gives a rough figure, ten minutes
# (600) a steady one.
#
#   bench/afsk_idle_cpu.sh [build-dir] [seconds] [noise amplitude 0..1]
set -eu
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
amplitude=${3:-0.25}
rate=48000
vek=$build/vek
feed=$build/udp_feed_bench
[ -x "$vek" ] || { echo "no vek in $build" >&2; exit 1; }
[ -x "$feed" ] || { echo "no udp_feed_bench in $build" >&2; exit 1; }
command -v direwolf >/dev/null || { echo "direwolf is not installed" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }

dir=$(mktemp -d /tmp/vek-afsk-cpu-XXXXXX)
vek_pid=""; dw_pid=""; feed_pid=""; keys_pid=""
cleanup() {
  for p in $feed_pid $vek_pid $dw_pid $keys_pid; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM

# Ports of this run: Direwolf takes 1024-49151 only.
base=$((20000 + ($$ % 1000) * 10))
vek_in=$base; dw_in=$((base + 1)); nowhere=$((base + 2)); agw=$((base + 3)); kiss=$((base + 4))

sox -n -r $rate -b 16 -c 1 -e signed-integer -t raw "$dir/noise.raw" synth 10 whitenoise vol "$amplitude"

printf 'mycall N0CPU\nbeacon 0\n' > "$dir/VEK.CFG"
mkfifo "$dir/keys"
sleep $((seconds + 60)) > "$dir/keys" &
keys_pid=$!
(cd "$dir" && VEK_SCREEN=headless \
   VEK_MODEM="afsk:in=udp:$vek_in;out=udp:127.0.0.1:$nowhere;rate=$rate" exec "$vek" -a < keys > vek.out 2>&1) &
vek_pid=$!

cat > "$dir/direwolf.conf" <<CONF
ADEVICE udp:$dw_in null
ARATE $rate
ACHANNELS 1
CHANNEL 0
MYCALL N0CPU
MODEM 1200
AGWPORT $agw
KISSPORT $kiss
CONF
(cd "$dir" && exec direwolf -c direwolf.conf -t 0 > direwolf.log 2>&1) &
dw_pid=$!

"$feed" $rate "$dir/noise.raw" $((seconds + 10)) $vek_in $dw_in &
feed_pid=$!
sleep 3  # both started and hearing the noise

tck=$(getconf CLK_TCK)
cpu() {  # utime + stime of the process and its threads, in seconds
  sed 's/.*) //' /proc/"$1"/stat | awk -v tck="$tck" '{ printf "%.2f\n", ($12 + $13) / tck }'
}
v0=$(cpu $vek_pid); d0=$(cpu $dw_pid); t0=$(date +%s.%N)
sleep "$seconds"
v1=$(cpu $vek_pid); d1=$(cpu $dw_pid); t1=$(date +%s.%N)
kill -0 $vek_pid 2>/dev/null || { echo "vek ended early:" >&2; cat "$dir/vek.out" >&2; exit 1; }
kill -0 $dw_pid 2>/dev/null || { echo "direwolf ended early:" >&2; cat "$dir/direwolf.log" >&2; exit 1; }
profile=$(grep -o 'AFSK 1200 & 2200 Hz, [^,]*' "$dir/direwolf.log" | head -1)
awk -v v0="$v0" -v v1="$v1" -v d0="$d0" -v d1="$d1" -v t0="$t0" -v t1="$t1" -v amp="$amplitude" \
    -v rate=$rate -v prof="$profile" 'BEGIN {
  wall = t1 - t0
  printf "white noise at amplitude %s, %d Hz, over %.1f s, CPU as a share of one core:\n", amp, rate, wall
  printf "  vek (afsk: in=udp, idle)      %6.2f %%\n", 100 * (v1 - v0) / wall
  printf "  direwolf 1.6 (%s)  %6.2f %%\n", prof, 100 * (d1 - d0) / wall
}'
