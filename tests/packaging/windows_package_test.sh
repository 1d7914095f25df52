#!/usr/bin/env bash
# The Windows package as cmake --install lays it out for the zip: README.txt starts
# with the three commands in cmd's form, and they run there (under wine) as written;
# README.txt and the manuals are text with CR LF line ends, their paths in Windows
# form, no /usr/local or /dev in them.
#   tests/packaging/windows_package_test.sh BUILD_DIR SOURCE_DIR EMULATOR...
set -euo pipefail
build=$1
source=$2
shift 2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cmake --install "$build" --prefix "$folder" >/dev/null

texts=("$folder/README.txt" "$folder"/manual/quendril.txt "$folder"/manual/quendril-check.txt
  "$folder"/manual/quendril-preview.txt)
for text in "${texts[@]}"; do
  [ -s "$text" ] || fail "${text#"$folder"/} missing"
  lines=$(wc -l <"$text")
  [ "$(grep -c $'\r$' "$text")" = "$lines" ] || fail "${text#"$folder"/}: a line without CR LF"
  ! grep -q -e /usr/ -e /dev/ "$text" || fail "${text#"$folder"/}: $(grep -m1 -e /usr/ -e /dev/ "$text")"
done
for page in quendril quendril-check quendril-preview; do
  grep -q 'docs\\' "$folder/manual/$page.txt" || fail "manual/$page.txt does not name docs\\"
done
grep -q '>NUL &&' "$folder/manual/quendril-check.txt" || fail "quendril-check.txt: the script example is not cmd's"

for doc in "$folder"/docs/*.md; do
  targets=$(grep -o '](\([^)#:]*\)[)#]' "$doc" | sed 's/^](//; s/.$//' || true)
  for target in $targets; do
    [ -f "$folder/docs/$target" ] || fail "docs/${doc##*/} links to $target, which is not in the package"
  done
done

# The first three commands, as a user copies them into cmd.
mapfile -t commands < <(grep -m3 '^    quendril' "$folder/README.txt" | tr -d '\r' | sed 's/^    //')
[ "${commands[0]}" = 'quendril-check docs\example.pem 95' ] || fail "README.txt's first command: ${commands[0]}"
[ "${commands[1]}" = 'quendril docs\example.pem example.pas 95' ] || fail "README.txt's second: ${commands[1]}"
[ "${commands[2]}" = 'quendril-preview example.pas example.svg' ] || fail "README.txt's third: ${commands[2]}"
first=$(grep -n -m1 '^    quendril' "$folder/README.txt" | cut -d: -f1)
[ "$first" -le 6 ] || fail "README.txt does not start with the commands (line $first)"
for ((k = 0; k < 3; ++k)); do
  (cd "$folder" && "$@" cmd /c "${commands[$k]}") >"$folder/out" 2>&1 || fail "${commands[$k]}: $(cat "$folder/out")"
done
cmp -s "$folder/example.pas" "$source/examples/example.pas" || fail "README.txt's conversion: other bytes"
grep -q '<svg' "$folder/example.svg" || fail "README.txt's preview drew no picture"
echo "Windows package test passed"
