#!/bin/bash
# CPU of three vek stations on one simulated channel while one of them
# fetches a 10 KB file from another with //type and the third listens:
# headless, each with its keys on a pipe. Prints the share of one core each
# station used during the transfer, how long the transfer took, and whether
# the file arrived exactly (the fetching station captures it).
#
#   bench/vek_transfer_cpu.sh [build-dir]
set -eu
build=${1:-build}
vek=$(cd "$build" && pwd)/vek
[ -x "$vek" ] || { echo "no vek in $build" >&2; exit 1; }

dir=$(mktemp -d /tmp/vek-xfer-XXXXXX)
chan=xfer-$$
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
  rm -f "/dev/shm/vek-sim-$chan"
}
trap cleanup EXIT INT TERM HUP

# 160 numbered lines of 64 bytes: 10240 bytes, a lost or doubled line shows.
awk 'BEGIN { for (i = 1; i <= 160; i++) printf "line %04d of the file %s\n", i, substr("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz", 1, 41) }' \
  > "$dir/big.txt"
for s in AAA BBB CCC; do
  mkdir "$dir/$s"
  printf 'mycall %s\nbeacon 0\n' "$s" > "$dir/$s/VEK.CFG"
  mkfifo "$dir/$s/keys"
done
cp "$dir/big.txt" "$dir/BBB/big.txt"

fd=3
for s in BBB CCC AAA; do
  (cd "$dir/$s" && VEK_SCREEN=headless VEK_SCREEN_DUMP="$dir/$s/screen" VEK_MODEM="sim:$chan" exec "$vek" -a < keys) &
  pid=$!
  pids="$pids $pid"
  eval "pid_$s=$pid"
  # Standard input stays open, as a user who types nothing.
  eval "exec $fd>\"$dir/$s/keys\""
  eval "fd_$s=$fd"
  fd=$((fd + 1))
done
keys() { eval "printf '%b' \"\$2\" >&\$fd_$1"; }

# The screen of a station, asked for with SIGUSR1 (written whole, renamed).
screen() {
  eval "p=\$pid_$1"
  rm -f "$dir/$1/screen"
  kill -USR1 "$p"
  for _ in $(seq 1 200); do [ -f "$dir/$1/screen" ] && { cat "$dir/$1/screen"; return; }; sleep 0.01; done
}
wait_screen() {  # station, text, seconds
  for _ in $(seq 1 $(($3 * 4))); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.25
  done
  echo "$1 never showed: $2" >&2
  screen "$1" >&2
  exit 1
}

# CPU time of a process (all its threads) in seconds.
cpu() {
  cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.6f\n", ns / 1e9 }'
}

sleep 1
wait_screen AAA "| AAA" 10
keys AAA '\033c'
wait_screen AAA "Connect to -->" 10
keys AAA 'BBB\r'
wait_screen AAA "CONNECTED to BBB" 60
keys AAA '\033l'
wait_screen AAA "Capture file? -->" 10
keys AAA 'cap.txt\r'
sleep 2  # the connection settles (its first exchanges are not the transfer)

a0=$(cpu "$pid_AAA"); b0=$(cpu "$pid_BBB"); c0=$(cpu "$pid_CCC"); t0=$(date +%s.%N)
keys AAA '//type big.txt\r'
wait_screen AAA ">> EOF" 600
a1=$(cpu "$pid_AAA"); b1=$(cpu "$pid_BBB"); c1=$(cpu "$pid_CCC"); t1=$(date +%s.%N)

keys AAA '\033l'  # closes the capture
# The program upper-cases the names it is given, as on DOS.
cap="$dir/AAA/CAP.TXT"
for _ in $(seq 1 40); do grep -q ">> EOF" "$cap" 2>/dev/null && break; sleep 0.25; done
exact=no
grep '^line ' "$cap" 2>/dev/null | cmp -s - "$dir/big.txt" && exact=yes

awk -v t0="$t0" -v t1="$t1" -v a0="$a0" -v a1="$a1" -v b0="$b0" -v b1="$b1" -v c0="$c0" -v c1="$c1" \
    -v exact="$exact" 'BEGIN {
  wall = t1 - t0
  printf "10240-byte //type over the simulated channel: %.1f s, delivered exactly: %s\n", wall, exact
  printf "CPU during the transfer, share of one core (target < 10 %%):\n"
  printf "  AAA (asks, receives the file)  %5.1f %%\n", 100 * (a1 - a0) / wall
  printf "  BBB (sends the file)           %5.1f %%\n", 100 * (b1 - b0) / wall
  printf "  CCC (only listens)             %5.1f %%\n", 100 * (c1 - c0) / wall
}'
[ "$exact" = yes ]
