#!/bin/sh
# The AFSK modem's decoding beside Direwolf's atest (its default and its
# best, -P E+) on the test set of tests/support/afsk_channel.h: every kind
# of channel, 100 frames each with rising noise, in a tuning set (seed 1)
# and a report set (seed 2, never tuned on). A frame counts when its info
# field comes out exactly as sent; "false" counts good frames that are not
# among those sent. Files are made and decoded 4 at a time (VEK_BENCH_JOBS).
#   bench/afsk_testset.sh BUILD_DIR [vek-decode settings] [seeds (default "1 2")]
set -eu

# One variant of one seed into DIR/VARIANT-SEED.res: the frames found and
# the false frames of vek, atest and atest -P E+.
one() {
  build=$1 settings=$2 dir=$3 v=$4 seed=$5
  base="$dir/$v-$seed"
  "$build/afsk_testset_bench" "$v" "$seed" "$base.wav" "$base.txt"
  if [ -n "$settings" ]; then "$build/vek-decode" "$settings" "$base.wav"; else "$build/vek-decode" "$base.wav"; fi \
    >"$base.vek"
  atest "$base.wav" >"$base.a" 2>/dev/null || true
  atest -P E+ "$base.wav" >"$base.e" 2>/dev/null || true
  vn=$(sed -n 's/^\([0-9]*\) frames decoded from .*/\1/p' "$base.vek")
  vm=$(grep -F -x -f "$base.txt" "$base.vek" | sort -u | wc -l)
  vo=$(grep -F -x -f "$base.txt" "$base.vek" | wc -l)
  an=$(sed -n 's/^\([0-9]*\) from .*/\1/p' "$base.a" | tail -1)
  am=$(grep -F -o -f "$base.txt" "$base.a" | sort -u | wc -l)
  ao=$(grep -F -o -f "$base.txt" "$base.a" | wc -l)
  en=$(sed -n 's/^\([0-9]*\) from .*/\1/p' "$base.e" | tail -1)
  em=$(grep -F -o -f "$base.txt" "$base.e" | sort -u | wc -l)
  eo=$(grep -F -o -f "$base.txt" "$base.e" | wc -l)
  echo "$vm $((vn - vo)) $am $((an - ao)) $em $((en - eo))" >"$base.res"
  rm -f "$base.wav"
}

if [ "${1:-}" = "--one" ]; then
  shift
  one "$@"
  exit 0
fi

build=${1:?usage: afsk_testset.sh BUILD_DIR [SETTINGS] [SEEDS]}
settings=${2:-}
seeds=${3:-1 2}
command -v atest >/dev/null || { echo "afsk_testset.sh: atest (Direwolf) is not installed" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/afsk-testset-$$-XXXXXX")
trap 'rm -rf "$dir"' EXIT
variants=$("$build/afsk_testset_bench" list)
for seed in $seeds; do
  for v in $variants; do echo "$v $seed"; done
done | xargs -P "${VEK_BENCH_JOBS:-4}" -n 2 sh "$0" --one "$build" "$settings" "$dir"

for seed in $seeds; do
  case $seed in 1) what="tuning set";; 2) what="report set";; *) what="set";; esac
  echo "seed $seed ($what), frames of 100 found${settings:+, vek-decode $settings}:"
  printf '%-12s %5s %7s %12s %10s %12s\n' "channel" "vek" "atest" "atest -P E+" "vek-E+" "false v/a/E+"
  tv=0 ta=0 te=0 behind=0
  for v in $variants; do
    set -- $(cat "$dir/$v-$seed.res")
    printf '%-12s %5s %7s %12s %+10d %12s\n' "$v" "$1" "$3" "$5" $(($1 - $5)) "$2/$4/$6"
    tv=$((tv + $1)) ta=$((ta + $3)) te=$((te + $5))
    [ "$1" -lt "$5" ] && behind=$((behind + 1))
  done
  printf '%-12s %5s %7s %12s %+10d   (behind E+ on %d)\n\n' "total" "$tv" "$ta" "$te" $((tv - te)) "$behind"
done
