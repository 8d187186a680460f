#!/bin/sh
# Decoding figures of the AFSK modem beside Direwolf's atest, on the same
# gen_packets files in one run: 100 frames with rising noise at each rate,
# and the 44100 Hz file tilted by 6 dB per octave down (de-emphasis) and up
# (pre-emphasis) with sox. Also vek-decode's speed against real time, by
# the CPU time it used (user + system: the machine may be shared) and by
# the wall clock.
#   bench/afsk_decode.sh build [vek-decode settings]
set -eu
build=${1:?usage: afsk_decode.sh BUILD_DIR [SETTINGS]}
settings=${2:-}
decode="$build/vek-decode"
for tool in gen_packets atest sox bc /usr/bin/time; do
  command -v $tool >/dev/null || { echo "afsk_decode.sh: $tool is not installed" >&2; exit 1; }
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/afsk-decode-$$-XXXXXX")
trap 'rm -rf "$dir"' EXIT

count_vek() {  # file -> frames, CPU seconds, wall seconds
  if [ -n "$settings" ]; then
    /usr/bin/time -f '%U %S %e' -o "$dir/time" "$decode" "$settings" "$1" >"$dir/out"
  else
    /usr/bin/time -f '%U %S %e' -o "$dir/time" "$decode" "$1" >"$dir/out"
  fi
  n=$(sed -n 's/^\([0-9]*\) frames decoded from .*/\1/p' "$dir/out")
  set -- $(cat "$dir/time")
  echo "$n $(echo "$1 + $2" | bc -l) $3"
}
count_atest() {  # file [options] -> frames
  f=$1; shift
  atest "$@" "$f" 2>/dev/null | sed -n 's/^\([0-9]*\) from .*/\1/p' | tail -1
}

printf '%-22s %6s %7s %12s %14s %15s\n' "file" "vek" "atest" "atest -P E+" "vek x rt (CPU)" "vek x rt (wall)"
for rate in 44100 48000 22050 11025; do
  gen_packets -n 100 -r $rate -o "$dir/g$rate.wav" >/dev/null 2>&1
done
sox "$dir/g44100.wav" "$dir/de44100.wav" lowpass -1 300 gain -n -1
sox "$dir/g44100.wav" "$dir/pre44100.wav" highpass -1 3000 gain -n -1
for f in g44100 g48000 g22050 g11025 de44100 pre44100; do
  file="$dir/$f.wav"
  secs=$(soxi -D "$file")
  set -- $(count_vek "$file")
  vek=$1; cpu=$2; wall=$3
  a=$(count_atest "$file")
  e=$(count_atest "$file" -P E+)
  speed=$(echo "$secs / $cpu" | bc -l)
  wspeed=$(echo "$secs / $wall" | bc -l)
  case $f in
    g*) name="${f#g} Hz";;
    de*) name="44100 Hz -6 dB/oct";;
    pre*) name="44100 Hz +6 dB/oct";;
  esac
  printf '%-22s %6s %7s %12s %14.1f %15.1f\n' "$name" "$vek" "$a" "$e" "$speed" "$wspeed"
done
