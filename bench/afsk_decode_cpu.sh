#!/bin/sh
# vek-decode's CPU time per file beside atest -P E+'s (Direwolf's best
# profile), on the same files: gen_packets -n 100 at 44100, 48000, 22050
# and 11025 Hz, and an 8000 Hz phone line (the 44100 Hz file band-limited
# to 300-3400 Hz and resampled with sox). CPU is user + system time; the
# machine may be shared, so each program runs RUNS times (default 3) and
# the least is taken.
#   bench/afsk_decode_cpu.sh BUILD_DIR [RUNS]
set -eu
build=${1:?usage: afsk_decode_cpu.sh BUILD_DIR [RUNS]}
runs=${2:-3}
decode="$build/vek-decode"
[ -x "$decode" ] || { echo "afsk_decode_cpu.sh: no vek-decode in $build" >&2; exit 1; }
for tool in gen_packets atest sox /usr/bin/time; do
  command -v $tool >/dev/null || { echo "afsk_decode_cpu.sh: $tool is not installed" >&2; exit 1; }
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/afsk-decode-cpu-$$-XXXXXX")
trap 'rm -rf "$dir"' EXIT

for rate in 44100 48000 22050 11025; do
  gen_packets -n 100 -r $rate -o "$dir/g$rate.wav" >/dev/null 2>&1
done
sox "$dir/g44100.wav" -r 8000 "$dir/phone8000.wav" sinc 300-3400 rate -v 8000

least_cpu() {  # command... -> least user + system seconds over $runs runs
  best=""
  i=0
  while [ $i -lt "$runs" ]; do
    /usr/bin/time -f '%U %S' -o "$dir/time" "$@" >"$dir/out" 2>/dev/null
    cpu=$(awk '{ printf "%.2f", $1 + $2 }' "$dir/time")
    best=$(awk -v a="$cpu" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
    i=$((i + 1))
  done
  echo "$best"
}

printf '%-24s %7s %9s %9s %11s %6s\n' "file" "audio s" "vek CPU" "E+ CPU" "vek frames" "E+"
for f in g44100 g48000 g22050 g11025 phone8000; do
  file="$dir/$f.wav"
  secs=$(soxi -D "$file")
  vek_cpu=$(least_cpu "$decode" "$file")
  vek=$(sed -n 's/^\([0-9]*\) frames decoded from .*/\1/p' "$dir/out")
  e_cpu=$(least_cpu atest -P E+ "$file")
  e=$(sed -n 's/^\([0-9]*\) from .*/\1/p' "$dir/out" | tail -1)
  case $f in
    g*) name="${f#g} Hz";;
    phone*) name="8000 Hz phone line";;
  esac
  printf '%-24s %7.1f %8ss %8ss %11s %6s   vek/E+ %s\n' "$name" "$secs" "$vek_cpu" "$e_cpu" "$vek" "$e" \
    "$(awk -v a="$vek_cpu" -v b="$e_cpu" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }')"
done
