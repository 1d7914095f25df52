#!/usr/bin/env bash
# The same bytes on every platform: each platform's quendril converts the corpus and
# its quendril-check reads it, under the same relative names, and every PAS file,
# console text, exit status and check output must equal, byte for byte, what the
# native build made in the same run; so must the usage texts of the three programs
# and the preview's SVG picture of each PAS file.
#
#   tests/identity/identity_check.sh WORK native=BUILD_DIR [PLATFORM=BUILD_DIR ...]
#
# PLATFORM is a preset's name; linux-aarch64, linux-s390x and windows-x64 run under
# qemu-aarch64, qemu-s390x and wine. The corpus (tests/identity/generate_corpus.py,
# the bundled example and the benchmark's reference input) is made in WORK/corpus,
# each platform's results go to WORK/PLATFORM. A platform whose programs are missing
# fails the check. JOBS sets how many conversions run at once (default: nproc).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 WORK native=BUILD_DIR [PLATFORM=BUILD_DIR ...]" >&2; exit 2; }
work=$1
shift
[ "${1%%=*}" = native ] || { echo "$0: the first platform must be native, the reference" >&2; exit 2; }
jobs=${JOBS:-$(nproc)}

rm -rf "$work"
mkdir -p "$work/corpus"
work=$(cd "$work" && pwd)
python3 "$here/generate_corpus.py" "$work/corpus"
cp "$source_dir/examples/example.pem" "$work/corpus/example.pem"
cp "$source_dir/bench/reference.pem" "$work/corpus/reference.pem"
printf 'example.pem 95\nreference.pem 95\nreference.pem 37.5\n' >>"$work/corpus/manifest"
cases=$(wc -l <"$work/corpus/manifest")

# Runs PROGRAM ARGUMENTS... under the platform's runner, its output into OUT and
# ERRORS and its exit status into STATUS. Under an emulator (qemu-user, wine) a
# program now and then fails to start at all, in no time and without a word: such
# a run is made once more, as the presets' tests under them are.
run_to() {
  local out=$1 errors=$2 status_file=$3 status
  shift 3
  status=0
  $RUNNER "$@" >"$out" 2>"$errors" || status=$?
  if [ "$status" -ne 0 ] && [ -n "$RUNNER" ] && [ ! -s "$out" ] && [ ! -s "$errors" ]; then
    status=0
    $RUNNER "$@" >"$out" 2>"$errors" || status=$?
  fi
  echo "$status" >"$status_file"
}
# One case on one platform, in its results folder: NAME PERCENT; the platform's
# runner and programs come from the environment. Result names carry the percent, as
# one input is converted at several. The preview draws each PAS file made as SVG.
run_case() {
  local name=$1 percent=$2 out=${1%.pem}@$2
  run_to "$out.stdout" "$out.console" "$out.status" "$QUENDRIL" "../corpus/$name" "$out.pas" "$percent"
  run_to "$out.check" "$out.check-errors" "$out.check-status" "$CHECK" "../corpus/$name" "$percent"
  if [ -f "$out.pas" ]; then
    run_to "$out.preview-out" "$out.preview-errors" "$out.preview-status" "$PREVIEW" "$out.pas" "$out.svg"
  fi
}
# The usage texts of the three programs, asked for and not.
run_usage() {
  local program
  for program in QUENDRIL CHECK PREVIEW; do
    for asked in "" --help; do
      run_to "usage-$program$asked.out" "usage-$program$asked.errors" "usage-$program$asked.status" \
        "${!program}" $asked
    done
  done
  # A build without cairo ends the preview's help by saying so; the rest is compared.
  sed -i '/^This build draws SVG only/,$d' usage-PREVIEW--help.out
}
export -f run_to run_case run_usage

failed=0
platforms=()
for spec in "$@"; do
  platform=${spec%%=*}
  build=$(cd "${spec#*=}" 2>/dev/null && pwd) || { echo "FAIL: $platform: no build folder ${spec#*=}"; failed=1; continue; }
  runner="" suffix=""
  case $platform in
    linux-aarch64) runner=qemu-aarch64 ;;
    linux-s390x) runner=qemu-s390x ;;
    windows-x64)
      runner=wine suffix=.exe
      export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$build/wine-prefix}
      wine cmd /c exit >/dev/null 2>&1 || true  # the prefix, made once before the parallel runs
      ;;
  esac
  programs=(QUENDRIL=$build/quendril$suffix CHECK=$build/quendril-check$suffix PREVIEW=$build/quendril-preview$suffix)
  missing=0
  for program in "${programs[@]}"; do [ -x "${program#*=}" ] || missing=1; done
  if [ "$missing" -ne 0 ]; then
    echo "FAIL: $platform: the three programs are not all built in $build"
    failed=1
    continue
  fi
  mkdir -p "$work/$platform"
  (cd "$work/$platform" && export RUNNER=$runner "${programs[@]}" && run_usage &&
    xargs -P "$jobs" -L 1 bash -c 'run_case "$@"' _ <../corpus/manifest)
  platforms+=("$platform")
done

results=$(ls "$work/native" | wc -l)
for platform in "${platforms[@]}"; do
  [ "$platform" = native ] && continue
  if differences=$(diff -rq "$work/native" "$work/$platform"); then
    echo "$platform: $cases cases, $results files, each the same bytes as native"
  else
    echo "FAIL: $platform differs from native:"
    echo "$differences" | head -20
    failed=1
  fi
done
exit "$failed"
