// The page: it hands the chosen file to the worker and shows what comes back. Every
// text that comes from the file goes into the page as textContent, never as markup.
import { fitView, panBy, toSquare, zoomAt } from './preview_view.js';

const $ = (id) => document.getElementById(id);
const fileInput = $('pem-file');
const percentInput = $('percent');
const statusOutput = $('status');
const download = $('download');
const downloadWarning = $('download-warning');
const summary = $('summary');
const findingsList = $('findings');
const notice = $('notice');
const progress = $('progress');
const progressLabel = $('progress-label');
const canvas = $('preview');
const polygonTitle = $('polygon-title');
const previewNote = $('preview-note');
const previewError = $('preview-error');

const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
let chosen = null;
let downloadUrl = null;
let extent = null;   // the picture's extent, once measured
let view = null;     // the view shown
let bitmap = null;   // the last picture drawn and the view it was drawn for
let bitmapView = null;
let converting = false;       // a conversion is under way: no PAS file to give yet
let downloadWanted = false;  // Download was clicked meanwhile
let runSerial = 0;  // the latest run asked for: what an earlier one says comes too late
let drawSerial = 0;
let lookupSerial = 0;

// The PAS file's name: board.pem gives board.pas.
function pasName(name) {
  return /\.pem$/i.test(name) ? name.slice(0, -4) + '.pas' : name + '.pas';
}

// The mended PEM file, when quendril-check --fix mended something: one button and
// the list of what was mended; hidden otherwise.
let mendUrl = null;
function showMended(data) {
  if (mendUrl) URL.revokeObjectURL(mendUrl);
  mendUrl = null;
  const shown = data !== null && data.pem !== null;
  $('mend').hidden = !shown;
  if (data === null) delete $('mend').dataset.told;
  else $('mend').dataset.told = 'true';
  $('mended').replaceChildren(...(shown ? data.list : []).map((line) => {
    const item = document.createElement('li');
    item.textContent = line;
    return item;
  }));
  if (!shown) return;
  mendUrl = URL.createObjectURL(data.pem);
  const link = $('mend-download');
  link.href = mendUrl;
  link.download = /\.pem$/i.test(chosen.name) ? chosen.name.slice(0, -4) + '-mended.pem' : chosen.name + '-mended.pem';
}

function setProgress(label, fraction) {
  progressLabel.textContent = label;
  progress.value = fraction;
}

function run() {
  if (!chosen) return;
  statusOutput.textContent = 'Working…';
  summary.textContent = '';
  findingsList.replaceChildren();
  showMended(null);
  notice.hidden = true;
  downloadWarning.hidden = true;
  $('line-view').hidden = true;
  previewNote.textContent = '';
  previewError.hidden = true;
  polygonTitle.textContent = 'none';
  extent = null;
  bitmap = null;
  delete canvas.dataset.drawn;
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
  download.removeAttribute('href');
  download.setAttribute('aria-disabled', 'true');
  download.textContent = 'Converting…';
  converting = true;
  setProgress(`Reading ${chosen.name}`, 0);
  clearCanvas();
  worker.postMessage({ type: 'run', file: chosen, percent: percentInput.value, serial: ++runSerial });
}

function choose(file) {
  chosen = file;
  run();
}

fileInput.addEventListener('change', () => { if (fileInput.files.length > 0) choose(fileInput.files[0]); });
percentInput.addEventListener('change', run);
// The example that comes with the page, from its own folder.
$('try-example').addEventListener('click', async () => {
  try {
    const response = await fetch(new URL('./example.pem', import.meta.url));
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    choose(new File([await response.blob()], 'example.pem'));
  } catch (error) {
    statusOutput.textContent = `The example could not be loaded: ${error.message}`;
  }
});
// The working copies stay while the page shows the file; when the page goes away
// the worker removes them. A page kept for the Back button and shown again makes them anew.
window.addEventListener('pagehide', () => worker.postMessage({ type: 'forget' }));
window.addEventListener('pageshow', (event) => { if (event.persisted) run(); });
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  if (event.dataTransfer.files.length > 0) choose(event.dataTransfer.files[0]);
});

// A click on Download while the file is converted (the click that ends an edit of
// the percent starts a conversion itself) is kept, and gives the file once the
// conversion is done.
download.addEventListener('click', (event) => {
  if (!converting) return;
  event.preventDefault();
  downloadWanted = true;
});

function conversionOver(done) {
  converting = false;
  download.textContent = 'Download the PAS file';
  if (done && downloadWanted) download.click();
  downloadWanted = false;
}

