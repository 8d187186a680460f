#!/bin/sh
# Every manual page renders with man -l without a warning, and lexgrog (what
# mandb indexes) finds its name line.
#   tests/programs/man_pages_test.sh SOURCE_DIR
set -u
status=0
for page in "$1"/man/*.[15]; do
  name=$(basename "$page")
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAILED: $name: $warnings"
    status=1
  fi
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  if ! echo "$text" | grep -q '^NAME'; then
    echo "FAILED: $name renders no NAME section"
    status=1
  fi
  whatis=$(lexgrog "$page" 2>&1)
  case $whatis in
    *": \""*" - "*) echo "$whatis" ;;
    *) echo "FAILED: lexgrog on $name: $whatis"; status=1 ;;
  esac
done
exit $status
