#!/usr/bin/env bash
# Benchmark of quendril on generated inputs, and the check that the optimised build
# writes exactly the bytes of a reference conversion.
#
#   bench/run_benchmark.sh            check, then measure on 10 MB and 200 MB inputs
#   bench/run_benchmark.sh --check    only the byte-identity check on the small reference
#   bench/run_benchmark.sh --preview  check, then only the preview's targets (below)
#   bench/run_benchmark.sh --kernels  check, then only the reader's targets per kernel (below)
#
# For each input it prints the throughput (median of 5 runs), the time of
# `cat FILE FILE > /dev/null` taken in the same run and the ratio of the two,
# instructions per input byte (callgrind), peak resident memory (/usr/bin/time -v),
# and quendril-check's time and instructions against the conversion's; for the
# 10 MB inputs also the PNG preview's time against it (one of crossing polygons, one
# of outlines). The bundled example's
# instructions show the start-up cost.
#
# The preview's targets, each time as a ratio to the conversion of the same input in
# the same run: on 100 MB inputs (outlines, 3-point records, the generator's default
# random polygons, and 20 to 200 random points a record), the PNG on 1, 2 and all
# the processors (QUENDRIL_PREVIEW_THREADS), on all of them again with one
# `yes > /dev/null` beside it, and the SVG; then one record of 32,768 random pairs
# on one thread, in instructions (callgrind) and peak memory. A drawing of a minute
# is timed PREVIEW_RUNS times (default 1; the others 3), its median taken.
#
# The reader's targets, for each block kernel the processor has (each in a build
# that forces it, QUENDRIL_KERNEL, and runs the records the kernel runs by itself,
# QUENDRIL_KERNEL_AS_SHIPPED: what a processor that has no better kernel gets): on the 200 MB benchmark file, 100 MB of outlines
# and 100 MB of 3-point records, the instructions per input byte (callgrind), and the
# median wall time of 15 rounds that alternate the conversion with the fair I/O
# floor (bench/io_floor: the input read twice in 64 KiB reads, the PAS file's bytes
# written in 64 KiB writes and synced) and the memory floor (the input mapped and
# every line end found twice with memchr), as ratios. Each kernel's output must be
# the dispatched build's, byte for byte.
#
# The inputs and outputs live on a disk file system beside the builds, never on a
# tmpfs, where a sync costs nothing. BENCH_JOBS caps the build's parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/build-bench"
work=$(mktemp -d "$root/build-bench/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
  echo "$work lies on a tmpfs: the benchmark needs a disk file system"
  exit 1
fi
mode=${1:-}

build() {  # build DIR TYPE [CMAKE ARGUMENTS...]
  local dir=$1 type=$2
  shift 2
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DQUENDRIL_TESTS=OFF -DQUENDRIL_BENCH=ON "$@" >/dev/null
  cmake --build "$dir" -j"${BENCH_JOBS:-$(nproc)}" --target quendril quendril-check quendril-preview generate_pem io_floor >/dev/null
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

# seconds_of N COMMAND...: the median wall time of N runs.
seconds_of() {
  local n=$1 times=()
  shift
  for ((k = 0; k < n; ++k)); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((n + 1) / 2))p" | awk '{printf "%.4f", $1 / 1e9}'
}
seconds() { seconds_of 5 "$@"; }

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

# verdict RATIO LIMIT: whether the target is met.
verdict() { awk -v r="$1" -v l="$2" 'BEGIN { print (r <= l ? "met" : "NOT met") }'; }

# One input of the preview's: NAME, the 2-thread and 1-thread limits, then generate_pem's arguments.
preview_targets() {
  local name=$1 limit2=$2 limit1=$3
  shift 3
  local in=$work/in.pem pas=$work/in.pas png=$work/in.png
  "$fast/generate_pem" "$@" >"$in"
  "$fast/quendril" "$in" "$pas" 95 2>/dev/null
  local runs=${PREVIEW_RUNS:-1} all
  all=$(nproc)
  echo "== preview: $name ($(wc -c <"$in") bytes; generate_pem $*)"
  local t_q t1 t2 ta ty ts
  t_q=$(seconds_of 5 "$fast/quendril" "$in" "$work/out.pas" 95)
  t1=$(QUENDRIL_PREVIEW_THREADS=1 seconds_of "$runs" "$fast/quendril-preview" "$pas" "$png")
  t2=$(QUENDRIL_PREVIEW_THREADS=2 seconds_of "$runs" "$fast/quendril-preview" "$pas" "$png")
  ta=$(QUENDRIL_PREVIEW_THREADS=$all seconds_of 3 "$fast/quendril-preview" "$pas" "$png")
  yes >/dev/null &
  local busy=$!
  ty=$(QUENDRIL_PREVIEW_THREADS=$all seconds_of 3 "$fast/quendril-preview" "$pas" "$png")
  kill "$busy"
  wait "$busy" 2>/dev/null || true
  ts=$(seconds_of 3 "$fast/quendril-preview" "$pas" "$work/in.svg")
  echo "conversion: median $t_q s"
  local r
  r=$(awk -v a="$t1" -v q="$t_q" 'BEGIN { printf "%.1f", a / q }')
  echo "PNG, 1 thread: $t1 s, $r times the conversion (target $limit1: $(verdict "$r" "$limit1"))"
  r=$(awk -v a="$t2" -v q="$t_q" 'BEGIN { printf "%.1f", a / q }')
  echo "PNG, 2 threads: $t2 s, $r times the conversion (target $limit2: $(verdict "$r" "$limit2"))"
  r=$(awk -v a="$ta" -v b="$t2" 'BEGIN { printf "%.2f", a / b }')
  echo "PNG, $all threads: $ta s, $(awk -v a="$ta" -v q="$t_q" 'BEGIN { printf "%.1f", a / q }') times the" \
    "conversion, $r of the 2-thread time (target 0.25: $(verdict "$r" 0.25))"
  r=$(awk -v a="$ty" -v b="$ta" 'BEGIN { printf "%.2f", a / b }')
  echo "PNG, $all threads beside yes: $ty s, $r times without it (target 1.5: $(verdict "$r" 1.5))"
  r=$(awk -v a="$ts" -v q="$t_q" 'BEGIN { printf "%.1f", a / q }')
  echo "SVG: $ts s, $r times the conversion (target 2: $(verdict "$r" 2))"
}

# One record of 32,768 random pairs over the square (32,767 points and the first again).
preview_one_record() {
  local in=$work/one.pem pas=$work/one.pas
  "$fast/generate_pem" 300000 5 75 32767 32767 >"$in"
  "$fast/quendril" "$in" "$pas" 95 2>/dev/null
  echo "== preview: one record of 32,768 random pairs, 1 thread"
  local i rss
  i=$(QUENDRIL_PREVIEW_THREADS=1 instructions "$fast/quendril-preview" "$pas" "$work/one.png")
  QUENDRIL_PREVIEW_THREADS=1 /usr/bin/time -v "$fast/quendril-preview" "$pas" "$work/one.png" 2>"$work/time.log"
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$work/time.log")
  echo "instructions: $i (target 3e9: $(verdict "$i" 3000000000)); peak resident memory: $rss KiB" \
    "(target 65536: $(verdict "$rss" 65536))"
}

preview_all() {
  preview_targets "100 MB of outlines" 5 10 --outlines 100000000
  preview_targets "100 MB of 3-point records" 5 10 100000000 4 75 3 3
  preview_targets "100 MB of random polygons, the generator's default" 10 20 100000000
  preview_targets "100 MB of random polygons of 20 to 200 points" 10 20 100000000 3 75 20 200 30000
  preview_one_record
}

# The block kernels this processor has, by the names QUENDRIL_KERNEL takes.
kernels_here() {
  echo portable
  local flags
  flags=" $(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
  has() { local f; for f; do [[ $flags == *" $f "* ]] || return 1; done; }
  case $(uname -m) in
    x86_64)
      if has ssse3 sse4_1 sse4_2 popcnt; then
        echo x86-64-v2
        if has avx2 bmi1 bmi2; then echo x86-64-v3; fi
      fi
      ;;
    aarch64) echo neon ;;
  esac
}

