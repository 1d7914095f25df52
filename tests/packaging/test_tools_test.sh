#!/usr/bin/env bash
# Configuring the tests where their tools are missing stops at once and names each
# of them with its Debian package. The tools are hidden from CMake's search, not
# removed: the folders they live in are ignored, GoogleTest is refused outright.
#   tests/packaging/test_tools_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

status=0
cmake -S "$source" -B "$work/hidden" -DQUENDRIL_TESTS=ON -DCMAKE_MAKE_PROGRAM="$(command -v make)" \
  -DCMAKE_CXX_COMPILER="$(command -v c++)" -DPKG_CONFIG_EXECUTABLE="$(command -v pkg-config)" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_IGNORE_PATH="/usr/bin;/bin;/usr/sbin;/sbin;/usr/local/bin" \
  >"$work/hidden.log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "configured without the tests' tools"
for missing in "GoogleTest (Debian: libgtest-dev, or its sources, Debian: googletest" \
  "groff (Debian: groff-base)" "man (Debian: man-db)" "rsvg-convert (Debian: librsvg2-bin)"; do
  grep -qF "$missing" "$work/hidden.log" || { cat "$work/hidden.log"; fail "not named: $missing"; }
done

status=0
cmake -S "$source" -B "$work/sources" -DQUENDRIL_TESTS=ON -DQUENDRIL_GTEST_SOURCE="$work/none" \
  >"$work/sources.log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "configured with GoogleTest's sources missing"
grep -qF "GoogleTest's sources in $work/none (Debian: googletest)" "$work/sources.log" ||
  { cat "$work/sources.log"; fail "the missing sources not named"; }
echo "the tests' missing tools are named when configuring"
