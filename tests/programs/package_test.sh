#!/bin/sh
# The Debian package as a user gets it: built from this build directory,
# checked by lintian, unpacked into a scratch root (never installed here),
# and the unpacked vek run headless in a station directory of its own with
# the packaged example configuration.
#   tests/programs/package_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

command -v dpkg-deb >/dev/null || skip "dpkg-deb is missing: not a Debian system, no package to test"
command -v cpack >/dev/null || skip "cpack is missing"
command -v lintian >/dev/null || fail "lintian is missing (./dev.sh installs it)"

scratch=$(mktemp -d "/tmp/vek-package-$$-XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  exec 3>&- 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Build: a package directory of this run's own, so that runs side by side
# do not share cpack's staging tree.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$scratch"/out/vek_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$scratch/cpack.log"; fail "cpack made no vek_*.deb"; }
echo "package: $(basename "$deb")"

# Lintian: no error.
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1
lint=$?
cat "$scratch/lintian.log"
[ "$lint" -eq 0 ] || fail "lintian reports errors"
grep -q '^E:' "$scratch/lintian.log" && fail "lintian reports errors"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vek ] || fail "package name: $(field Package)"
[ "$(field Section)" = hamradio ] || fail "section: $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture: $(field Architecture)"
desc_lines=$(field Description | wc -l)
[ "$desc_lines" -ge 4 ] || fail "the description has no readable body"

# Dependencies: every shared library the programs link against directly
# must come from a package the control file depends on (the libraries those
# load in turn come with their own packages' dependencies). The reference is
# the programs' own NEEDED entries, where the dynamic loader (ldd) finds
# them, and dpkg's file database, not what cpack computed.
depends=$(field Depends)
mkdir -p "$scratch/root"
dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb -x failed"
for program in "$scratch"/root/usr/bin/*; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for lib in $(ldd "$program" | awk -v needed="$needed" 'BEGIN { n = split(needed, l, "\n"); for (i = 1; i <= n; i++) want[l[i]] = 1 }
                                                          $3 ~ /^\// && ($1 in want) { print $3 }'); do
    real=$(readlink -f "$lib")
    owner=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "$real" 2>/dev/null)
    [ -n "$owner" ] || fail "$(basename "$program") loads $lib, which no package holds"
    pkg=${owner%%:*}
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -qx "$pkg" ||
      fail "$(basename "$program") needs $pkg ($lib), Depends has: $depends"
  done
done

# The files a user looks for.
for f in usr/bin/vek usr/bin/vek-keys usr/share/man/man1/vek.1.gz usr/share/man/man1/vek-keys.1.gz \
  usr/share/man/man5/VEK.CFG.5.gz usr/share/doc/vek/copyright usr/share/doc/vek/README.md \
  usr/share/doc/vek/changelog.Debian.gz usr/share/doc/vek/examples/VEK.CFG; do
  [ -f "$scratch/root/$f" ] || fail "$f is not in the package"
done
for program in vektest vek-decode; do
  if [ -x "$build/$program" ]; then
    [ -x "$scratch/root/usr/bin/$program" ] || fail "$program is built but not packaged"
    [ -f "$scratch/root/usr/share/man/man1/$program.1.gz" ] || fail "$program.1 is not packaged"
  fi
done
for example in VEK.HLP VEK.INF; do
  if [ -f "$source/$example" ]; then
    cmp -s "$source/$example" "$scratch/root/usr/share/doc/vek/examples/$example" ||
      fail "examples/$example is not the checkout's $example"
  fi
done
grep -q "GPL-2+" "$scratch/root/usr/share/doc/vek/copyright" || fail "copyright names no licence"
MANWIDTH=80 man -l "$scratch/root/usr/share/man/man1/vek.1.gz" 2>/dev/null | grep -q VEK_MODEM ||
  fail "the packaged vek(1) does not render"

# A plain install into a staging root holds the same files under its prefix.
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr/local >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install with DESTDIR failed"; }
(cd "$scratch/root/usr" && find . -type f | sort) >"$scratch/package.list"
(cd "$scratch/stage/usr/local" && find . -type f | sort) >"$scratch/stage.list"
diff "$scratch/package.list" "$scratch/stage.list" || fail "the package and cmake --install differ"

# The unpacked vek in a station directory with a copy of the example file.
station="$scratch/station"
mkdir "$station"
cp "$scratch/root/usr/share/doc/vek/examples/VEK.CFG" "$station/"
mkfifo "$scratch/keys"
dump="$scratch/screen.txt"
(
  cd "$station" &&
    VEK_SCREEN=headless VEK_SCREEN_DUMP="$dump" VEK_MODEM="sim:package-$$" exec "$scratch/root/usr/bin/vek" \
      <"$scratch/keys" >"$scratch/vek.out" 2>&1
) &
pid=$!
exec 3>"$scratch/keys"

# The screen as it stands: ask for a dump once vek has its handler.
screen() {
  i=0
  while :; do
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    [ -n "$mask" ] && [ $((0x$mask & 0x200)) -ne 0 ] && break
    i=$((i + 1))
    [ "$i" -lt 500 ] || fail "vek never became ready (output: $(cat "$scratch/vek.out"))"
    sleep 0.01
  done
  rm -f "$dump"
  kill -USR1 "$pid"
  i=0
  while [ ! -s "$dump" ] && [ "$i" -lt 300 ]; do sleep 0.01; i=$((i + 1)); done
  [ -s "$dump" ] || fail "no screen dump"
  cat "$dump"
}
# Waits until the screen shows a text (at most about 5 s).
expect() {
  i=0
  while [ "$i" -lt 50 ]; do
    screen >"$scratch/now.txt"
    grep -qF -- "$1" "$scratch/now.txt" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  cat "$scratch/now.txt"
  fail "the screen never showed: $1"
}

expect "A Complete Packet Radio Program For The J-3100"
expect "----- Press any key to continue ------"
printf ' ' >&3
expect "NOCALL"
sed -n 24p "$scratch/now.txt" | grep -q "^ VEK 1\.1e.*NOCALL" ||
  { cat "$scratch/now.txt"; fail "row 24 is not the status line of NOCALL"; }
printf '\033h' >&3
expect "VEK Help"
printf ' ' >&3
printf '\033x' >&3
i=0
while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
kill -0 "$pid" 2>/dev/null && fail "vek did not end on ALT-X"
wait "$pid"
status=$?
pid=
[ "$status" -eq 0 ] || fail "vek ended with status $status (output: $(cat "$scratch/vek.out"))"
echo "the unpacked vek ran with the example configuration and ended with status 0"
