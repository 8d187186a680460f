#!/bin/sh
# Whether the AFSK demodulator still gives the same result: its lines
# (slicer, re-timed data, carrier, sample by sample) and vek-decode's whole
# output on gen_packets files at 44100, 48000, 22050 and 11025 Hz, recorded
# once and compared with a later build.
#   bench/afsk_lines_same.sh record BUILD_DIR RECORD_DIR
#   bench/afsk_lines_same.sh compare BUILD_DIR RECORD_DIR
set -eu
mode=${1:?usage: afsk_lines_same.sh record|compare BUILD_DIR RECORD_DIR}
build=$(cd "${2:?usage: afsk_lines_same.sh record|compare BUILD_DIR RECORD_DIR}" && pwd)
record=${3:?usage: afsk_lines_same.sh record|compare BUILD_DIR RECORD_DIR}
mkdir -p "$record"
record=$(cd "$record" && pwd)
command -v gen_packets >/dev/null || { echo "afsk_lines_same.sh: gen_packets is not installed" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/afsk-lines-$$-XXXXXX")
trap 'rm -rf "$dir"' EXIT
case $mode in
  record) out=$record;;
  compare) out=$dir/now;  mkdir -p "$out";;
  *) echo "afsk_lines_same.sh: record or compare" >&2; exit 2;;
esac
status=0
for rate in 44100 48000 22050 11025; do
  gen_packets -n 100 -r $rate -o "$dir/g$rate.wav" >/dev/null 2>&1
  "$build/afsk_lines_bench" "$dir/g$rate.wav" >"$out/lines$rate.txt"
  # By a name of its own, so that the file's name in the text is the same each run.
  (cd "$dir" && "$build/vek-decode" "g$rate.wav") >"$out/decode$rate.txt"
  if [ "$mode" = compare ]; then
    for f in lines$rate decode$rate; do
      changes=$(grep -c . "$out/$f.txt")
      if cmp -s "$record/$f.txt" "$out/$f.txt"; then
        echo "$f: same ($changes lines)"
      else
        echo "$f: DIFFERS"; diff "$record/$f.txt" "$out/$f.txt" | head -5; status=1
      fi
    done
  else
    echo "$rate: $(grep -c . "$out/lines$rate.txt") line changes, $(sed -n 's/^\([0-9]*\) frames decoded.*/\1 frames/p' "$out/decode$rate.txt")"
  fi
done
exit $status
