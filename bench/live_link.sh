#!/bin/sh
# The link's figures live, against Direwolf 1.6 over UDP audio, one after
# the other (each run alone, so that none slows another):
#   - a 30-line upload (about 2490 bytes) from a vek on Direwolf's KISS
#     port to a vek on the sound-card modem: I frames, REJs and polls as
#     Direwolf decodes the channel, and the bytes a second;
#   - a //help reply to a client of Direwolf's AGW port with clockskew 0
#     and 1: polls;
#   - the same upload between two Direwolfs (AX.25 v2.0, same paclen and
#     maxframe) for comparison;
#   - 10 KB between two veks over UDP audio, beside 10 KB between two
#     Direwolfs, paclen 128 and window 7 both: seconds, bytes a second, and
#     every frame each vek sent against what the other heard.
# Takes about six minutes. Exits non-zero when a figure misses its bound.
#
#   bench/live_link.sh [BUILD_DIR]
build=${1:-build}
status=0
for run in "direwolf_link_bench kiss" "direwolf_link_bench agw" "direwolf_link_bench dw" \
  "audio_link_bench 10240" "direwolf_link_bench dw 10240"; do
  # shellcheck disable=SC2086
  "$build"/$run || status=1
done
exit $status
