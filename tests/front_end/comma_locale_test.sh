#!/usr/bin/env bash
# The percent read under a locale whose decimal point is a comma: makes de_DE.UTF-8
# in a scratch folder (localedef, with Debian's locale sources) and runs the fill
# fraction's locale case there. Exit 77 (skipped) when the locale cannot be made.
#   tests/front_end/comma_locale_test.sh TESTS_PROGRAM
set -euo pipefail
program=$1
locales=$(mktemp -d)
trap 'rm -rf "$locales"' EXIT
if ! command -v localedef >/dev/null || ! localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" >/dev/null 2>&1; then
  echo "skipped: localedef cannot make de_DE.UTF-8 (Debian: locales)"
  exit 77
fi
LOCPATH=$locales QUENDRIL_TEST_COMMA_LOCALE=de_DE.UTF-8 "$program" --gtest_filter=FillFraction.TheLocalesDecimalPointIsNotRead
