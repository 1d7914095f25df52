// The WebAssembly module against the native programs, under node: every input of the
// corpus converted by both and checked by both, the PAS files, the console texts and
// the check's output compared byte for byte.
//
//   node --test node_identity.test.mjs   (QUENDRIL_WASM_BUILD, QUENDRIL_NATIVE_BUILD set)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { corpus } from './corpus.mjs';
import { loadModule, wrap } from './wasm_module.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '..', '..');
const wasmBuild = process.env.QUENDRIL_WASM_BUILD;
const nativeBuild = process.env.QUENDRIL_NATIVE_BUILD;
const native = (name) => path.join(nativeBuild, name);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendril-web-'));
const web = wrap(loadModule(wasmBuild));

// The percents a command line may give, the odd ones among them.
const PERCENTS = ['100', '95', '50.5', '0', '-20', '150', '1e400', '+INF', '12abc', ' 7', '', '0.0001'];

const cases = corpus(source, nativeBuild, work, PERCENTS);

function nativeConvert(input, output, percent) {
  fs.rmSync(output, { force: true });
  const run = spawnSync(native('quendril'), [input, output, percent]);
  return { console: run.stderr.toString('latin1'), pas: fs.existsSync(output) ? fs.readFileSync(output) : null };
}

function wasmConvert(input, output, percent) {
  fs.rmSync(output, { force: true });
  // quendril sends each line feed as CR LF; the module gives the text itself.
  const message = web.convert(input, output, percent).replaceAll('\n', '\r\n');
  return { console: message, pas: fs.existsSync(output) ? fs.readFileSync(output) : null };
}

test('the module converts every input of the corpus to the native bytes', () => {
  assert.ok(cases.length > 400, `a corpus of ${cases.length} inputs`);
  for (const input of cases) {
    for (const percent of input.percents) {
      const expected = nativeConvert(input.path, path.join(work, 'native.pas'), percent);
      const got = wasmConvert(input.path, path.join(work, 'wasm.pas'), percent);
      const what = `${input.path} at ${JSON.stringify(percent)}`;
      assert.equal(got.console, expected.console, what);
      assert.ok(got.pas !== null && expected.pas !== null ? got.pas.equals(expected.pas) : got.pas === expected.pas, what);
    }
  }
});

test('the module checks every input of the corpus as quendril-check does', () => {
  for (const input of cases) {
    for (const percent of [null, input.percents[input.percents.length - 1]]) {
      // The page's percent is never an option: behind -- as the programs' own rule asks for -NAN.
      const args = percent === null ? [input.path] : [input.path, '--', percent];
      const run = spawnSync(native('quendril-check'), args);
      const got = web.check(input.path, percent);
      const what = `${input.path} at ${JSON.stringify(percent)}`;
      assert.equal(got.output, run.stdout.toString('latin1') + run.stderr.toString('latin1'), what);
      assert.equal(got.status, run.status, what);
    }
  }
});

test('a PAS file given as the input is told apart, a PEM file is not', () => {
  const pas = path.join(source, 'examples', 'example.pas');
  assert.equal(web.check(pas, '100').pasFile, true);
  assert.equal(web.check(path.join(source, 'examples', 'example.pem'), '100').pasFile, false);
});

test('a missing file is told as the programs tell it', () => {
  const missing = path.join(work, 'no such file.pem');
  assert.equal(web.convert(missing, path.join(work, 'x.pas'), '100'), 'QUENDRIL: Unable to open file\n');
  const got = web.check(missing, null);
  assert.equal(got.status, 2);
  assert.equal(got.output, `quendril-check: ${missing}: No such file or directory\n`);
});

test('a line of a file is given whole, without its line feed', () => {
  const file = path.join(work, 'lines.txt');
  fs.writeFileSync(file, 'one\r\ntwo <&>\nthree');
  assert.deepEqual([1, 2, 3, 4, 0].map((n) => web.fileLine(file, n)), ['one\r', 'two <&>', 'three', '', '']);
});

test('the polygon under a point is the topmost one that holds it', () => {
  const file = path.join(work, 'two.pas');
  // Two squares, the second over the right half of the first.
  fs.writeFileSync(file, '@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 2\r\n' +
    '@TILELINE 0 5 100 100 300 100 300 300 100 300 100 100\r\n' +
    '@TILELINE 1 5 200 100 400 100 400 300 200 300 200 100\r\n');
  assert.equal(web.previewOpen(file), true, web.previewError());
  assert.equal(web.polygonAt(150, 200), 'tile 0: 5 pairs, line 5');
  assert.equal(web.polygonAt(250, 200), 'tile 1: 5 pairs, line 6');
  assert.equal(web.polygonAt(350, 299), 'tile 1: 5 pairs, line 6');
  assert.equal(web.polygonAt(50, 200), '');
  assert.equal(web.polygonAt(250, 350), '');
});
