// The page in Debian's Chromium, headless: the bundled example checked, drawn and
// converted, also through "Try the bundled example", the download compared with the
// native converter's bytes (again at a new percent, clicked right after the percent
// is typed, and on an origin without the private file system), the page opened as a
// file, a finding's line shown, the warnings' sign, a PAS file given by mistake,
// markup in a file shown as text, the preview's pixels and the polygon under the
// pointer, the colours' contrast and the controls' labels, a file dropped on the
// page, the page on a narrow screen, a large fill seen while it is drawn, a zoom
// that ends a drawing, a failed reading during one, outlines above fills, the
// counts beside quendril-check's, and the working copies in the private storage, and the mended PEM file where there is one.
//
//   node --test browser.test.mjs   (QUENDRIL_WASM_BUILD, QUENDRIL_NATIVE_BUILD set)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { choose, downloadPas, openPage, watchDrawing } from './browser.mjs';
import { readPng } from './png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '..', '..');
const wasmBuild = path.resolve(process.env.QUENDRIL_WASM_BUILD);
const nativeBuild = path.resolve(process.env.QUENDRIL_NATIVE_BUILD);
const example = path.join(source, 'examples', 'example.pem');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendril-page-'));

// quendril-check's lines for a file, run where the file is so that it names it as the page does.
function nativeCheck(file, percent) {
  const run = spawnSync(path.join(nativeBuild, 'quendril-check'), [path.basename(file), percent], { cwd: path.dirname(file) });
  return run.stdout.toString('latin1').split('\n').filter((line) => line !== '');
}

let session;
before(async () => { session = await openPage(wasmBuild); });
after(async () => { await session.close(); });

test('the bundled example is checked and converted', async () => {
  const { page, problems } = session;
  assert.equal(await choose(page, example), 'Done.');
  const expected = nativeCheck(example, '100');
  assert.equal(await page.$eval('#summary', (e) => e.textContent), expected[expected.length - 1]);
  assert.equal(await page.$$eval('#findings li', (items) => items.length), expected.length - 1);
  assert.deepEqual(problems, []);
});

// The native converter's PAS file for the example at a percent.
function nativePas(percent) {
  const file = path.join(work, `native-example-${percent}.pas`);
  spawnSync(path.join(nativeBuild, 'quendril'), [example, file, percent]);
  return fs.readFileSync(file);
}

test('"Try the bundled example" loads the example that the build put beside the page', async () => {
  const { page } = session;
  assert.ok(fs.readFileSync(path.join(wasmBuild, 'page', 'example.pem')).equals(fs.readFileSync(example)));
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await page.click('#try-example');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Done.' &&
                             document.getElementById('download').getAttribute('aria-disabled') === 'false');
  assert.match(await page.$eval('#summary', (e) => e.textContent), /^example\.pem: 3 records/);
  const pas = await downloadPas(page, fs.mkdtempSync(path.join(work, 'download-')), 'example.pas');
  assert.ok(pas.equals(nativePas('100')));
});

test('the PAS file downloaded through #download is the native converter\'s, named after the PEM file', async () => {
  const { page } = session;
  assert.equal(await choose(page, example), 'Done.');
  const pas = await downloadPas(page, fs.mkdtempSync(path.join(work, 'download-')), 'example.pas');
  assert.ok(pas.equals(nativePas('100')));
});

test('a new percent converts the chosen file again', async () => {
  const { page } = session;
  assert.equal(await choose(page, example), 'Done.');
  await page.$eval('#percent', (e) => { e.value = '50'; e.dispatchEvent(new Event('change')); });
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Done.' &&
                             document.getElementById('download').getAttribute('aria-disabled') === 'false');
  const pas = await downloadPas(page, fs.mkdtempSync(path.join(work, 'download-')), 'example.pas');
  assert.ok(pas.equals(nativePas('50')));
  await page.$eval('#percent', (e) => { e.value = '100'; });
});