// A finding as quendril-check writes it: "FILE:LINE:COLUMN: LEVEL: TEXT", or
// "quendril-check: LEVEL: TEXT" for the percent. The level is shown as it is given.
function parseFinding(line, name) {
  if (line.startsWith(name + ':')) {
    const match = /^(\d+):(\d+): ([^:]+): (.*)$/s.exec(line.slice(name.length + 1));
    if (match) return { line: Number(match[1]), column: Number(match[2]), level: match[3], text: match[4] };
  }
  const match = /^quendril-check: ([^:]+): (.*)$/s.exec(line);
  return match ? { line: 0, column: 0, level: match[1], text: match[2] } : null;
}

function showChecked({ name, output, status, pasFile, warnings }) {
  // Where quendril-check && quendril would stop, the page still gives the file: it says so.
  if (warnings > 0) {
    downloadWarning.textContent = `${warnings} warning${warnings === 1 ? '' : 's'}: the fill may not be what the drawing shows`;
    downloadWarning.hidden = false;
  }
  const lines = output.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  if (status === 2) {
    summary.textContent = lines.join('\n');
    return;
  }
  summary.textContent = lines.pop() ?? '';
  const items = [];
  for (const line of lines) {
    const finding = parseFinding(line, name);
    if (!finding) continue;
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('aria-pressed', 'false');
    const place = document.createElement('span');
    place.className = 'place';
    place.textContent = finding.line > 0 ? `${finding.line}:${finding.column}` : 'percent';
    const level = document.createElement('span');
    level.className = 'level';
    level.textContent = finding.level;
    const text = document.createElement('span');
    text.className = 'text';
    text.textContent = finding.text;
    button.append(place, level, text);
    if (finding.line > 0) button.addEventListener('click', () => showLine(button, finding));
    item.append(button);
    items.push(item);
    if (pasFile && notice.hidden && finding.line === 1) {
      notice.textContent = `${name}: ${finding.text}`;
      notice.hidden = false;
    }
  }
  findingsList.replaceChildren(...items);
}

function showLine(button, finding) {
  for (const other of findingsList.querySelectorAll('button')) other.setAttribute('aria-pressed', 'false');
  button.setAttribute('aria-pressed', 'true');
  worker.postMessage({ type: 'line', line: finding.line, column: finding.column });
}

function showFileLine({ line, request }) {
  const text = line.endsWith('\r') ? line.slice(0, -1) : line;
  const at = request.column - 1;
  const pre = $('line-text');
  const before = document.createTextNode(text.slice(0, at));
  const mark = document.createElement('mark');
  mark.textContent = at < text.length ? text[at] : ' ';
  const after = document.createTextNode(text.slice(at + 1));
  pre.replaceChildren(before, mark, after);
  $('line-caption').textContent = `Line ${request.line}, column ${request.column}:`;
  $('line-view').hidden = false;
  // On a narrow screen the line scrolls inside its box: the marked column is brought into it.
  pre.scrollLeft = Math.max(0, mark.offsetLeft - pre.offsetLeft - pre.clientWidth / 2);
}

// The preview: the worker draws the view into a bitmap; until it comes, the last
// bitmap is shown moved and scaled to the new view.
function canvasSize() {
  const ratio = window.devicePixelRatio || 1;
  const rect = canvas.getBoundingClientRect();
  return { width: Math.max(1, Math.round(rect.width * ratio)), height: Math.max(1, Math.round(rect.height * ratio)) };
}

// Until a picture comes the canvas is clear, and its own background shows.
function clearCanvas() {
  canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
}

function showView() {
  const ctx = canvas.getContext('2d');
  clearCanvas();
  if (bitmap && bitmapView) {
    const scale = view.k / bitmapView.k;
    const dx = (bitmapView.ox - view.ox) * view.k;
    const dy = (view.oy - bitmapView.oy) * view.k;
    ctx.drawImage(bitmap, dx, dy, bitmap.width * scale, bitmap.height * scale);
  }
}

function requestDrawing() {
  if (!extent) return;
  const { width, height } = canvasSize();
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  showView();
  previewError.hidden = true;
  worker.postMessage({ type: 'draw', view, width, height, serial: ++drawSerial });
}

function setView(next) {
  view = next;
  requestDrawing();
}

function resetView() {
  if (!extent) return;
  const { width, height } = canvasSize();
  view = fitView(extent, width, height);
  requestDrawing();
}

