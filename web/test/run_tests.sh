#!/usr/bin/env bash
# The page's tests: the WebAssembly module under node against the native programs,
# then the page in headless Chromium.
#
#   bash web/test/run_tests.sh WASM_BUILD [NATIVE_BUILD]
#
# WASM_BUILD is the folder of the preset wasm (build-wasm). Without NATIVE_BUILD the
# native quendril, quendril-check, quendril-preview and generate_pem are built in
# WASM_BUILD/native.
# puppeteer-core is installed from the committed package-lock.json when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
wasm=$(cd "${1:?usage: run_tests.sh WASM_BUILD [NATIVE_BUILD]}" && pwd)
native=${2:-}
if [ -z "$native" ]; then
  native=$wasm/native
  # The wasm preset's toolchain must not reach the native build.
  env -u CMAKE_TOOLCHAIN_FILE cmake -S "$source" -B "$native" -DCMAKE_BUILD_TYPE=Release -DQUENDRIL_BENCH=ON >/dev/null
  cmake --build "$native" -j8 --target quendril quendril-check quendril-preview generate_pem >/dev/null
fi
native=$(cd "$native" && pwd)
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund >/dev/null)
fi
export QUENDRIL_WASM_BUILD=$wasm QUENDRIL_NATIVE_BUILD=$native
cd "$here"
node --test --test-concurrency=1 node_identity.test.mjs browser.test.mjs