// The percent typed and Download clicked at once: the click ends the edit, which
// starts the conversion, and still gives the file at the new percent.
test('a click on Download right after a change of percent gives the file at the new percent', async () => {
  const { page } = session;
  assert.equal(await choose(page, example), 'Done.');
  await page.click('#percent', { clickCount: 3 });
  await page.keyboard.type('37.5');
  const folder = fs.mkdtempSync(path.join(work, 'download-'));
  const pas = await downloadPas(page, folder, 'example.pas');
  assert.ok(pas.equals(nativePas('37.5')));
  assert.equal(fs.readdirSync(folder).length, 1);
  assert.equal(await page.$eval('#download', (e) => e.textContent), 'Download the PAS file');
  // While a conversion is under way the button says so: read in the task that starts
  // it, as the example's conversion may be over before another look could be taken.
  const during = await page.$eval('#percent', (e) => {
    e.value = '100';
    e.dispatchEvent(new Event('change'));
    const button = document.getElementById('download');
    return [button.textContent, button.getAttribute('aria-disabled')];
  });
  assert.deepEqual(during, ['Converting…', 'true']);
  await page.waitForFunction(() => document.getElementById('download').getAttribute('aria-disabled') === 'false');
});

test('opened as a file, the page says that it must be served, and how', async () => {
  const page = await session.browser.newPage();
  try {
    const folder = path.join(wasmBuild, 'page');
    await page.goto(`file://${folder}/index.html`, { waitUntil: 'load' });
    assert.equal(await page.$eval('#serve-notice', (e) => e.checkVisibility()), true);
    const command = await page.$eval('#serve-command', (e) => e.textContent);
    assert.equal(command, `python3 -m http.server 8000 --bind 127.0.0.1 --directory ${folder}`);
    // The README's own command, for the folder the build makes.
    const readme = fs.readFileSync(path.join(source, 'README.md'), 'utf8');
    assert.ok(readme.includes(command.replace(folder, 'build-wasm/page')), 'the README serves the page so');
    assert.equal(await page.$eval('#pem-file', (e) => e.disabled), true);
  } finally {
    await page.close();
  }
  // Served, the page shows no such notice.
  assert.equal(await session.page.$eval('#serve-notice', (e) => e.checkVisibility()), false);
});

// A new percent while the first conversion still runs: what that one says comes too
// late, and the click waits for the conversion at the new percent.
test('a click on Download during a conversion begun before the last change of percent gives the latest', async () => {
  const { page } = session;
  const file = path.join(work, 'large.pem');
  fs.writeFileSync(file, spawnSync(path.join(nativeBuild, 'generate_pem'), ['5000000', '12'], { maxBuffer: 1 << 26 }).stdout);
  await page.$eval('#percent', (e) => { e.value = '100'; });
  await page.evaluate(() => { document.getElementById('pem-file').value = ''; });
  await (await page.$('#pem-file')).uploadFile(file);
  await page.$eval('#percent', (e) => { e.value = '40'; e.dispatchEvent(new Event('change')); });
  const pas = await downloadPas(page, fs.mkdtempSync(path.join(work, 'download-')), 'large.pas');
  const expected = path.join(work, 'large-40.pas');
  spawnSync(path.join(nativeBuild, 'quendril'), [file, expected, '40']);
  assert.ok(pas.equals(fs.readFileSync(expected)), 'the PAS file at 40 %');
  await page.waitForFunction(() => document.getElementById('preview').dataset.drawn, { timeout: 60000 });
  await page.$eval('#percent', (e) => { e.value = '100'; });
});

// Without the private file system (an origin that is not secure) the worker reads
// the file in slices and gathers the PAS file in memory.
test('on an origin that is not secure the page converts and draws as well', async () => {
  const insecure = await openPage(wasmBuild, { host: 'quendril.test' });
  try {
    const { page, problems } = insecure;
    assert.equal(await page.evaluate(() => window.isSecureContext), false);
    assert.equal(await choose(page, example), 'Done.');
    const pas = await downloadPas(page, fs.mkdtempSync(path.join(work, 'download-')), 'example.pas');
    assert.ok(pas.equals(nativePas('100')));
    await page.waitForFunction(() => document.getElementById('preview').dataset.drawn);
    assert.deepEqual(problems, []);
  } finally {
    await insecure.close();
  }
});

