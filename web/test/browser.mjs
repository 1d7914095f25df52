// Debian's Chromium, headless, driven by puppeteer-core, on the page served locally.
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { servePage } from './serve.mjs';

// With host, the page is opened under that name, resolved to the local server: a
// name other than 127.0.0.1 or localhost makes an origin that is not secure.
export async function openPage(buildDir, { host } = {}) {
  const served = await servePage(path.resolve(buildDir, 'page'));
  const { server } = served;
  let { url } = served;
  const args = ['--headless=new'];
  if (host) {
    args.push(`--host-resolver-rules=MAP ${host} 127.0.0.1`);
    url = url.replace('127.0.0.1', host);
  }
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args });
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.setViewport({ width: 1000, height: 1600, deviceScaleFactor: 1 });
  await page.goto(url, { waitUntil: 'load' });
  const close = async () => { await browser.close(); server.close(); };
  return { browser, page, url, problems, close };
}

// Chooses a file through #pem-file and waits for the converter's words.
export async function choose(page, file) {
  // Emptied first, so that choosing the same file again is a change.
  await page.evaluate(() => {
    document.getElementById('status').textContent = '';
    document.getElementById('pem-file').value = '';
  });
  const input = await page.$('#pem-file');
  await input.uploadFile(file);
  await page.waitForFunction(() => {
    const text = document.getElementById('status').textContent;
    return text !== '' && text !== 'Working…' && document.getElementById('summary').textContent !== '';
  }, { timeout: 120000 });
  return page.$eval('#status', (e) => e.textContent);
}

// The PAS file that #download gives (or another download link), as bytes.
export async function downloadPas(page, folder, name, link = '#download') {
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  await page.click(link);
  const downloaded = path.join(folder, name);
  for (let i = 0; i < 200 && !fs.existsSync(downloaded); i++) await new Promise((r) => setTimeout(r, 50));
  return fs.readFileSync(downloaded);
}

// Samples the canvas and the progress bar at every frame from now until a drawing
// ends (#preview's data-drawn set anew): when (performance.now()), how many pixels
// show a polygon's fill (bluish, one pixel in seven looked at), the label and the
// bar's value.
export async function watchDrawing(page) {
  await page.evaluate(() => {
    const canvas = document.getElementById('preview');
    delete canvas.dataset.drawn;
    window.drawingSamples = new Promise((resolve) => {
      const samples = [];
      const look = () => {
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let polygon = 0;
        for (let i = 0; i < data.length; i += 4 * 7) if (data[i + 3] > 0 && data[i + 2] > data[i] + 40) polygon++;
        samples.push({
          at: performance.now(), polygon, drawn: canvas.dataset.drawn ?? null,
          label: document.getElementById('progress-label').textContent, value: document.getElementById('progress').value,
        });
        if (canvas.dataset.drawn) resolve(samples);
        else requestAnimationFrame(look);
      };
      look();
    });
  });
  return () => page.evaluate(() => window.drawingSamples);
}
