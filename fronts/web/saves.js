// saves: the user data files (the slots .D01 to .D04 and the temporary save .KA$) in IndexedDB, as
// the bytes the desktop writes, one record per novel and extension. A novel is known by its base
// name and a hash of its .kaj index, so two novels that share a name keep their saves apart.

const kStore = 'userdata';
export const kSaveExtensions = ['.D01', '.D02', '.D03', '.D04', '.KA$'];

export function SaveExtension(path) {
  const upper = path.toUpperCase();
  return kSaveExtensions.find((e) => upper.endsWith(e)) || null;
}

export function NovelIdentity(baseName, kaj) {
  let h = 0x811c9dc5;
  for (const b of kaj) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return baseName.toUpperCase() + ':' + h.toString(16).padStart(8, '0');
}

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

export class Saves {
  constructor(name = 'kab') { this.name = name; this.db = null; this.queue = Promise.resolve(); }

  async open() {
    if (this.db) return this.db;
    const r = indexedDB.open(this.name, 1);
    r.onupgradeneeded = () => r.result.createObjectStore(kStore);
    this.db = await request(r);
    return this.db;
  }

  // Every save of a novel: extension -> bytes.
  async load(identity) {
    const db = await this.open();
    const store = db.transaction(kStore).objectStore(kStore);
    const out = new Map();
    for (const ext of kSaveExtensions) {
      const value = await request(store.get(identity + '|' + ext));
      if (value) out.set(ext, new Uint8Array(value));
    }
    return out;
  }

  // Writes in the order they were asked for; flushed() resolves once all have been committed.
  store(identity, ext, bytes) {
    this.queue = this.queue.then(async () => {
      const db = await this.open();
      const t = db.transaction(kStore, 'readwrite');
      t.objectStore(kStore).put(bytes, identity + '|' + ext);
      await new Promise((resolve, reject) => { t.oncomplete = resolve; t.onerror = () => reject(t.error); });
    });
    return this.queue;
  }

  flushed() { return this.queue; }
}