function canvasPoint(event) {
  const rect = canvas.getBoundingClientRect();
  return { px: (event.clientX - rect.left) * (canvas.width / rect.width), py: (event.clientY - rect.top) * (canvas.height / rect.height) };
}

canvas.addEventListener('wheel', (event) => {
  if (!view) return;
  event.preventDefault();
  const { px, py } = canvasPoint(event);
  setView(zoomAt(view, px, py, event.deltaY < 0 ? 1.25 : 0.8));
}, { passive: false });

let dragging = null;
canvas.addEventListener('pointerdown', (event) => {
  dragging = canvasPoint(event);
  canvas.setPointerCapture(event.pointerId);
});
canvas.addEventListener('pointerup', () => { dragging = null; });
let lookupTimer = 0;
canvas.addEventListener('pointermove', (event) => {
  if (!view) return;
  const point = canvasPoint(event);
  if (dragging) {
    view = panBy(view, point.px - dragging.px, point.py - dragging.py);
    dragging = point;
    requestDrawing();
    return;
  }
  clearTimeout(lookupTimer);
  lookupTimer = setTimeout(() => {
    const { x, y } = toSquare(view, point.px, point.py);
    worker.postMessage({ type: 'lookup', x, y, serial: ++lookupSerial });
  }, 60);
});

canvas.addEventListener('keydown', (event) => {
  if (!view) return;
  const step = 40;
  const centre = [canvas.width / 2, canvas.height / 2];
  const moves = { ArrowLeft: [step, 0], ArrowRight: [-step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] };
  if (moves[event.key]) setView(panBy(view, ...moves[event.key]));
  else if (event.key === '+' || event.key === '=') setView(zoomAt(view, ...centre, 1.25));
  else if (event.key === '-') setView(zoomAt(view, ...centre, 0.8));
  else if (event.key === '0') resetView();
  else return;
  event.preventDefault();
});
$('zoom-in').addEventListener('click', () => view && setView(zoomAt(view, canvas.width / 2, canvas.height / 2, 1.25)));
$('zoom-out').addEventListener('click', () => view && setView(zoomAt(view, canvas.width / 2, canvas.height / 2, 0.8)));
$('zoom-reset').addEventListener('click', resetView);
window.addEventListener('resize', () => { if (extent) resetView(); });

worker.onmessage = ({ data }) => {
  if ('run' in data && data.run !== runSerial) return;
  switch (data.type) {
    case 'progress':
      setProgress(`${data.phase} ${chosen.name}: ${Math.round(100 * data.fraction)} %`, data.fraction);
      break;
    case 'converted':
      statusOutput.textContent = data.message.replace(/\n$/, '');
      if (data.done) {
        downloadUrl = URL.createObjectURL(data.pas);
        download.href = downloadUrl;
        download.download = pasName(chosen.name);
        download.setAttribute('aria-disabled', 'false');
      }
      conversionOver(data.done);
      break;
    case 'checked':
      showChecked(data);
      break;
    case 'mended':
      showMended(data);
      break;
    case 'measured':
      setProgress(`${chosen.name}: read`, 1);
      if (!data.ok) {
        previewNote.textContent = 'No fill to show.';
        break;
      }
      previewNote.textContent = `${data.records} polygons, ${data.pairs} pairs, ${data.outside} of them outside the square.`;
      extent = data.extent;
      resetView();
      break;
    case 'drawn':
      // The picture so far, or whole (done), of the latest request; an earlier
      // request's only while there is nothing else to show.
      if (data.serial === drawSerial || !bitmap) {
        bitmap = data.bitmap;
        bitmapView = data.view;
        if (data.serial === drawSerial && data.done) {
          canvas.dataset.view = JSON.stringify(data.view);
          canvas.dataset.drawn = String(data.serial);
          setProgress(`${chosen.name}: drawn`, 1);
        }
        showView();
      }
      break;
    case 'drawing failed':
      if (data.serial === drawSerial) {
        previewError.textContent = `The drawing stopped: ${data.error}`;
        previewError.hidden = false;
        setProgress(`${chosen.name}: not drawn`, 0);
      }
      break;
    case 'line':
      showFileLine(data);
      break;
    case 'failed':
      conversionOver(false);
      statusOutput.textContent = `The page could not go on: ${data.error}`;
      setProgress('Stopped', 0);
      break;
    case 'lookup':
      if (data.serial === lookupSerial) polygonTitle.textContent = data.title || 'none';
      break;
    default:
      break;
  }
};
