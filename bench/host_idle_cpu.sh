#!/bin/sh
# CPU used by a headless vek-keys that waits for keys, on the host clock.
# Target: under 1 % of one core. Usage: bench/host_idle_cpu.sh [vek-keys] [seconds]
set -eu
bin=${1:-build/vek-keys}
span=${2:-10}
[ -x "$bin" ] || { echo "no $bin: build it first (target vek-keys)" >&2; exit 1; }

# Time the process has run on a CPU, in nanoseconds.
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then
    cut -d' ' -f1 "/proc/$1/schedstat"
  else
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.0f\n", ($14 + $15) * 1e9 / hz }' "/proc/$1/stat"
  fi
}

measure() {  # $1: what the input is, $2: pid
  sleep 1  # past start-up
  before=$(cpu_ns "$2")
  sleep "$span"
  after=$(cpu_ns "$2")
  kill -TERM "$2" 2>/dev/null || true
  wait "$2" 2>/dev/null || true
  awk -v a="$before" -v b="$after" -v s="$span" -v what="$1" 'BEGIN {
    printf "headless vek-keys waiting for keys, %s: %.3f %% of one core over %d s (target < 1 %%)\n",
           what, (b - a) / (s * 1e9) * 100, s }'
}

# Standard input open but silent, as for a station waiting for its user.
sleep $((span + 5)) | VEK_SCREEN=headless "$bin" &
measure "standard input open" $!

# Standard input ended: no more keys can come.
VEK_SCREEN=headless "$bin" </dev/null &
measure "standard input ended" $!

# On a terminal (a detached tmux pane), when tmux is there.
if command -v tmux >/dev/null 2>&1; then
  sock=vek_idle_bench_$$
  tmux -f /dev/null -L "$sock" new-session -d -x 80 -y 25 "exec env LANG=C.UTF-8 $bin"
  pid=""
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    pid=$(tmux -L "$sock" display -p '#{pane_pid}' 2>/dev/null || true)
    [ -n "$pid" ] && break
    sleep 0.2
  done
  sleep 1
  before=$(cpu_ns "$pid")
  sleep "$span"
  after=$(cpu_ns "$pid")
  tmux -L "$sock" kill-server 2>/dev/null || true
  awk -v a="$before" -v b="$after" -v s="$span" 'BEGIN {
    printf "vek-keys on a terminal (tmux) waiting for keys: %.3f %% of one core over %d s (target < 1 %%)\n",
           (b - a) / (s * 1e9) * 100, s }'
fi
