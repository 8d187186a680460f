#!/bin/sh
# Transmit check of the AFSK modem: the frames the program sends, rendered
# to WAV at 44100, 48000, 22050 and 11025 Hz (build/afsk_transmit_bench),
# decoded by Direwolf's atest and compared byte for byte (addresses,
# control, PID, info) with the tests' own AX.25 coder's frames.
#   bench/afsk_transmit.sh build
set -eu
build=${1:?usage: afsk_transmit.sh BUILD_DIR}
command -v atest >/dev/null || { echo "afsk_transmit.sh: atest is not installed" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/afsk-transmit-$$-XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$build/afsk_transmit_bench" "$dir"
echo
printf '%-6s %8s %8s %8s\n' rate sent decoded equal
status=0
for rate in 44100 48000 22050 11025; do
  # atest -h: each frame's bytes as rows "  000:  a8 8a ..." between "------" lines.
  atest -h "$dir/tx$rate.wav" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
    awk '/^------/ { if (n) { print line; line = ""; n = 0 } next }
         /^  [0-9a-f][0-9a-f][0-9a-f]:  / { for (i = 2; i <= 17 && i <= NF; i++) if ($i ~ /^[0-9a-f][0-9a-f]$/) { line = line (n++ ? " " : "") $i } }' \
      >"$dir/tx$rate.got"
  sent=$(wc -l <"$dir/tx$rate.expected")
  got=$(wc -l <"$dir/tx$rate.got")
  equal=$(grep -cxFf "$dir/tx$rate.expected" "$dir/tx$rate.got" || true)
  printf '%-6s %8s %8s %8s\n' "$rate" "$sent" "$got" "$equal"
  [ "$equal" = "$sent" ] && [ "$got" = "$sent" ] || status=1
done
exit $status
