#!/usr/bin/env bash
# Benchmark of quendril on generated inputs, and the check that the optimised build
# writes exactly the bytes of a reference conversion.
#
#   bench/run_benchmark.sh            check, then measure on 10 MB and 200 MB inputs
#   bench/run_benchmark.sh --check    only the byte-identity check on the small reference
#
# For each input it prints the throughput (median of 5 runs), the time of
# `cat FILE FILE > /dev/null` taken in the same run and the ratio of the two,
# instructions per input byte (callgrind), peak resident memory (/usr/bin/time -v),
# and quendril-check's time and instructions against the conversion's; for the
# 10 MB inputs also the PNG preview's time against it (one of crossing polygons, one
# of outlines). The bundled example's
# instructions show the start-up cost.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mode=${1:-}

build() {  # build DIR TYPE
  cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE="$2" -DQUENDRIL_TESTS=OFF -DQUENDRIL_BENCH=ON >/dev/null
  cmake --build "$1" -j"$(nproc)" --target quendril quendril-check quendril-preview generate_pem >/dev/null
}
fast=$root/build-bench/release
slow=$root/build-bench/reference
build "$fast" Release
build "$slow" Debug  # unoptimised: the reference the optimised build is compared with

echo "== byte identity on bench/reference.pem"
for b in "$fast" "$slow"; do
  "$b/quendril" "$root/bench/reference.pem" "$work/reference.pas" 95 2>"$work/console"
  cmp "$work/reference.pas" "$root/bench/reference.pas"
  printf 'Done.\r\n' | cmp - "$work/console"
done
echo "identical: $(wc -c <"$root/bench/reference.pas") bytes, both builds"
[ "$mode" = "--check" ] && exit 0

for tool in valgrind /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (Debian: valgrind, time)"; exit 1; }
done

seconds() {  # median wall time of 5 runs of the command
  local times=()
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | awk '{printf "%.4f", $1 / 1e9}'
}

instructions() {  # instructions of the command, by callgrind
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/cg.log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.log"
}

# One input: NAME, then generate_pem's arguments.
measure() {
  local name=$1
  shift
  in=$work/in.pem
  "$fast/generate_pem" "$@" > "$in"
  bytes=$(wc -c <"$in")
  echo "== $name ($bytes bytes; generate_pem $*)"
  "$fast/quendril" "$in" "$work/fast.pas" 95 2>/dev/null
  "$slow/quendril" "$in" "$work/slow.pas" 95 2>/dev/null
  a=$(sha256sum <"$work/fast.pas"); b=$(sha256sum <"$work/slow.pas")
  [ "$a" = "$b" ] || { echo "optimised and reference builds differ"; exit 1; }
  echo "output: $(wc -c <"$work/fast.pas") bytes, sha256 ${a%% *}, same in both builds"
  t_quendril=$(seconds "$fast/quendril" "$in" "$work/fast.pas" 95)
  t_cat=$(seconds sh -c "cat '$in' '$in' > /dev/null")
  awk -v b="$bytes" -v q="$t_quendril" -v c="$t_cat" 'BEGIN {
    printf "throughput: %.0f MB/s (median %.3f s); cat FILE FILE: %.3f s; ratio %.1f\n", b / q / 1e6, q, c, q / c }'
  i=$(instructions "$fast/quendril" "$in" "$work/cg.pas" 95)
  awk -v i="$i" -v b="$bytes" 'BEGIN { printf "instructions: %.0f, %.2f per input byte\n", i, i / b }'
  /usr/bin/time -v "$fast/quendril" "$in" "$work/fast.pas" 95 2>"$work/time.log" || true
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$work/time.log")
  echo "peak resident memory: $rss KiB"
  # The helpers beside the conversion of the same file, times and instructions as ratios.
  t_check=$(seconds "$fast/quendril-check" "$in" 95)
  i_check=$(instructions "$fast/quendril-check" "$in" 95)
  awk -v q="$t_quendril" -v c="$t_check" -v i="$i" -v ic="$i_check" 'BEGIN {
    printf "quendril-check: median %.3f s, %.2f times the conversion; %.2f times its instructions\n", c, c / q, ic / i }'
  if [ -n "${PNG:-}" ]; then
    t_png=$(seconds "$fast/quendril-preview" "$work/fast.pas" "$work/fill.png")
    awk -v q="$t_quendril" -v p="$t_png" 'BEGIN {
      printf "quendril-preview to PNG: median %.3f s, %.1f times the conversion\n", p, p / q }'
  fi
}

echo "== the bundled example"
e=$(instructions "$fast/quendril" "$root/examples/example.pem" "$work/example.pas" 95)
echo "instructions: $e for $(wc -c <"$root/examples/example.pem") bytes, start-up included"

PNG=1 measure "10 MB, records of 20 to 2000 points" 10000000
PNG=1 measure "10 MB, records of 20 to 2000 points as outlines" --outlines 10000000
PNG= measure "200 MB, records of 20 to 2000 points" 200000000
PNG= measure "100 MB, records of 20 to 200 points, coordinates up to 30000" 100000000 3 75 20 200 30000
PNG= measure "50 MB, records of 3 points" 50000000 4 75 3 3
