#!/usr/bin/env bash
# A user's build (no options) needs nothing but CMake and a C++20 compiler: it
# configures, builds and installs with GoogleTest, zlib and cairo hidden (saying that
# PNG pictures are left out), and the
# installed converter works, and the preview draws SVG and says it draws no PNG.
#   tests/packaging/plain_build_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/log" 2>/dev/null | tail -30; exit 1; }
cmake -S "$source" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >"$work/log" 2>&1 || fail "configure"
grep -q "quendril-preview is built without PNG pictures" "$work/log" || fail "no word that PNG is left out"
cmake --build "$work/build" -j"$(nproc)" >"$work/log" 2>&1 || fail "build"
[ ! -e "$work/build/quendril_tests" ] || fail "the tests were built without being asked for"
[ ! -e "$work/build/generate_pem" ] || fail "the benchmark's generator was built without being asked for"
cmake --install "$work/build" --prefix "$work/prefix" >"$work/log" 2>&1 || fail "install"
"$work/prefix/bin/quendril" "$source/examples/example.pem" "$work/out.pas" 95 2>/dev/null || fail "run"
cmp -s "$work/out.pas" "$source/examples/example.pas" || fail "wrong output"
# The preview without cairo: its help says so and how to build with PNG; a PNG is
# refused, naming the picture; an SVG is drawn.
preview="$work/prefix/bin/quendril-preview"
"$preview" --help >"$work/help" || fail "preview --help"
grep -q "This build draws SVG only" "$work/help" || fail "--help does not say the build draws SVG only"
grep -q "libcairo2-dev" "$work/help" || fail "--help does not say how to build with PNG"
status=0
"$preview" "$work/out.pas" "$work/out.png" 2>"$work/refused" || status=$?
[ "$status" = 1 ] || fail "a PNG without cairo: status $status"
grep -q "^quendril-preview: $work/out.png: this build draws SVG only" "$work/refused" || fail "refusal: $(cat "$work/refused")"
[ ! -e "$work/out.png" ] || fail "a PNG was written"
"$preview" "$work/out.pas" "$work/out.svg" || fail "no SVG without cairo"
echo "plain build test passed"
