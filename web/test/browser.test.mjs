// The page in Debian's Chromium, headless: the bundled example checked, drawn and
// converted, the download compared with the native converter's bytes (again at a new
// percent, and on an origin without the private file system), a finding's line
// shown, a PAS file given by mistake, markup in a file shown as text, the preview's
// pixels, the colours' contrast and the controls' labels, a file dropped on the
// page, the page on a narrow screen, and the mended PEM file where there is one.
//
//   node --test browser.test.mjs   (QUENDRIL_WASM_BUILD, QUENDRIL_NATIVE_BUILD set)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { choose, downloadPas, openPage } from './browser.mjs';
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
  assert.match(title, /^tile 0: 5 pairs, line 5$/);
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
  for (const id of ['pem-file', 'percent', 'download', 'zoom-in', 'zoom-out', 'zoom-reset', 'preview']) {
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
      const controls = ['pem-file', 'percent', 'download', 'zoom-in', 'zoom-out', 'zoom-reset', 'preview', 'findings'];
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