test('choosing a finding shows its line with the column marked', async () => {
  const { page } = session;
  const file = path.join(here, 'fixtures', 'findings.pem');
  await choose(page, file);
  const expected = nativeCheck(file, '100');
  assert.deepEqual(await page.$$eval('#findings li', (items) => items.map((i) => i.textContent.length > 0)),
                   expected.slice(0, -1).map(() => true));
  // The second finding: line 7, column 75.
  const buttons = await page.$$('#findings button');
  await buttons[1].focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('line-view').hidden);
  const line = fs.readFileSync(file, 'latin1').split('\r\n')[6];
  assert.equal(await page.$eval('#line-text', (e) => e.textContent), line);
  assert.equal(await page.$eval('#line-text mark', (e) => e.textContent), line[74]);
  assert.match(await page.$eval('#findings button[aria-pressed=true]', (e) => e.textContent), /^7:75warning/);
});

test('a sign by Download counts the check\'s warnings', async () => {
  const { page } = session;
  const file = path.join(here, 'fixtures', 'findings.pem');
  await choose(page, file);
  const warnings = nativeCheck(file, '100').filter((line) => / warning: /.test(line)).length;
  assert.ok(warnings > 1);
  await page.waitForFunction(() => !document.getElementById('download-warning').hidden);
  assert.equal(await page.$eval('#download-warning', (e) => e.textContent), `${warnings} warnings: the fill may not be what the drawing shows`);
  await choose(page, example);
  assert.equal(await page.$eval('#download-warning', (e) => e.checkVisibility()), false);
});

test('a PAS file given by mistake is told above everything else', async () => {
  const { page } = session;
  assert.equal(await choose(page, path.join(source, 'examples', 'example.pas')), 'Done.');
  await page.waitForFunction(() => !document.getElementById('notice').hidden);
  assert.match(await page.$eval('#notice', (e) => e.textContent), /^example\.pas: this is a PAS file, not a PEM file/);
  const [noticeTop, statusTop] = await page.evaluate(() =>
    ['notice', 'status'].map((id) => document.getElementById(id).getBoundingClientRect().top));
  assert.ok(noticeTop < statusTop);
});

test('markup in the file shows as text', async () => {
  const { page } = session;
  const file = path.join(here, 'fixtures', 'markup.pem');
  await choose(page, file);
  const text = await page.$eval('#findings', (e) => e.textContent);
  assert.ok(text.includes('"<b>&amp;"'), text);
  assert.equal(await page.$$eval('#findings b, #findings script, #line-text b', (e) => e.length), 0);
  await page.click('#findings button');
  await page.waitForFunction(() => !document.getElementById('line-view').hidden);
  assert.ok((await page.$eval('#line-text', (e) => e.textContent)).includes('<b>&amp; 0 300 200'));
});

