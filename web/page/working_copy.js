// Working copies of the chosen file and of the PAS file in the page's private file
// system (the browser's storage for this page, on this computer), each with a
// synchronous access handle: the module's reads go from the copy straight into its
// memory and its writes straight out of it, so that no buffer is made per read.
// FileReaderSync, the other way, gives a new ArrayBuffer for every slice it reads,
// and the collector frees them only now and then while the module runs in one call.
// A copy lives while the page shows its file: until the next file is chosen, or
// the page is hidden for good (closed, or left for another page). Copies that a
// page could not remove as it went away are removed when the page opens again.
// Where the browser has no such file system (an insecure origin, an older browser)
// there is no store and the worker reads the file itself.
const PREFIX = 'quendril-';
const BLOCK = 1 << 20;
const openCopies = new Set();  // every copy made and not yet closed, a copy being filled among them

export async function openStore() {
  try {
    if (!navigator.storage?.getDirectory || !self.FileSystemFileHandle?.prototype.createSyncAccessHandle) return null;
    const root = await navigator.storage.getDirectory();
    // A copy that another page still holds is locked, and its removal fails.
    for await (const name of root.keys()) {
      if (name.startsWith(PREFIX)) await root.removeEntry(name).catch(() => {});
    }
    const tag = `${PREFIX}${Date.now().toString(36)}${Math.random().toString(36).slice(2)}-`;
    return { root, tag };
  } catch {
    return null;
  }
}

// An empty copy named NAME, or null when the store refuses it.
export async function createCopy(store, name) {
  if (!store) return null;
  try {
    const entry = await store.root.getFileHandle(store.tag + name, { create: true });
    const handle = await entry.createSyncAccessHandle();
    handle.truncate(0);
    const copy = { entry, handle, size: 0 };
    openCopies.add(copy);
    return copy;
  } catch {
    return null;
  }
}

// A copy of FILE, read as a stream into one block used again and again; progress
// gets the fraction copied. Null when the store refuses it (its quota, for one).
export async function copyFile(store, name, file, progress) {
  const copy = await createCopy(store, name);
  if (!copy) return null;
  try {
    let block = new ArrayBuffer(BLOCK);
    const reader = file.stream().getReader({ mode: 'byob' });
    for (;;) {
      const { value, done } = await reader.read(new Uint8Array(block));
      if (done) break;
      copy.handle.write(value, { at: copy.size });
      copy.size += value.length;
      block = value.buffer;
      progress(copy.size / Math.max(1, file.size));
    }
    if (copy.size !== file.size) throw new Error('the file changed while it was read');
    return copy;
  } catch {
    await closeCopy(store, copy);
    return null;
  }
}

export function writeCopy(copy, bytes) {
  copy.handle.write(bytes, { at: copy.size });
  copy.size += bytes.length;
}

export async function closeCopy(store, copy) {
  if (!copy) return;
  openCopies.delete(copy);
  try { copy.handle.close(); } catch { /* closed already */ }
  await store.root.removeEntry(copy.entry.name).catch(() => {});
}

// Empties every open copy at once (one still being filled too), then removes them:
// when the page goes away, the removal (which the browser does later) may be cut
// off, the emptying is not. All are emptied before any is removed.
export function discardCopies(store) {
  const discarded = [...openCopies];
  for (const copy of discarded) {
    try {
      copy.handle.truncate(0);
      copy.handle.flush();
    } catch { /* closed already */ }
  }
  return Promise.all(discarded.map((copy) => closeCopy(store, copy)));
}
