#!/usr/bin/env bash
# Every manual page renders without a single warning.
#   tests/packaging/man_pages_test.sh SOURCE_DIR
set -euo pipefail
command -v groff >/dev/null || { echo "FAIL: groff is needed (Debian: groff-base)"; exit 1; }
status=0
for page in "$1"/man/*.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page"
    echo "$warnings"
    status=1
  fi
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null || true)
  [ -z "$rendered" ] || { echo "FAIL: man -l $page: $rendered"; status=1; }
done
[ "$status" = 0 ] && echo "manual pages render cleanly"
exit "$status"