test('the preview shows the fill inside the square and the background outside', async () => {
  const { page } = session;
  await choose(page, example);
  await page.waitForFunction(() => document.getElementById('preview').dataset.drawn);
  const canvas = await page.$('#preview');
  const shot = await canvas.screenshot({ path: path.join(wasmBuild, 'preview-screenshot.png') });
  await page.screenshot({ path: path.join(wasmBuild, 'page-screenshot.png'), fullPage: true });
  const png = readPng(Buffer.from(shot));
  const view = await page.evaluate(() => JSON.parse(document.getElementById('preview').dataset.view));
  const border = await canvas.evaluate((e) => parseFloat(getComputedStyle(e).borderLeftWidth));
  const at = (x, y) => png.pixel(Math.round((x - view.ox) * view.k + border), Math.round((view.oy - y) * view.k + border));
  // The example's first polygon covers 0..300 by 0..200 from (100, 100), placed at
  // fill x 0..1022, y 170..851: a point well inside it, and the margin beyond the square.
  const inside = at(150, 300);
  const isFill = ([r, g, b]) => b > r + 40 && b > 150;
  assert.ok(isFill(inside), `fill colour inside, got ${inside}`);
  for (const [x, y] of [[-8, 512], [1032, 512], [512, -8], [512, 1032], [900, 100]]) {
    assert.deepEqual(at(x, y), [255, 255, 255], `background at ${x}, ${y}`);
  }
  const title = await page.evaluate(async (px, py) => {
    const c = document.getElementById('preview');
    const r = c.getBoundingClientRect();
    c.dispatchEvent(new PointerEvent('pointermove', { clientX: r.left + px, clientY: r.top + py, bubbles: true }));
    const output = document.getElementById('polygon-title');
    for (let i = 0; i < 100 && output.textContent === 'none'; i++) await new Promise((done) => setTimeout(done, 20));
    return output.textContent;
  }, (150 - view.ox) * view.k, (view.oy - 300) * view.k);
  // Named by the line of its @POLY record in the PEM file, as the findings count lines.
  assert.equal(title, 'tile 0: 5 pairs, line 6');
});

test('every text meets a contrast of 4.5:1 and every control has a label', async () => {
  const { page } = session;
  await choose(page, path.join(here, 'fixtures', 'findings.pem'));
  await page.click('#findings button');
  await page.waitForFunction(() => !document.getElementById('line-view').hidden);
  const failures = await page.evaluate(() => {
    const channel = (c) => { const s = c / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
    const parse = (colour) => colour.match(/[\d.]+/g).map(Number);
    const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    const background = (element) => {
      for (let e = element; e; e = e.parentElement) {
        const c = parse(getComputedStyle(e).backgroundColor);
        if (c.length < 4 || c[3] > 0) return c.slice(0, 3);
      }
      return [255, 255, 255];
    };
    const found = [];
    for (const element of document.querySelectorAll('body *')) {
      const hasText = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
      if (!hasText || element.getClientRects().length === 0) continue;
      const fg = luminance(parse(getComputedStyle(element).color));
      const bg = luminance(background(element));
      const ratio = (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
      if (ratio < 4.5) found.push(`${element.tagName}#${element.id}.${element.className}: ${ratio.toFixed(2)}`);
    }
    for (const control of document.querySelectorAll('input, button, canvas, a.button')) {
      const named = control.labels?.length > 0 || control.getAttribute('aria-label') || control.textContent.trim();
      if (!named) found.push(`${control.tagName}#${control.id} has no label`);
    }
    return found;
  });
  assert.deepEqual(failures, []);
  // Tab reaches the file, the percent, the download, the zoom and the preview.
  await page.focus('body');
  const reached = new Set();
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement.id));
  }
  for (const id of ['pem-file', 'try-example', 'percent', 'download', 'zoom-in', 'zoom-out', 'zoom-reset', 'preview']) {
    assert.ok(reached.has(id), `${id} is reached by Tab`);
  }
});

test('a file dropped on the page is checked and converted as one chosen', async () => {
  const { page } = session;
  const findings = path.join(here, 'fixtures', 'findings.pem');
  await choose(page, example);
  await page.evaluate(() => {
    document.getElementById('status').textContent = '';
    document.getElementById('summary').textContent = '';
  });
  // A real drag of the file from outside the browser, dropped on the findings list.
  const box = await (await page.$('#check-heading')).boundingBox();
  const point = { x: box.x + 10, y: box.y + 5 };
  const data = { items: [], files: [findings], dragOperationsMask: 1 };
  const cdp = await page.createCDPSession();
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await cdp.send('Input.dispatchDragEvent', { type, ...point, data });
  }
  await page.waitForFunction(() => document.getElementById('summary').textContent !== '' &&
                             document.getElementById('status').textContent !== 'Working…', { timeout: 60000 });
  const expected = nativeCheck(findings, '100');
  assert.equal(await page.$eval('#summary', (e) => e.textContent), expected[expected.length - 1]);
  assert.equal(await page.$$eval('#findings li', (items) => items.length), expected.length - 1);
  assert.match(await page.$eval('#progress-label', (e) => e.textContent), /^findings\.pem/);
});

