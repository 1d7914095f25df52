// The page's module under node with two builds' kernels, side by side in one run:
// each input converted by both in turn, ROUNDS times, and the medians' ratio
// printed. The outputs must be equal, byte for byte.
//
//   node bench/wasm_kernels.mjs BASE_BUILD BUILD ROUNDS FILE...
//
// Each BUILD is a folder of the preset wasm (its web-node module); BASE_BUILD is
// typically one configured with -DQUENDRIL_KERNEL=portable.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadModule, wrap } from '../web/test/wasm_module.mjs';

const [baseBuild, build, roundsText, ...inputs] = process.argv.slice(2);
const modules = [wrap(loadModule(baseBuild)), wrap(loadModule(build))];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendril-wasm-kernels-'));
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
for (const input of inputs) {
  const times = [[], []];
  for (let round = 0; round < Number(roundsText); round++) {
    modules.forEach((module, k) => {
      const start = process.hrtime.bigint();
      module.convert(input, path.join(work, `${k}.pas`), '95');
      times[k].push(Number(process.hrtime.bigint() - start) / 1e6);
    });
  }
  assert.ok(fs.readFileSync(path.join(work, '0.pas')).equals(fs.readFileSync(path.join(work, '1.pas'))), input);
  const [base, now] = times.map(median);
  console.log(`${path.basename(input)}: ${base.toFixed(0)} ms against ${now.toFixed(0)} ms, ${(now / base).toFixed(2)} of the time`);
}
fs.rmSync(work, { recursive: true });
