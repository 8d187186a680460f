#!/bin/sh
# How long the project's own commands take, each on a fresh clone of this
# checkout's HEAD (the packages already installed):
#   bench/suite_times.sh test        ./dev.sh test on every core
#   bench/suite_times.sh ci [N]      .ci/run under taskset -c 0,1, N times in a row (default 2)
#   bench/suite_times.sh run         ./dev.sh run under taskset -c 0-3 until the
#                                    headless screen shows the banner
# VEK_REF=COMMIT takes that commit instead (it is fixed before the first
# run, so later commits do not move a series). Each clone is made under
# ${TMPDIR:-/tmp} and removed afterwards; the commands' output goes to a log
# beside it, named at the end.
set -eu
what=${1:?usage: bench/suite_times.sh test | ci [N] | run}
src=$(cd "$(dirname "$0")/.." && pwd)
ref=$(git -C "$src" rev-parse "${VEK_REF:-HEAD}")
work=$(mktemp -d "${TMPDIR:-/tmp}/vek-suite-XXXXXX")
log=${TMPDIR:-/tmp}/vek-suite-$what-$$.log
trap 'rm -rf "$work"' EXIT

clone() {
  rm -rf "$work/clone"
  git clone -q "$src" "$work/clone"
  git -C "$work/clone" checkout -q "$ref"
  # CI has shared/ beside the clone, as the checkout has it here.
  [ -d "$src/../shared" ] && ln -s "$src/../shared" "$work/shared"
  :
}

seconds() { date +%s.%N; }
took() { printf '%.1f' "$(echo "$2 - $1" | bc)"; }

case "$what" in
  test)
    clone
    start=$(seconds)
    status=0
    (cd "$work/clone" && ./dev.sh test) >"$log" 2>&1 || status=$?
    echo "./dev.sh test on $(nproc) cores: $(took "$start" "$(seconds)") s, exit $status (log $log)"
    ;;
  ci)
    n=${2:-2}
    i=1
    : >"$log"
    while [ "$i" -le "$n" ]; do
      clone
      start=$(seconds)
      status=0
      (cd "$work/clone" && CI=true taskset -c 0,1 bash .ci/run </dev/null) >>"$log" 2>&1 || status=$?
      echo ".ci/run of ${ref%"${ref#???????}"} on cores 0,1, run $i of $n: $(took "$start" "$(seconds)") s, exit $status (log $log)"
      i=$((i + 1))
    done
    ;;
  run)
    clone
    dump=$work/dump.txt
    start=$(seconds)
    # Standard input held open: the headless console reads keys from it.
    mkfifo "$work/keys"
    (cd "$work/clone" && VEK_SCREEN=headless VEK_SCREEN_DUMP="$dump" VEK_MODEM=sim:suite$$ \
      taskset -c 0-3 ./dev.sh run <"$work/keys") >"$log" 2>&1 &
    exec 3>"$work/keys"
    shown=""
    while kill -0 $! 2>/dev/null; do
      pid=$(pgrep -f "^build/vek" -n || true)
      if [ -n "$pid" ]; then
        kill -USR1 "$pid" 2>/dev/null || true
        sleep 0.2
        if grep -q "A Complete Packet Radio Program" "$dump" 2>/dev/null; then
          shown=$(took "$start" "$(seconds)")
          kill "$pid"
          break
        fi
      fi
      sleep 0.2
    done
    exec 3>&-
    wait || true
    if [ -n "$shown" ]; then
      echo "./dev.sh run under taskset -c 0-3, clean clone to the banner: $shown s (log $log)"
    else
      echo "./dev.sh run: the banner never showed (log $log)"
      exit 1
    fi
    ;;
  *)
    echo "usage: bench/suite_times.sh test | ci [N] | run" >&2
    exit 2
    ;;
esac
