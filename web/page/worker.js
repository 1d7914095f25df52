// The page's worker: it holds the WebAssembly module and does everything that reads
// a file, so that the page stays responsive. The chosen file is mounted (WORKERFS)
// and read by the module from its working copy (working_copy.js) or, without one,
// in slices, never copied whole into memory; the PAS file goes out through a device
// into its working copy or, without one, into a Blob, block by block.
import createQuendril from './quendril_web.js';
import { beginPicture, drawItems, pictureStyle } from './preview_view.js';
import { closeCopy, copyFile, createCopy, discardCopies, openStore, writeCopy } from './working_copy.js';

// Messages that come while the module starts wait for it: a worker drops those that
// find no handler.
const early = [];
onmessage = ({ data }) => early.push(data);

const module = await createQuendril({ print: () => {}, printErr: () => {} });
const FS = module.FS;
const WORKERFS = FS.filesystems.WORKERFS;
const OUTPUT = '/pas-output';
const EIO = 29;  // emscripten's number for it
const PAS = '/pas/output.pas';
const style = pictureStyle(new Float64Array(module.HEAPF64.buffer, module._qw_picture_style(), 25).slice(),
                           (k) => module._qw_outline_pixels(k));
const MENDED = '/mended.pem';

// A mounted file with a working copy (in copies) is read from the copy straight into
// the module's memory. One without is read in slices of a few megabytes, each stream
// keeping its latest slice: the module asks for 64 KiB at a time, and one
// FileReaderSync call per 64 KiB costs more than the conversion itself. Bytes served
// are counted for the progress bar.
const SLICE = 4 << 20;
const store = await openStore();
const copies = new Map();  // mounted Blob -> its working copy
let bytesRead = 0;
let progress = null;  // { phase, total } while the module reads
let lastProgress = 0;
function tell(phase, fraction) {
  const now = performance.now();
  if (now - lastProgress > 50) {
    lastProgress = now;
    postMessage({ type: 'progress', phase, fraction: Math.min(1, fraction) });
  }
}
function served(got) {
  bytesRead += got;
  if (progress) tell(progress.phase, bytesRead / progress.total);
  return got;
}
WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
  const file = stream.node.contents;
  if (position >= file.size) return 0;
  const copy = copies.get(file);
  if (copy) {
    try {
      return served(copy.handle.read(buffer.subarray(offset, offset + Math.min(length, file.size - position)), { at: position }));
    } catch {
      throw new FS.ErrnoError(EIO);
    }
  }
  let slice = stream.slice;
  if (!slice || position < slice.start || position >= slice.start + slice.bytes.length) {
    const end = Math.min(file.size, position + Math.max(SLICE, length));
    slice = { start: position, bytes: new Uint8Array(WORKERFS.reader.readAsArrayBuffer(file.slice(position, end))) };
    stream.slice = slice;
  }
  const from = position - slice.start;
  const got = Math.min(length, slice.bytes.length - from);
  buffer.set(slice.bytes.subarray(from, from + got), offset);
  return served(got);
};

// The PAS output: a character device whose writes go to the PAS file's working copy
// or, without one, gather in one staging block, copied into a Blob part each time it
// fills, so that no array is made per write.
const STAGING = 8 << 20;
let staging = null;
let staged = 0;
let parts = [];
function foldPending() {
  if (staged > 0) parts.push(new Blob([staging.subarray(0, staged)]));
  staged = 0;
}
const device = FS.makedev(64, 0);
FS.registerDevice(device, {
  open() {},
  close() {},
  read() { return 0; },
  write(stream, buffer, offset, length) {
    if (pasCopy) {
      // A full disk (the storage's quota) is the converter's failed write.
      try { writeCopy(pasCopy, buffer.subarray(offset, offset + length)); } catch { throw new FS.ErrnoError(EIO); }
      return length;
    }
    staging ??= new Uint8Array(STAGING);
    for (let done = 0; done < length;) {
      const taken = Math.min(length - done, STAGING - staged);
      staging.set(buffer.subarray(offset + done, offset + done + taken), staged);
      staged += taken;
      done += taken;
      if (staged === STAGING) foldPending();
    }
    return length;
  },
});
FS.mkdev(OUTPUT, 0o666, device);
FS.mkdir('/in');
FS.mkdir('/pas');

function text(pointer) { return module.UTF8ToString(pointer); }
// A line of the file as bytes, one character per byte, so that columns count bytes.
function latin1(pointer) {
  const heap = module.HEAPU8;
  let end = pointer;
  while (heap[end] !== 0) end++;
  return new TextDecoder('latin1').decode(heap.subarray(pointer, end));
}

