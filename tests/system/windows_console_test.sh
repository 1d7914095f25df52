#!/usr/bin/env bash
# On a console, quendril-check and quendril-preview show a file's name, UTF-8 inside,
# as its characters. wine gives a program on a pseudo-terminal a console of its own:
# what reaches it through WriteConsoleW comes out as UTF-8, while bytes written to it
# as they are come out read in the console's code page ("absent_ä" as "absent_├ñ").
#   tests/system/windows_console_test.sh CHECK_EXE PREVIEW_EXE EMULATOR...
set -euo pipefail
check=$1
preview=$2
shift 2
command -v script >/dev/null || { echo "FAIL: script is needed (Debian: bsdutils)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# What the command shows on a console, its cursor movements left out.
on_console() {
  (cd "$work" && script -qec "$(printf '%q ' "$@")" /dev/null) | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}
shown=$(on_console "$@" "$check" 'absent_ä.pem' || true)
[[ "$shown" == *'absent_ä.pem:'*'No'* ]] || fail "quendril-check on a console showed: $shown"
shown=$(on_console "$@" "$preview" 'absent_ä.pas' out.svg || true)
[[ "$shown" == *'absent_ä.pas:'*'No'* ]] || fail "quendril-preview on a console showed: $shown"
echo "Windows console test passed"