# nanoseconds COMMAND...: the wall time of one run.
nanoseconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}
median_of() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# floor_ratios QUENDRIL IN PAS_BYTES: 15 alternating rounds of the conversion and the
# two floors; prints the medians and the ratios.
floor_ratios() {
  local q=$1 in=$2 pas_bytes=$3 k tq=() tio=() tmem=()
  for ((k = 0; k < 15; ++k)); do
    tq+=("$(nanoseconds "$q" "$in" "$work/round.pas" 95)")
    tio+=("$(nanoseconds "$fast/io_floor" io "$in" "$work/floor.out" "$pas_bytes")")
    tmem+=("$(nanoseconds "$fast/io_floor" memory "$in")")
  done
  awk -v q="$(median_of "${tq[@]}")" -v io="$(median_of "${tio[@]}")" -v mem="$(median_of "${tmem[@]}")" 'BEGIN {
    printf "median %.3f s; I/O floor %.3f s, ratio %.2f; memory floor %.3f s, ratio %.2f\n",
      q / 1e9, io / 1e9, q / io, mem / 1e9, q / mem }'
}

# One input of the reader's targets: NAME, then generate_pem's arguments.
kernel_targets() {
  local name=$1 in=$work/in.pem
  shift
  "$fast/generate_pem" "$@" >"$in"
  local bytes
  bytes=$(wc -c <"$in")
  "$fast/quendril" "$in" "$work/dispatched.pas" 95 2>/dev/null
  local want pas_bytes
  want=$(sha256sum <"$work/dispatched.pas")
  pas_bytes=$(wc -c <"$work/dispatched.pas")
  echo "== kernels: $name ($bytes bytes; generate_pem $*; $pas_bytes bytes of PAS)"
  local kernel
  for kernel in $(kernels_here); do
    local q=$root/build-bench/kernel-$kernel/quendril
    "$q" "$in" "$work/kernel.pas" 95 2>/dev/null
    [ "$(sha256sum <"$work/kernel.pas")" = "$want" ] || { echo "$kernel: the output differs"; exit 1; }
    local i
    i=$(instructions "$q" "$in" "$work/cg.pas" 95)
    echo "$kernel: $(awk -v i="$i" -v b="$bytes" 'BEGIN { printf "%.2f", i / b }') instructions per byte;" \
      "$(floor_ratios "$q" "$in" "$pas_bytes")"
  done
}

kernels_all() {
  local kernel
  for kernel in $(kernels_here); do
    build "$root/build-bench/kernel-$kernel" Release -DQUENDRIL_KERNEL="$kernel" -DQUENDRIL_KERNEL_AS_SHIPPED=ON
  done
  kernel_targets "the 200 MB benchmark file" 200000000
  kernel_targets "100 MB of outlines" --outlines 100000000
  kernel_targets "100 MB of 3-point records" 100000000 4 75 3 3
}

if [ "$mode" = "--kernels" ]; then
  kernels_all
  exit 0
fi

if [ "$mode" = "--preview" ]; then
  preview_all
  exit 0
fi

PNG=1 measure "10 MB, records of 20 to 2000 points" 10000000
PNG=1 measure "10 MB, records of 20 to 2000 points as outlines" --outlines 10000000
PNG= measure "200 MB, records of 20 to 2000 points" 200000000
PNG= measure "100 MB, records of 20 to 200 points, coordinates up to 30000" 100000000 3 75 20 200 30000
PNG= measure "50 MB, records of 3 points" 50000000 4 75 3 3
kernels_all
preview_all