let current = null;  // { file, name, size }
let inputCopy = null;
let pasCopy = null;
let drawing = null;  // the latest draw request not yet served
let busy = false;     // a drawing goes on
let runsWaiting = 0;  // runs asked for and not yet over
let queue = Promise.resolve();  // runs, and what asks about the file after them

function remount(point, options) {
  try { FS.unmount(point); } catch (e) { /* nothing mounted yet */ }
  FS.mount(WORKERFS, options, point);
}

// The working copies of the file chosen (kept when it is chosen again with another
// percent) and of its PAS file.
async function prepare(file) {
  if (current?.file !== file) {
    copies.delete(current?.file);
    await closeCopy(store, inputCopy);
    inputCopy = await copyFile(store, 'input', file, (fraction) => tell('Reading', fraction));
    if (inputCopy) copies.set(file, inputCopy);
  }
  for (const [blob, copy] of copies) if (copy === pasCopy) copies.delete(blob);
  await closeCopy(store, pasCopy);
  pasCopy = await createCopy(store, 'output.pas');
}

// quendril-check --fix: the mended copy as a Blob, with the list of what was mended;
// none where nothing was.
function postMended(file) {
  const list = text(module.ccall('qw_mend', 'number', ['string', 'string'], [file.name, MENDED]));
  let pem = null;
  if (list) {
    pem = new Blob([FS.readFile(MENDED)], { type: 'application/octet-stream' });
    FS.unlink(MENDED);
  }
  postMessage({ type: 'mended', list: list ? list.replace(/\n$/, '').split('\n') : [], pem });
}

async function run(file, percent, serial) {
  const since = forgotten;
  await prepare(file);
  // The page went away meanwhile: nothing more is copied, and a page shown again runs anew.
  if (forgotten !== since) {
    forget();
    return;
  }
  remount('/in', { files: [file] });
  FS.chdir('/in');
  current = { file, name: file.name, size: file.size };
  parts = [];
  staged = 0;

  bytesRead = 0;
  progress = { phase: 'Converting', total: Math.max(1, 2 * file.size) };
  const started = performance.now();
  const message = text(module.ccall('qw_convert', 'number', ['string', 'string', 'string'], [file.name, OUTPUT, percent]));
  let pas;
  if (pasCopy) {
    pasCopy.handle.flush();
    pas = await pasCopy.entry.getFile();
    copies.set(pas, pasCopy);
  } else {
    foldPending();
    pas = new Blob(parts, { type: 'application/octet-stream' });
    parts = [];
  }
  postMessage({ type: 'converted', run: serial, message, pas, done: message === 'Done.\n', milliseconds: performance.now() - started });

  // The check reads the file three times (the first pass, then the second with the
  // first again beside it), each up to a Ctrl-Z; where one stands it reads the rest
  // behind it once and both passes once more, as if it were not there. Each of the
  // conversion's two passes read as far as the check's first three do.
  const upTo = Math.min(file.size, bytesRead / 2);
  const checkBytes = upTo < file.size ? 3 * upTo + (file.size - upTo) + 2 * file.size : 3 * file.size;
  bytesRead = 0;
  progress = { phase: 'Checking', total: Math.max(1, checkBytes) };
  const output = text(module.ccall('qw_check', 'number', ['string', 'string'], [file.name, percent]));
  postMessage({
    type: 'checked', run: serial, name: file.name, output,
    status: module._qw_check_status(), pasFile: module._qw_check_pas_file() === 1, warnings: module._qw_check_warnings(),
  });
  postMended(file);

  bytesRead = 0;
  progress = { phase: 'Measuring the fill', total: Math.max(1, pas.size) };
  remount('/pas', { blobs: [{ name: 'output.pas', data: pas }] });
  const measured = module.ccall('qw_preview_open', 'boolean', ['string'], [PAS]);
  const numbers = new Float64Array(module.HEAPF64.buffer, module._qw_preview_measure(), 7);
  progress = null;
  pairsToDraw = Math.max(1, numbers[5]);
  postMessage({ type: 'measured', run: serial, ok: measured && pas.size > 0, error: text(module._qw_preview_error()),
                extent: Array.from(numbers.subarray(0, 4)), records: numbers[4], pairs: numbers[5], outside: numbers[6] });
}

// The canvas keeps what it is told to draw as a recording, painted only when its
// pixels are wanted, and a large file's paths would all be kept: reading one pixel
// every so many batches of items has the recording painted and dropped.
const BATCHES_PER_PAINT = 8;
// While a drawing goes on, the picture so far is shown this often, and the progress
// bar moves with the pairs drawn.
const SHOW_EVERY_MS = 200;
const FIRST_ITEMS = 2048;
let pairsToDraw = 1;

