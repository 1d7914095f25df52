#!/usr/bin/env bash
# cmake --install into a fresh prefix holds the three programs, the QUENDRIL link
# (listed in the install manifest), and the manual pages, and every name runs. Where
# the file system ignores case (forced here), the link is left out, not put over the
# program.
#   tests/packaging/install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
for program in quendril quendril-check quendril-preview; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
  [ -f "$prefix/share/man/man1/$program.1" ] || fail "share/man/man1/$program.1 missing"
done
# The docs the manual pages send readers to.
for doc in README.md pem-format.md pas-format.md design.md; do
  [ -f "$prefix/share/doc/quendril/$doc" ] || fail "share/doc/quendril/$doc missing"
done
# Every link of the installed docs names a file installed beside them.
docs=$prefix/share/doc/quendril
for doc in "$docs"/*.md; do
  targets=$(grep -o '](\([^)#:]*\)[)#]' "$doc" | sed 's/^](//; s/.$//' || true)
  for target in $targets; do
    [ -f "$docs/$target" ] || fail "${doc##*/} links to $target, which is not installed"
  done
done
grep -q "fuzz/README.md in the source tree" "$docs/README.md" || fail "README.md: no plain name for fuzz/README.md"
for page in quendril quendril-check quendril-preview; do
  grep -q "share/doc/quendril" "$prefix/share/man/man1/$page.1" || fail "$page.1 does not name share/doc/quendril"
done
[ -L "$prefix/bin/QUENDRIL" ] || fail "bin/QUENDRIL is not a symbolic link"
[ "$(readlink "$prefix/bin/QUENDRIL")" = quendril ] || fail "bin/QUENDRIL does not name quendril"
grep -qx "$prefix/bin/QUENDRIL" "$build/install_manifest.txt" || fail "bin/QUENDRIL is not in install_manifest.txt"

for name in quendril QUENDRIL; do
  status=0
  "$prefix/bin/$name" 2>"$prefix/usage" || status=$?
  [ "$status" = 2 ] || fail "$name without arguments: status $status"
  grep -q "Usage:  QUENDRIL infile.pem outfile.pas percent" "$prefix/usage" || fail "$name: no usage screen"
  for asked in --help -h --version -V; do
    status=0
    "$prefix/bin/$name" "$asked" 2>"$prefix/asked" || status=$?
    [ "$status" = 0 ] || fail "$name $asked: status $status"
    cmp -s "$prefix/usage" "$prefix/asked" || fail "$name $asked: not the usage screen"
  done
  "$prefix/bin/$name" "$source/examples/example.pem" "$prefix/out.pas" 95 2>"$prefix/console"
  cmp -s "$prefix/out.pas" "$source/examples/example.pas" || fail "$name: wrong output"
  printf 'Done.\r\n' | cmp -s - "$prefix/console" || fail "$name: wrong console text"
done
"$prefix/bin/quendril-check" "$source/examples/example.pem" 95 >"$prefix/check" || fail "quendril-check found something"
"$prefix/bin/quendril-preview" "$prefix/out.pas" "$prefix/out.svg" || fail "quendril-preview failed"
grep -q "<svg" "$prefix/out.svg" || fail "quendril-preview wrote no picture"
for program in quendril-check quendril-preview; do
  "$prefix/bin/$program" --help >"$prefix/help" 2>"$prefix/help-errors" || fail "$program --help: status $?"
  grep -q "^usage: $program" "$prefix/help" || fail "$program --help: no usage on standard output"
done

# A file system that ignores case: the program stays, no link is made or listed.
other=$(mktemp -d)
trap 'rm -rf "$prefix" "$other"' EXIT
QUENDRIL_CASE_INSENSITIVE_INSTALL=1 cmake --install "$build" --prefix "$other" >"$other.log"
grep -q "Skipping: .*QUENDRIL" "$other.log" || fail "no message for the skipped link"
[ ! -e "$other/bin/QUENDRIL" ] || fail "bin/QUENDRIL made on a file system that ignores case"
[ -x "$other/bin/quendril" ] || fail "bin/quendril missing beside the skipped link"
! grep -q "/bin/QUENDRIL$" "$build/install_manifest.txt" || fail "the skipped link is in the manifest"
rm -f "$other.log"
echo "install test passed"