test('on a screen 360 pixels wide nothing scrolls sideways and every control is in reach', async () => {
  const page = await session.browser.newPage();
  try {
    await page.setViewport({ width: 360, height: 740, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    await page.goto(session.url, { waitUntil: 'load' });
    // Long findings and a long line of the file shown, as the page holds them at its widest.
    await choose(page, path.join(here, 'fixtures', 'findings.pem'));
    await page.click('#findings li:nth-child(2) button');
    await page.waitForFunction(() => !document.getElementById('line-view').hidden);
    await page.waitForFunction(() => document.getElementById('preview').dataset.drawn);
    await page.screenshot({ path: path.join(wasmBuild, 'page-narrow-screenshot.png'), fullPage: true });
    const layout = await page.evaluate(() => {
      const controls = ['pem-file', 'try-example', 'percent', 'download', 'zoom-in', 'zoom-out', 'zoom-reset', 'preview', 'findings'];
      return {
        scrollWidth: document.documentElement.scrollWidth,
        width: document.documentElement.clientWidth,
        controls: controls.map((id) => {
          const r = document.getElementById(id).getBoundingClientRect();
          return { id, left: r.left, right: r.right, width: r.width, height: r.height };
        }),
      };
    });
    assert.equal(layout.width, 360);
    assert.ok(layout.scrollWidth <= layout.width, `the page is ${layout.scrollWidth} pixels wide`);
    for (const c of layout.controls) {
      assert.ok(c.left >= 0 && c.right <= layout.width && c.width > 0 && c.height > 0, `${c.id} at ${c.left}..${c.right}`);
    }
    // The line scrolls inside its box, its marked column in sight.
    const [mark, box] = await page.evaluate(() => ['#line-text mark', '#line-text'].map((selector) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      return [r.left, r.right];
    }));
    assert.ok(mark[0] >= box[0] && mark[1] <= box[1], `the mark at ${mark}, the line's box at ${box}`);
    // The buttons can be touched: 24 pixels at least each way.
    for (const c of layout.controls.filter((c) => c.id.startsWith('zoom'))) {
      assert.ok(c.width >= 24 && c.height >= 24, `${c.id} is ${c.width} by ${c.height}`);
    }
    // A tap on the zoom button zooms the picture.
    const before = await page.$eval('#preview', (e) => JSON.parse(e.dataset.view).k);
    await page.tap('#zoom-in');
    await page.waitForFunction((k) => JSON.parse(document.getElementById('preview').dataset.view).k > k, {}, before);
  } finally {
    await page.close();
  }
});

// A fill that takes the page a few seconds to draw: 2 MB of large crossing polygons.
let slowFill = null;
function slowFillFile() {
  if (!slowFill) {
    slowFill = path.join(work, 'slow.pem');
    const run = spawnSync(path.join(nativeBuild, 'generate_pem'), ['2000000', '11'], { maxBuffer: 1 << 26 });
    fs.writeFileSync(slowFill, run.stdout);
  }
  return slowFill;
}

test('a large fill is shown as it is drawn, the label and the bar moving, until it is whole', async () => {
  const { page, problems } = session;
  const samples = await watchDrawing(page);
  assert.equal(await choose(page, slowFillFile()), 'Done.');
  const seen = await samples();
  const drawing = seen.filter((s) => s.drawn === null && /^Drawing slow\.pem: \d+ %$/.test(s.label));
  // Polygons on the canvas while the drawing is still under way, more of them later.
  const partial = drawing.filter((s) => s.polygon > 0);
  assert.ok(partial.length > 0, `no polygon seen before the drawing ended: ${JSON.stringify(seen.slice(-3))}`);
  assert.ok(new Set(drawing.map((s) => s.label)).size >= 3, 'the label moves while it draws');
  assert.ok(new Set(drawing.map((s) => s.value)).size >= 3, 'the bar moves while it draws');
  const last = seen[seen.length - 1];
  assert.ok(last.polygon > partial[0].polygon);
  assert.equal(last.label, 'slow.pem: drawn');
  assert.deepEqual(problems, []);
});

test('a zoom made while a fill is drawn ends that drawing: the latest request is drawn, not those before it', async () => {
  const { page } = session;
  assert.equal(await choose(page, slowFillFile()), 'Done.');
  await page.waitForFunction(() => /^Drawing/.test(document.getElementById('progress-label').textContent));
  await page.evaluate(() => {
    const canvas = document.getElementById('preview');
    window.drawnViews = [];
    new MutationObserver(() => window.drawnViews.push(JSON.parse(canvas.dataset.view).k))
      .observe(canvas, { attributes: true, attributeFilter: ['data-drawn'] });
  });
  for (let i = 0; i < 3; i++) await page.click('#zoom-in');
  await page.waitForFunction(() => window.drawnViews.length > 0, { timeout: 60000 });
  // Give a wrongly served request the time to come as well.
  await new Promise((r) => setTimeout(r, 1000));
  const drawn = await page.evaluate(() => window.drawnViews);
  const fitted = await page.evaluate(() => {
    const c = document.getElementById('preview');
    return Math.min(c.width, c.height);
  });
  assert.equal(drawn.length, 1, `drawn at ${drawn}`);
  // Three zooms by 1.25 from the view that fits the picture.
  assert.ok(Math.abs(drawn[0] / (fitted / 1056) - 1.25 ** 3) < 0.02, `drawn at ${drawn[0]}`);
});

test('a failed reading during the drawing is told on the page', async () => {
  const { page } = session;
  assert.equal(await choose(page, slowFillFile()), 'Done.');
  await page.waitForFunction(() => /^Drawing/.test(document.getElementById('progress-label').textContent));
  const [worker] = page.workers();
  // The working copy's reads fail from now on, as a failing disk would make them.
  await worker.evaluate(() => {
    self.keptRead = FileSystemSyncAccessHandle.prototype.read;
    FileSystemSyncAccessHandle.prototype.read = () => { throw new DOMException('unreadable', 'InvalidStateError'); };
  });
  try {
    await page.waitForFunction(() => !document.getElementById('preview-error').hidden, { timeout: 60000 });
    assert.match(await page.$eval('#preview-error', (e) => e.textContent), /^The drawing stopped: .+/);
    assert.equal(await page.$eval('#progress-label', (e) => e.textContent), 'slow.pem: not drawn');
  } finally {
    await worker.evaluate(() => { FileSystemSyncAccessHandle.prototype.read = self.keptRead; });
  }
});

// Two squares, the larger one later, so that its translucent fill lies over the
// smaller one's outline.
test('every outline is drawn above every fill', async () => {
  const { page } = session;
  const file = path.join(here, 'fixtures', 'nested.pem');
  spawnSync(path.join(nativeBuild, 'quendril'), [file, path.join(work, 'nested.pas'), '100']);
  await choose(page, file);
  await page.waitForFunction(() => document.getElementById('preview').dataset.drawn);
  // Zoomed in until the outline is 4 pixels wide, around the middle.
  for (let i = 0; i < 6; i++) {
    const drawn = await page.$eval('#preview', (e) => e.dataset.drawn);
    await page.click('#zoom-in');
    await page.waitForFunction((d) => document.getElementById('preview').dataset.drawn !== d, {}, drawn);
  }
  const view = await page.evaluate(() => JSON.parse(document.getElementById('preview').dataset.view));
  assert.ok(view.k >= 2, `at ${view.k} pixels per unit`);
  const pas = fs.readFileSync(path.join(work, 'nested.pas'), 'latin1');
  const [x1, y1, , , , y2] = pas.split('\r\n').find((l) => l.startsWith('@TILELINE 0 ')).split(' ').slice(3).map(Number);
  // Read from the canvas itself: a screenshot of the element may resize the page, which fits the view again.
  const pixel = await page.evaluate((px, py) =>
    Array.from(document.getElementById('preview').getContext('2d').getImageData(px, py, 1, 1).data.slice(0, 3)),
  Math.floor((x1 - view.ox) * view.k), Math.floor((view.oy - (y1 + y2) / 2) * view.k));
  const outline = [0x08, 0x30, 0x6b];
  assert.ok(pixel.every((c, i) => Math.abs(c - outline[i]) <= 2), `the inner square's outline at its left edge is ${pixel}`);
});

test('the page counts the points outside the square as quendril-check and quendril-preview do', async () => {
  const { page } = session;
  const file = path.join(here, 'fixtures', 'outside.pem');
  await choose(page, file);
  await page.waitForFunction(() => document.getElementById('preview-note').textContent !== '');
  const note = await page.$eval('#preview-note', (e) => e.textContent);
  const summary = nativeCheck(file, '100').pop();
  const checked = /; (\d+) points outside the square$/.exec(summary);
  const pas = path.join(work, 'outside.pas');
  spawnSync(path.join(nativeBuild, 'quendril'), [file, pas, '100']);
  spawnSync(path.join(nativeBuild, 'quendril-preview'), ['--quiet', pas, path.join(work, 'outside.svg')]);
  const drawn = /<desc>(\d+) points lie/.exec(fs.readFileSync(path.join(work, 'outside.svg'), 'latin1'));
  assert.equal(checked[1], '5');
  assert.equal(drawn[1], '5');
  assert.equal(note, '2 polygons, 9 pairs, 5 of them outside the square.');
});

// The page's private storage as a page of the same origin sees it that does not load
// working_copy.js (which would clear it): each entry's name and size.
async function storedCopies(page, shown) {
  await page.bringToFront();
  await page.reload({ waitUntil: 'load' });
  const found = await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const entries = {};
    for await (const [name, handle] of root.entries()) entries[name] = (await handle.getFile()).size;
    return entries;
  });
  // The page that shows the file goes on in front.
  if (shown && !shown.isClosed()) await shown.bringToFront();
  return found;
}

