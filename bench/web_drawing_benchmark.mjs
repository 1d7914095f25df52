// The page drawing a large fill in headless Chromium: how soon after "Done." the
// first polygons are on the canvas, how long the whole drawing takes, and how often
// the progress label and bar moved meanwhile.
//
//   node bench/web_drawing_benchmark.mjs WASM_BUILD NATIVE_BUILD [SIZE_BYTES]   (default 20 MB)
//
// The input is generate_pem SIZE 7 (large crossing polygons, the heaviest kind for a
// canvas). The canvas is sampled at every frame (watchDrawing in web/test/browser.mjs);
// "Done." is taken by a MutationObserver in the page, on the same clock.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { choose, openPage, watchDrawing } from '../web/test/browser.mjs';

const [wasmBuild, nativeBuild, sizeText = String(20 * 1000 * 1000)] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendril-web-drawing-'));
const pem = path.join(work, 'large.pem');
fs.writeFileSync(pem, spawnSync(path.join(nativeBuild, 'generate_pem'), [sizeText, '7'], { maxBuffer: 1 << 30 }).stdout);

const session = await openPage(wasmBuild);
const { page } = session;
try {
  await page.evaluate(() => {
    new MutationObserver(() => {
      if (document.getElementById('status').textContent === 'Done.' && !window.doneAt) window.doneAt = performance.now();
    }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  });
  const samples = await watchDrawing(page);
  const outcome = await choose(page, pem);
  const seen = await samples();
  const doneAt = await page.evaluate(() => window.doneAt);
  const firstPolygon = seen.find((s) => s.polygon > 0);
  const drawing = seen.filter((s) => s.drawn === null && /^Drawing /.test(s.label));
  const end = seen[seen.length - 1];
  console.log(`input: ${fs.statSync(pem).size} bytes (generate_pem ${sizeText} 7), ${outcome}`);
  console.log(`"Done." to the first polygon's pixels on the canvas: ${Math.round(firstPolygon.at - doneAt)} ms`);
  console.log(`"Done." to the whole picture: ${Math.round(end.at - doneAt)} ms`);
  console.log(`while drawing: ${new Set(drawing.map((s) => s.label)).size} labels, ` +
              `${new Set(drawing.map((s) => s.value)).size} bar values in ${drawing.length} frames`);
} finally {
  await session.close();
  fs.rmSync(work, { recursive: true, force: true });
}
