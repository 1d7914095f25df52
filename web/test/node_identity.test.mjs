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
import { ITEM } from '../page/preview_view.js';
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
      // "--": a percent such as -NAN is no option.
      const args = percent === null ? ['--', input.path] : ['--', input.path, percent];
      const run = spawnSync(native('quendril-check'), args);
      const got = web.check(input.path, percent);
      const what = `${input.path} at ${JSON.stringify(percent)}`;
      assert.equal(got.output, run.stdout.toString('latin1') + run.stderr.toString('latin1'), what);
      assert.equal(got.status, run.status, what);
      // Every warning told is counted (and those only counted, past the ones printed).
      const told = got.output.split('\n').filter((line) => / warning: /.test(line)).length;
      assert.ok(got.warnings >= told && (got.warnings > 0) === (run.status === 1), `${what}: ${got.warnings} warnings`);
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

test('the polygon under a point is named by the line of its @POLY record when the PEM file is given', () => {
  const pem = path.join(here, 'fixtures', 'records.pem');
  const pas = path.join(work, 'records.pas');
  assert.equal(web.convert(pem, pas, '100'), 'Done.\n');
  assert.equal(web.previewOpen(pas), true, web.previewError());
  // Line 7 begins with "@POLY " but continues the record of line 6; line 8 is text.
  assert.equal(web.polygonAt(500, 500, pem), 'tile 1: 5 pairs, line 9');
  assert.equal(web.polygonAt(990, 850, pem), 'tile 2: 4 pairs, line 10');
  assert.equal(web.polygonAt(500, 500), 'tile 1: 5 pairs, line 7');
  assert.equal(web.polygonAt(300, 700, pem), '');
  // The example's first record is on line 6.
  const example = path.join(source, 'examples', 'example.pem');
  assert.equal(web.convert(example, pas, '100'), 'Done.\n');
  assert.equal(web.previewOpen(pas), true);
  assert.equal(web.polygonAt(150, 300, example), 'tile 0: 5 pairs, line 6');
});

test('every record of the corpus is named by a line that begins with "@POLY ", in order', () => {
  let named = 0;
  for (const input of cases) {
    const bytes = fs.readFileSync(input.path, 'latin1');
    // Where the reader's own rules move nothing: no Ctrl-Z, NUL or lone CR, no line cut at its limit.
    const lines = bytes.split('\n');
    if (/[\x00\x1a]|\r(?!\n)/.test(bytes) || lines.some((line) => line.length >= 1998)) continue;
    const pas = path.join(work, 'lines.pas');
    if (nativeConvert(input.path, pas, '100').pas === null) continue;
    // The records written, which the @TILE line (the first pass's count) need not say.
    const records = (fs.readFileSync(pas, 'latin1').match(/^@TILELINE /gm) ?? []).length;
    let before = 0;
    for (const index of new Set([0, Math.floor(records / 2), records - 1].filter((i) => i >= 0 && i < records))) {
      const line = web.recordLine(input.path, index);
      assert.ok(line > before && lines[line - 1].startsWith('@POLY '), `${input.path}: record ${index} at line ${line}`);
      before = line;
      named++;
    }
    assert.equal(web.recordLine(input.path, records), 0, input.path);
  }
  assert.ok(named > 100, `${named} records named`);
});

test('the module measures a fill as quendril-preview does: the same points outside the square', () => {
  const pas = path.join(work, 'measured.pas');
  const svg = path.join(work, 'measured.svg');
  let outside = 0;
  const inputs = [{ path: path.join(here, 'fixtures', 'outside.pem'), percents: ['100'] }, ...cases];
  for (const input of inputs) {
    const percent = input.percents[input.percents.length - 1];
    if (nativeConvert(input.path, pas, percent).pas === null) continue;
    const run = spawnSync(native('quendril-preview'), ['--quiet', pas, svg]);
    const what = `${input.path} at ${JSON.stringify(percent)}`;
    assert.equal(web.previewOpen(pas), run.status === 0, what);
    if (run.status !== 0) continue;
    const desc = /<desc>(\d+) points? lie/.exec(fs.readFileSync(svg, 'latin1'));
    const measured = web.previewMeasure();
    assert.equal(measured[6], Number(desc[1]), what);
    outside += measured[6];
  }
  assert.ok(outside > 0, 'some inputs place points outside the square');
});

test('the drawing reading hands over its items by the kinds the page names', () => {
  const file = path.join(work, 'kinds.pas');
  fs.writeFileSync(file, '@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 2\r\n' +
    '@TILELINE 0 3 -5 0 10 20 -5 0\r\n@TILELINE 1 2 7 7 7 7\r\n');
  assert.equal(web.previewOpen(file), true, web.previewError());
  assert.equal(web.previewStart(), true);
  assert.deepEqual(web.previewNext(), [
    [ITEM.record, 0, 3], [ITEM.pair, -5, 0], [ITEM.pair, 10, 20], [ITEM.pair, -5, 0], [ITEM.recordEnd, 1, 0],
    [ITEM.record, 1, 2], [ITEM.pair, 7, 7], [ITEM.pair, 7, 7], [ITEM.recordEnd, 0, 0],
  ]);
  assert.equal(web.previewNext(), 0);
  // Changed after it was measured, the file is not drawn, and the module says why.
  fs.appendFileSync(file, '@TILELINE 2 2 1 1 1 1\r\n');
  assert.equal(web.previewStart(), false);
  assert.equal(web.previewError(), 'the file changed while it was drawn');
});

test('the page draws with the colours and widths that quendril-preview\'s SVG writes', () => {
  const pas = path.join(work, 'style.pas');
  const svg = path.join(work, 'style.svg');
  nativeConvert(path.join(here, 'fixtures', 'outside.pem'), pas, '100');
  assert.equal(spawnSync(native('quendril-preview'), ['--quiet', pas, svg]).status, 0);
  const picture = fs.readFileSync(svg, 'latin1');
  const hex = (numbers, i) => '#' + numbers.slice(4 * i, 4 * i + 3).map((c) => c.toString(16).padStart(2, '0')).join('');
  const style = web.pictureStyle();
  const [background, frame, fill, outline, outsideFill, outsideOutline] = [0, 1, 2, 3, 4, 5].map((i) => hex(style, i));
  const opacity = (i) => style[4 * i + 3];
  // The SVG is drawn at one pixel per unit.
  assert.ok(picture.includes(`fill="${background}"/>`), background);
  assert.ok(picture.includes(`stroke="${frame}" stroke-width="${style[24]}"`), frame);
  // The fills in one group, their outlines drawn over all of them; the same beyond the square.
  assert.ok(picture.includes(`fill="${fill}" fill-opacity="${opacity(2)}"><g id="fills">`), fill);
  assert.ok(picture.includes(`fill="none" stroke="${outline}" stroke-width="${web.outlinePixels(1)}"`), outline);
  assert.ok(picture.includes(`fill="${outsideFill}" fill-opacity="${opacity(4)}"><g id="beyond">`), outsideFill);
  assert.ok(picture.includes(`fill="none" stroke="${outsideOutline}"`), outsideOutline);
  assert.deepEqual([opacity(0), opacity(1), opacity(3), opacity(5)], [1, 1, 1, 1]);
  // From 1 to 4 pixels, 2 units between.
  assert.deepEqual([0.1, 1, 1.5, 3].map(web.outlinePixels), [1, 2, 3, 4]);
});
