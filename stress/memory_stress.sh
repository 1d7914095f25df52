#!/usr/bin/env bash
# Memory stress: a generated input of a few hundred megabytes, with records of
# thousands of points and lines near the line limit, must convert with the same peak
# resident memory as a one-megabyte input, within 1 MiB, and its output must hold
# one tile line per record; quendril-preview drawing the PEM files directly as SVG
# (no PAS file kept) must do the same, within 2 MiB.
#
#   stress/memory_stress.sh BUILD_DIR     (a build with quendril and generate_pem)
set -euo pipefail
build=${1:?usage: stress/memory_stress.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak_kib() {  # peak resident memory of converting $1
  /usr/bin/time -v "$build/quendril" "$1" "$work/out.pas" 95 2>"$work/time.log" >/dev/null
  grep -q '^Done\.' "$work/time.log" || { echo "conversion of $1 did not finish"; cat "$work/time.log"; exit 1; }
  sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$work/time.log"
}

"$build/generate_pem" 1000000 11 1985 2000 8000 > "$work/small.pem"
"$build/generate_pem" 300000000 12 1985 2000 8000 > "$work/large.pem"
small=$(peak_kib "$work/small.pem")
large=$(peak_kib "$work/large.pem")
records=$(grep -c '^@POLY ' "$work/large.pem")
tiles=$(grep -c '^@TILELINE ' "$work/out.pas")
echo "1 MB input: $small KiB; $(($(wc -c <"$work/large.pem") / 1000000)) MB input: $large KiB; $records records, $tiles tile lines"
[ "$records" = "$tiles" ] || { echo "FAIL: tile lines do not match records"; exit 1; }
[ $((large - small)) -le 1024 ] || { echo "FAIL: peak memory grew by $((large - small)) KiB"; exit 1; }
# The preview drawing a PEM file: each reading a conversion through a pipe.
preview_kib() {  # peak resident memory of drawing $1 at 95 percent as SVG
  /usr/bin/time -v "$build/quendril-preview" --quiet "$1" 95 "$work/out.svg" 2>"$work/time.log" >/dev/null ||
    { echo "drawing of $1 failed"; cat "$work/time.log"; exit 1; }
  sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$work/time.log"
}
small_drawn=$(preview_kib "$work/small.pem")
large_drawn=$(preview_kib "$work/large.pem")
echo "quendril-preview of the PEM files: $small_drawn KiB and $large_drawn KiB"
[ $((large_drawn - small_drawn)) -le 2048 ] || { echo "FAIL: the preview's peak memory grew by $((large_drawn - small_drawn)) KiB"; exit 1; }
echo "memory stress passed"
