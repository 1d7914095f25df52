#!/usr/bin/env bash
# cmake --install into a fresh prefix holds the program under both its names and its
# manual page, and both names run.
#   tests/packaging/install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
[ -x "$prefix/bin/quendril" ] || fail "bin/quendril missing"
[ -L "$prefix/bin/QUENDRIL" ] || fail "bin/QUENDRIL is not a symbolic link"
[ "$(readlink "$prefix/bin/QUENDRIL")" = quendril ] || fail "bin/QUENDRIL does not name quendril"
for page in quendril.1 quendril-preview.1; do
  [ -f "$prefix/share/man/man1/$page" ] || fail "share/man/man1/$page missing"
done
[ -x "$prefix/bin/quendril-preview" ] || fail "bin/quendril-preview missing"

for name in quendril QUENDRIL; do
  status=0
  "$prefix/bin/$name" 2>"$prefix/usage" || status=$?
  [ "$status" = 2 ] || fail "$name without arguments: status $status"
  grep -q "Usage:  QUENDRIL infile.pem outfile.pas percent" "$prefix/usage" || fail "$name: no usage screen"
  "$prefix/bin/$name" "$source/examples/example.pem" "$prefix/out.pas" 95 2>"$prefix/console"
  cmp -s "$prefix/out.pas" "$source/examples/example.pas" || fail "$name: wrong output"
  printf 'Done.\r\n' | cmp -s - "$prefix/console" || fail "$name: wrong console text"
done
"$prefix/bin/quendril-preview" "$prefix/out.pas" "$prefix/out.svg" || fail "quendril-preview failed"
grep -q "<svg" "$prefix/out.svg" || fail "quendril-preview wrote no picture"
echo "install test passed"
