#!/usr/bin/env bash
# The benchmark's generator answers --help with its help, not with a PEM file, and
# refuses a size that is not a whole number of bytes.
#   tests/bench/generate_pem_test.sh GENERATE_PEM
set -euo pipefail
generator=$1
fail() { echo "FAIL: $*"; exit 1; }
for asked in --help -h; do
  help=$("$generator" "$asked") || fail "$asked: status $?"
  [[ "$help" == "usage: generate_pem [--outlines] SIZE_BYTES"* ]] || fail "$asked: no usage line: $help"
  [[ "$help" != *"@VERSION"* ]] || fail "$asked: a PEM file"
done
for size in --bogus 0 -5 12x ""; do
  status=0
  out=$("$generator" "$size" 2>/dev/null) || status=$?
  [ "$status" = 2 ] || fail "size \"$size\": status $status"
  [ -z "$out" ] || fail "size \"$size\": wrote $out"
done
"$generator" 300 | head -c 16 | cmp -s - <(printf '@VERSION 10000\r\n') || fail "no PEM file for a size"
echo "generate_pem answers --help"
