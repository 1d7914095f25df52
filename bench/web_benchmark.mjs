// The page on a large PEM file in headless Chromium, beside the native converter in
// the same run: the time from choosing the file to "Done." against quendril's time
// on the same file, and the renderer's peak resident memory growth against the PAS
// file's size.
//
//   node bench/web_benchmark.mjs WASM_BUILD NATIVE_BUILD [SIZE_BYTES]   (default 100 MB)
//
// The page's time runs from the file input's change event to #status reading
// "Done.", taken in the page; quendril's is the median of three runs. The memory is
// the renderer's peak resident size, less its VmRSS before the file is chosen; the
// page's worker runs in that process. The peak is the largest VmHWM and VmRSS read
// every 5 ms until the picture is drawn: the kernel raises VmHWM only now and then,
// so memory given back by madvise before it does is missing from the last VmHWM.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { choose, openPage } from '../web/test/browser.mjs';

const [wasmBuild, nativeBuild, sizeText = String(100 * 1000 * 1000)] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendril-web-bench-'));
const pem = path.join(work, 'large.pem');
const pas = path.join(work, 'large.pas');
fs.writeFileSync(pem, spawnSync(path.join(nativeBuild, 'generate_pem'), ['--outlines', sizeText, '7'], { maxBuffer: 1 << 30 }).stdout);

const times = [];
for (let i = 0; i < 3; i++) {
  const start = process.hrtime.bigint();
  spawnSync(path.join(nativeBuild, 'quendril'), [pem, pas, '100']);
  times.push(Number(process.hrtime.bigint() - start) / 1e9);
}
times.sort((a, b) => a - b);
const nativeSeconds = times[1];
const pasSize = fs.statSync(pas).size;

function status(pid, field) {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) * 1024 : 0;
}
// The renderer processes of the browser started by this run.
function renderers(browserPid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'latin1');
      if (!cmdline.includes('--type=renderer')) continue;
      let pid = Number(entry);
      while (pid > 1 && pid !== browserPid) pid = Number(/^PPid:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      if (pid === browserPid) found.push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  return found;
}

const session = await openPage(wasmBuild);
const { page, browser } = session;
await page.evaluate(() => {
  window.benchmark = {};
  document.getElementById('pem-file').addEventListener('change', () => { window.benchmark.start = performance.now(); }, true);
  new MutationObserver(() => {
    if (document.getElementById('status').textContent === 'Done.' && !window.benchmark.done) window.benchmark.done = performance.now();
  }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
});
const pids = renderers(browser.process().pid);
const before = new Map(pids.map((pid) => [pid, status(pid, 'VmRSS')]));
const peak = new Map(before);
function sample() {
  for (const pid of pids) {
    try { peak.set(pid, Math.max(peak.get(pid), status(pid, 'VmHWM'), status(pid, 'VmRSS'))); } catch { /* gone */ }
  }
}
const sampler = setInterval(sample, 5);
const outcome = await choose(page, pem);
sample();
const afterCheck = new Map(peak);
await page.waitForFunction(() => document.getElementById('preview').dataset.drawn, { timeout: 600000 });
sample();
clearInterval(sampler);
const { start, done } = await page.evaluate(() => window.benchmark);
let growth = 0;
let renderer = 0;
for (const pid of pids) {
  const grown = peak.get(pid) - before.get(pid);
  if (grown > growth) [growth, renderer] = [grown, pid];
}
const checkGrowth = afterCheck.get(renderer) - before.get(renderer);
await session.close();
fs.rmSync(work, { recursive: true, force: true });

const pageSeconds = (done - start) / 1000;
const mb = (bytes) => (bytes / 1e6).toFixed(1);
console.log(`input: ${mb(Number(sizeText))} MB of outlines; PAS file ${mb(pasSize)} MB; page's outcome: ${outcome}`);
console.log(`time to "Done.": page ${pageSeconds.toFixed(2)} s, quendril ${nativeSeconds.toFixed(2)} s: ${(pageSeconds / nativeSeconds).toFixed(2)} times (target: 3)`);
console.log(`renderer ${renderer}: peak resident memory grew by ${mb(growth)} MB, ${mb(growth - pasSize)} MB beyond the PAS file's size (target: under 64); by the check's end ${mb(checkGrowth)} MB`);
