#!/bin/bash
# bench/agg_compare.sh BUILD_DIR: the inputs of "AGG beside cairo" in RESULTS.md, each
# drawn once by agg_compare (times and pixels) and once under callgrind (instructions
# of each library's drawing alone). BUILD_DIR is configured with -DQUENDRIL_BENCH=ON
# -DQUENDRIL_AGG_COMPARE=ON. The runs under callgrind take long: the 10 MB random
# polygons some tens of minutes.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inputs=(
  "outlines|--outlines 10000000"
  "3-point records|10000000 4 75 3 3"
  "random polygons, the generator's default|10000000"
  "random polygons of 20 to 200 points|10000000 3 75 20 200 30000"
  "one record of 32,768 pairs|300000 5 75 32767 32767"
)
n=0
for entry in "${inputs[@]}"; do
  n=$((n + 1))
  name=${entry%%|*}
  # shellcheck disable=SC2086
  "$build/generate_pem" ${entry#*|} >"$work/$n.pem"
  "$build/quendril" "$work/$n.pem" "$work/$n.pas" 95 2>/dev/null
  echo "== $name (generate_pem ${entry#*|})"
  "$build/agg_compare" "$work/$n.pas"
  mkdir "$work/cg$n"
  (cd "$work/cg$n" && valgrind --tool=callgrind --collect-atstart=no "$build/agg_compare" "$work/$n.pas" \
    >/dev/null 2>&1)
  for part in cairo agg; do
    file=$(grep -l "Client Request: $part\$" "$work/cg$n"/callgrind.out.*)
    echo "$part: $(awk '/^summary:/ { print $2 }' "$file") instructions"
  done
done
