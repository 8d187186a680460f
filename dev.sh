#!/bin/sh
# Set-up, build, run and test in one place, so that the README's commands
# stay true on a fresh Debian 12 machine.
#   ./dev.sh run [vek arguments]   install what is missing, build, start vek
#   ./dev.sh test                  install what is missing, build, run every test
#                                  (under ctest, then every binary directly)
#   ./dev.sh test-asan             the tests again under ASan and UBSan
#   ./dev.sh package               build the Debian package build/vek_*.deb
#   ./dev.sh format [--check]      clang-format over the sources (--check: change nothing, fail on a difference)
#   ./dev.sh tidy                  clang-tidy's fault-finding checks over the sources
#   ./dev.sh fuzz [TARGET] [SEC]   the fuzz targets (all, or one), SEC seconds
#                                  each (default 20) from their seed corpus
#   ./dev.sh sweeps                the property sweeps whole (every seed and
#                                  round) under ASan and UBSan
set -eu
cd "$(dirname "$0")"

# The build's libraries, the test peers (direwolf, tshark, sox) and tools;
# file, man-db and groff-base build and check the package and its pages.
PACKAGES="build-essential cmake pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev tmux
  libasound2-dev libsndfile1-dev direwolf sox tshark clang libclang-rt-14-dev lintian
  file man-db groff-base bc time clang-format clang-tidy"

install_missing() {
  missing=""
  for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "dev.sh: missing packages:$missing (run as root, or install them)" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
}

# build PRESET [TARGET...]: everything, or only the targets named.
build() {
  preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" -j "$(nproc)" --target "$@"
  else
    cmake --build --preset "$preset" -j "$(nproc)"
  fi
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  run)
    install_missing
    build default vek
    exec build/vek "$@"
    ;;
  test)
    install_missing
    build default
    # As many jobs as cores; the timing tests run alone (RUN_SERIAL).
    ctest --preset default -j "$(nproc)"
    # Then each test binary whole, shuffled and repeated: a test that leans
    # on state left by another fails here.
    tools/test_direct.sh build 3
    ;;
  test-asan)
    install_missing
    build asan
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$(nproc)"
    ;;
  package)
    install_missing
    build default
    (cd build && cpack -G DEB)
    ls build/vek_*.deb
    ;;
  format)
    install_missing
    files=$(git ls-files '*.cpp' '*.h')
    if [ "${1:-}" = --check ]; then
      # shellcheck disable=SC2086
      clang-format --dry-run --Werror $files
    else
      # shellcheck disable=SC2086
      clang-format -i $files
    fi
    ;;
  tidy)
    install_missing
    build default
    run-clang-tidy -quiet -p build "$(pwd)/(core|modem|ax25|monitor|ui|config|remote|vektest|pc|radio|tools|tests)/.*\.cpp"
    ;;
  fuzz)
    install_missing
    target=${1:-all}
    seconds=${2:-20}
    build fuzz >/dev/null
    # Each run works on a copy of the seeds, so the tree's corpus stays small;
    # what a target finds is written to build-fuzz/findings/.
    mkdir -p build-fuzz/findings
    status=0
    for exe in build-fuzz/fuzz_*; do
      name=${exe#build-fuzz/fuzz_}
      [ "$target" = all ] || [ "$target" = "$name" ] || continue
      work=build-fuzz/corpus/$name
      rm -rf "$work"
      mkdir -p "$work"
      [ -d "fuzz/corpus/$name" ] && cp fuzz/corpus/"$name"/* "$work"/
      # rx: an input's time is its edges; the harness's bound on its length
      # (kMaxInput in fuzz/rx_fuzz.cpp) still reaches every receiver path.
      options=""
      [ "$name" = rx ] && options="-max_len=1300"
      echo "fuzz $name: $seconds s"
      if ! "$exe" -max_total_time="$seconds" -print_final_stats=1 $options -artifact_prefix="$PWD"/build-fuzz/findings/"$name"- \
          "$work" > build-fuzz/"$name".log 2>&1; then
        echo "fuzz $name: FAILED (build-fuzz/$name.log)" >&2
        tail -30 build-fuzz/"$name".log >&2
        status=1
      fi
      grep -E "^stat::(number_of_executed_units|average_exec_per_sec)|DONE" build-fuzz/"$name".log | tr '\n' ' '
      echo
    done
    exit $status
    ;;
  sweeps)
    install_missing
    build asan
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 tools/test_sweeps.sh build-asan
    ;;
  *)
    echo "usage: ./dev.sh run [vek arguments] | test | test-asan | package | format [--check] | tidy | fuzz [TARGET] [SECONDS] | sweeps" >&2
    exit 2
    ;;
esac
