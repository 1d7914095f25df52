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
  # A word set apart from its comma (".B \\- ," makes "- ,") reads as a stray mark.
  apart=$(MANWIDTH=80 man -l "$page" 2>/dev/null | grep -n '[^ ] ,' || true)
  [ -z "$apart" ] || { echo "FAIL: $page: a comma set apart: $apart"; status=1; }
done
# The preview's refusal of standard output that is the PAS file itself: one tag.
MANWIDTH=80 man -l "$1/man/quendril-preview.1" 2>/dev/null | grep -q '^ *-, *when standard output is pasfile itself$' ||
  { echo "FAIL: quendril-preview.1: the tag for - as the PAS file itself"; status=1; }
[ "$status" = 0 ] && echo "manual pages render cleanly"
exit "$status"