test('the working copies stay while the page shows their file and go when it goes', async () => {
  const own = await openPage(wasmBuild);
  try {
    const { browser, page, url } = own;
    const findings = path.join(here, 'fixtures', 'findings.pem');
    assert.equal(await choose(page, findings), 'Done.');
    const lister = await browser.newPage();
    await lister.goto(`${url}style.css`, { waitUntil: 'load' });
    const pasSize = (percent) => {
      const file = path.join(work, `findings-${percent}.pas`);
      spawnSync(path.join(nativeBuild, 'quendril'), [findings, file, percent]);
      return fs.statSync(file).size;
    };
    const first = await storedCopies(lister, page);
    const names = Object.keys(first).sort();
    assert.equal(names.length, 2, JSON.stringify(first));
    const [input, output] = names;
    assert.match(input, /^quendril-.+-input$/);
    assert.equal(output, input.replace(/input$/, 'output.pas'));
    assert.deepEqual(first, { [input]: fs.statSync(findings).size, [output]: pasSize('100') });

    // A new percent, a finding's line and a second download use them.
    await page.$eval('#percent', (e) => { e.value = '50'; e.dispatchEvent(new Event('change')); });
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Done.' &&
                               document.getElementById('download').getAttribute('aria-disabled') === 'false');
    assert.deepEqual(await storedCopies(lister, page), { [input]: fs.statSync(findings).size, [output]: pasSize('50') });
    await page.click('#findings li:nth-child(2) button');
    await page.waitForFunction(() => !document.getElementById('line-view').hidden);
    for (let i = 0; i < 2; i++) {
      const pas = await downloadPas(page, fs.mkdtempSync(path.join(work, 'download-')), 'findings.pas');
      assert.equal(pas.length, pasSize('50'));
    }

    // Another file: the first one's copies are gone, its own are there.
    await page.$eval('#percent', (e) => { e.value = '100'; });
    assert.equal(await choose(page, example), 'Done.');
    assert.deepEqual(await storedCopies(lister, page), { [input]: fs.statSync(example).size, [output]: nativePas('100').length });

    // The page closed: its copies are emptied at once. Their removal is mostly cut off
    // with the page, and the next opening removes them; now and then the browser lets it
    // take one of them first.
    await page.close();
    const closed = await storedCopies(lister, page);
    assert.ok(Object.keys(closed).every((name) => name === input || name === output), JSON.stringify(closed));
    assert.ok(Object.values(closed).every((size) => size === 0), JSON.stringify(closed));
    const again = await browser.newPage();
    await again.goto(url, { waitUntil: 'load' });
    assert.equal(await choose(again, example), 'Done.');
    const reopened = await storedCopies(lister, again);
    assert.equal(Object.keys(reopened).length, 2);
    assert.ok(!(input in reopened), 'the copies of the page closed are removed when the page opens again');

    // The page left for another: its copies are emptied, and removed as far as the
    // browser lets the page finish.
    await again.goto(`${url}style.css`, { waitUntil: 'load' });
    const leftBehind = await storedCopies(lister);
    assert.ok(Object.values(leftBehind).every((size) => size === 0), JSON.stringify(leftBehind));

    // Closed while the copy of a file is being made (each block read slowly here): that
    // copy is emptied too.
    const third = await browser.newPage();
    await third.goto(url, { waitUntil: 'load' });
    for (let i = 0; i < 200 && third.workers().length === 0; i++) await new Promise((r) => setTimeout(r, 25));
    const [worker] = third.workers();
    await worker.evaluate(() => {
      const read = ReadableStreamBYOBReader.prototype.read;
      ReadableStreamBYOBReader.prototype.read = async function (view) {
        await new Promise((resolve) => setTimeout(resolve, 300));
        return read.call(this, view);
      };
    });
    const slow = path.join(work, 'copied.pem');
    fs.writeFileSync(slow, spawnSync(path.join(nativeBuild, 'generate_pem'), ['5000000', '13'], { maxBuffer: 1 << 26 }).stdout);
    await (await third.$('#pem-file')).uploadFile(slow);
    await third.waitForFunction(() => /^Reading copied\.pem: [1-9]/.test(document.getElementById('progress-label').textContent),
                                { polling: 50 });
    const copying = await storedCopies(lister);
    assert.ok(Object.values(copying).some((size) => size > 0), JSON.stringify(copying));
    await third.bringToFront();
    await third.close();
    const left = await storedCopies(lister);
    assert.ok(Object.values(left).every((size) => size === 0), JSON.stringify(left));
  } finally {
    await own.close();
  }
});