// The two layers put together: the picture as it stands.
function snapshot(shown, fills, outlines) {
  const ctx = shown.getContext('2d');
  ctx.drawImage(fills, 0, 0);
  ctx.drawImage(outlines, 0, 0);
  return shown.transferToImageBitmap();
}

// Draws the view batch by batch, showing the picture as it comes. Between batches
// the worker takes its messages: a later drawing request or a new run ends this one.
async function draw({ view, width, height, serial }) {
  const fills = new OffscreenCanvas(width, height);
  const outlines = new OffscreenCanvas(width, height);
  const shown = new OffscreenCanvas(width, height);
  const state = beginPicture(fills.getContext('2d'), outlines.getContext('2d'), view, width, height, style);
  const show = (done) => {
    const bitmap = snapshot(shown, fills, outlines);
    postMessage({ type: 'drawn', bitmap, view, serial, done }, [bitmap]);
  };
  const fail = () => postMessage({ type: 'drawing failed', serial, error: text(module._qw_preview_error()) });
  if (!module._qw_preview_start()) {
    fail();
    return;
  }
  let lastShown = performance.now();
  let first = true;
  for (let batch = 1; ; batch++) {
    const count = module._qw_preview_next();
    if (count < 0) {
      show(false);
      fail();
      return;
    }
    if (count === 0) break;
    const items = new Float64Array(module.HEAPF64.buffer, module._qw_preview_items(), 3 * count);
    if (first && count > FIRST_ITEMS) {
      // The first few items are shown at once, before the rest of the batch.
      drawItems(state, items, FIRST_ITEMS);
      show(false);
      lastShown = performance.now();
      first = false;
      drawItems(state, items.subarray(3 * FIRST_ITEMS), count - FIRST_ITEMS);
    } else {
      drawItems(state, items, count);
    }
    tell('Drawing', state.pairs / pairsToDraw);
    const now = performance.now();
    if (first || now - lastShown >= SHOW_EVERY_MS) {
      show(false);
      lastShown = now;
      first = false;
    } else if (batch % BATCHES_PER_PAINT === 0) {
      state.fills.getImageData(0, 0, 1, 1);
      state.outlines.getImageData(0, 0, 1, 1);
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (drawing || runsWaiting > 0) return;
  }
  show(true);
}

// Drawing requests are served one at a time, the latest one only: a pan or a zoom
// made while a large file is drawn ends that drawing and replaces the requests
// before it.
let drawingOver = Promise.resolve();
function serveDrawing() {
  if (busy || runsWaiting > 0 || !drawing) return;
  busy = true;
  const request = drawing;
  drawing = null;
  drawingOver = draw(request)
    .catch((error) => postMessage({ type: 'drawing failed', serial: request.serial, error: String(error) }))
    .finally(() => {
      busy = false;
      setTimeout(serveDrawing, 0);
    });
}

// A run waits for its working copies, so the messages that come meanwhile wait for
// it in turn.
function afterRuns(work) {
  queue = queue.then(work).catch((error) => postMessage({ type: 'failed', error: String(error) }));
}

// The page goes away: the copies of the user's file and of its PAS file are
// emptied and removed at once, before anything waiting, as far as the browser lets
// a worker finish what it began.
let forgotten = 0;  // how often the page went away
function forget() {
  forgotten++;
  copies.clear();
  inputCopy = null;
  pasCopy = null;
  current = null;
  discardCopies(store);
}

function receive(data) {
  if (data.type === 'forget') {
    forget();
  } else if (data.type === 'run') {
    // The drawing under way ends at its next batch; the run waits for it. A request
    // not yet served was for the picture before.
    runsWaiting++;
    drawing = null;
    afterRuns(async () => {
      await drawingOver;
      try { await run(data.file, data.percent, data.serial); } finally { runsWaiting--; }
      setTimeout(serveDrawing, 0);
    });
  } else if (data.type === 'draw') {
    drawing = data;
    setTimeout(serveDrawing, 0);
  } else {
    afterRuns(() => answer(data));
  }
}

function answer(data) {
  if (data.type === 'line' && current) {
    const line = latin1(module.ccall('qw_file_line', 'number', ['string', 'number'], [current.name, data.line]));
    postMessage({ type: 'line', line, request: data });
  } else if (data.type === 'lookup') {
    // The picture comes from the chosen PEM file: the title names its @POLY line.
    const title = text(module.ccall('qw_polygon_at', 'number', ['number', 'number', 'string'],
                                    [data.x, data.y, current?.name ?? '']));
    postMessage({ type: 'lookup', title, serial: data.serial });
  }
}
onmessage = ({ data }) => receive(data);
for (const data of early.splice(0)) receive(data);
postMessage({ type: 'ready' });
