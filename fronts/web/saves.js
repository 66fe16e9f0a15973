// saves: the user data files (the slots .D01 to .D04, the temporary save .KA$ and the read marks
// .KAR) in IndexedDB, as the bytes the desktop writes, one record per novel and extension. A novel is known by where it
// came from (the origin of its address; files the reader picked count as the page's own) and the
// SHA-256 digests of its .kab and .kaj: a novel of another site, or one that copies only another
// novel's index, can neither see nor overwrite its saves.
// Each write is also put at once into localStorage, which a closing tab cannot cut short, and taken
// out when IndexedDB has committed it; a page that opens finds what the last one could not commit.

const kStore = 'userdata';
const kJournal = 'kab-journal|';
export const kSaveExtensions = ['.D01', '.D02', '.D03', '.D04', '.KA$'];

// With the read marks (.KAR), which are kept with the saves but are no slot to move in or out.
export const kStoredExtensions = [...kSaveExtensions, '.KAR'];

export function SaveExtension(path, among = kSaveExtensions) {
  const upper = path.toUpperCase();
  return among.find((e) => upper.endsWith(e)) || null;
}
export const StoredExtension = (path) => SaveExtension(path, kStoredExtensions);

// How saves were keyed before: the base name and a 32-bit FNV-1a hash of the .kaj. Kept only to
// move a novel's old saves to its new key once.
export function OldNovelIdentity(baseName, kaj) {
  let h = 0x811c9dc5;
  for (const b of kaj) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return baseName.toUpperCase() + ':' + h.toString(16).padStart(8, '0');
}

const hex = (bytes) => [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, '0')).join('');

// sha256 is given for pages outside a secure context (plain http from another machine), where the
// browser has no crypto.subtle: the module's own digest.
export async function NovelIdentity(origin, baseName, kab, kaj, sha256) {
  const digest = async (bytes) => (globalThis.crypto && crypto.subtle
    ? hex(await crypto.subtle.digest('SHA-256', bytes)) : sha256(bytes));
  return `${origin} ${baseName.toUpperCase()} ${await digest(kab)} ${await digest(kaj)}`;
}

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

function done(t) {
  return new Promise((resolve, reject) => { t.oncomplete = resolve; t.onerror = () => reject(t.error); t.onabort = () => reject(t.error); });
}

const toBase64 = (bytes) => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); };
const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

export class Saves {
  constructor(name = 'kab') { this.name = name; this.db = null; this.queue = Promise.resolve(); this.serial = 0; }

  async open() {
    if (this.db) return this.db;
    const r = indexedDB.open(this.name, 1);
    r.onupgradeneeded = () => r.result.createObjectStore(kStore);
    this.db = await request(r);
    await this.replayJournal(this.db);
    return this.db;
  }

  // What a closed page wrote and IndexedDB had not committed, in the order it was written.
  async replayJournal(db) {
    let keys;
    try {
      keys = Object.keys(localStorage).filter((k) => k.startsWith(kJournal)).sort();
    } catch { return; }
    for (const k of keys) {
      try {
        const { key, bytes } = JSON.parse(localStorage.getItem(k));
        const t = db.transaction(kStore, 'readwrite');
        t.objectStore(kStore).put(fromBase64(bytes), key);
        await done(t);
      } catch { /* a damaged entry is no save */ }
      localStorage.removeItem(k);
    }
  }

  // Every save of a novel: extension -> bytes, after every write asked for before. A novel of the
  // page's own origin without saves under its key gets those of its old key, moved once.
  async load(identity, oldIdentity = null) {
    await this.queue.catch(() => {});
    const db = await this.open();
    const read = async (id) => {
      const store = db.transaction(kStore).objectStore(kStore);
      const out = new Map();
      for (const ext of kStoredExtensions) {
        const value = await request(store.get(id + '|' + ext));
        if (value) out.set(ext, new Uint8Array(value));
      }
      return out;
    };
    let out = await read(identity);
    if (out.size === 0 && oldIdentity) {
      out = await read(oldIdentity);
      if (out.size) {
        const t = db.transaction(kStore, 'readwrite');
        const store = t.objectStore(kStore);
        for (const [ext, bytes] of out) { store.put(bytes, identity + '|' + ext); store.delete(oldIdentity + '|' + ext); }
        await done(t);
      }
    }
    return out;
  }

  // Writes in the order they were asked for; flushed() resolves once all have been committed.
  store(identity, ext, bytes) {
    const key = identity + '|' + ext;
    const entry = kJournal + String(Date.now()).padStart(15, '0') + '.' + String(++this.serial).padStart(6, '0');
    try {
      localStorage.setItem(entry, JSON.stringify({ key, bytes: toBase64(bytes) }));
    } catch { /* no room: IndexedDB alone */ }
    this.queue = this.queue.catch(() => {}).then(async () => {
      const db = await this.open();
      const t = db.transaction(kStore, 'readwrite');
      t.objectStore(kStore).put(bytes, key);
      await done(t);
      try { localStorage.removeItem(entry); } catch { /* gone with the page */ }
    });
    return this.queue;
  }

  flushed() { return this.queue; }
}