// The mended PEM file: offered where quendril-check --fix mends something, with the
// list of what it mended, and the download is the native --fix output; not offered
// for a file that needs no mending.
test('a file that can be mended offers the mended PEM file, the native --fix output', async () => {
  const { page } = session;
  const file = path.join(work, 'marked.pem');
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), fs.readFileSync(example)]));
  await choose(page, file);
  await page.waitForFunction(() => document.getElementById('mend').dataset.told === 'true');
  assert.equal(await page.$eval('#mend', (e) => e.hidden), false);
  const items = await page.$$eval('#mended li', (list) => list.map((item) => item.textContent));
  assert.deepEqual(items, ['byte-order-mark (1): the UTF-8 byte-order mark removed']);
  const native = path.join(work, 'native-mended.pem');
  fs.rmSync(native, { force: true });
  spawnSync(path.join(nativeBuild, 'quendril-check'), ['--fix', native, file]);
  const mended = await downloadPas(page, fs.mkdtempSync(path.join(work, 'download-')), 'marked-mended.pem', '#mend-download');
  assert.ok(mended.equals(fs.readFileSync(native)));

  assert.equal(await choose(page, example), 'Done.');
  await page.waitForFunction(() => document.getElementById('mend').dataset.told === 'true');
  assert.equal(await page.$eval('#mend', (e) => e.hidden), true);
  assert.equal(await page.$$eval('#mended li', (list) => list.length), 0);
});
