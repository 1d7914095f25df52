// The page's worker: it holds the WebAssembly module and does everything that reads
// a file, so that the page stays responsive. The chosen file is mounted (WORKERFS)
// and read by the module from its working copy (working_copy.js) or, without one,
// in slices, never copied whole into memory; the PAS file goes out through a device
// into its working copy or, without one, into a Blob, block by block.
import createQuendril from './quendril_web.js';
import { beginPicture, drawItems } from './preview_view.js';
import { closeCopy, copyFile, createCopy, openStore, writeCopy } from './working_copy.js';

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
let busy = false;
let running = false;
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

async function run(file, percent) {
  await prepare(file);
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
  postMessage({ type: 'converted', message, pas, done: message === 'Done.\n', milliseconds: performance.now() - started });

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
    type: 'checked', name: file.name, output,
    status: module._qw_check_status(), pasFile: module._qw_check_pas_file() === 1,
  });

  bytesRead = 0;
  progress = { phase: 'Measuring the fill', total: Math.max(1, pas.size) };
  remount('/pas', { blobs: [{ name: 'output.pas', data: pas }] });
  const measured = module.ccall('qw_preview_open', 'boolean', ['string'], [PAS]);
  const numbers = new Float64Array(module.HEAPF64.buffer, module._qw_preview_measure(), 7);
  progress = null;
  postMessage({ type: 'measured', ok: measured && pas.size > 0, error: text(module._qw_preview_error()),
                extent: Array.from(numbers.subarray(0, 4)), records: numbers[4], pairs: numbers[5], outside: numbers[6] });
}

// The canvas keeps what it is told to draw as a recording, painted only when its
// pixels are wanted, and a large file's paths would all be kept: reading one pixel
// every so many batches of items has the recording painted and dropped.
const BATCHES_PER_PAINT = 8;

function draw({ view, width, height, serial }) {
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext('2d');
  const state = beginPicture(ctx, view, width, height);
  if (module._qw_preview_start()) {
    for (let count, batch = 1; (count = module._qw_preview_next()) > 0; batch++) {
      const items = new Float64Array(module.HEAPF64.buffer, module._qw_preview_items(), 3 * count);
      drawItems(ctx, state, items, count);
      if (batch % BATCHES_PER_PAINT === 0) ctx.getImageData(0, 0, 1, 1);
    }
  }
  const bitmap = canvas.transferToImageBitmap();
  postMessage({ type: 'drawn', bitmap, view, serial }, [bitmap]);
}

// Drawing requests are served one at a time, the latest one only: a pan or a zoom
// made while a large file is drawn replaces the ones before it.
function serveDrawing() {
  if (busy || running || !drawing) return;
  busy = true;
  const request = drawing;
  drawing = null;
  try { draw(request); } finally { busy = false; }
  setTimeout(serveDrawing, 0);
}

// A run waits for its working copies, so the messages that come meanwhile wait for
// it in turn.
function afterRuns(work) {
  queue = queue.then(work).catch((error) => postMessage({ type: 'failed', error: String(error) }));
}

function receive(data) {
  if (data.type === 'run') {
    afterRuns(async () => {
      running = true;
      try { await run(data.file, data.percent); } finally { running = false; }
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
    const title = text(module.ccall('qw_polygon_at', 'number', ['number', 'number'], [data.x, data.y]));
    postMessage({ type: 'lookup', title, serial: data.serial });
  }
}
onmessage = ({ data }) => receive(data);
for (const data of early.splice(0)) receive(data);
postMessage({ type: 'ready' });
