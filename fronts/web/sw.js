// sw: the reader's service worker, so that a page loaded once opens again without the network.
// The reader's own files (offline.txt lists them; a published site lists its novel there too) are
// kept when it installs, under a name of their version, and served from there first: a page made
// of two builds never runs. Everything else the page fetches (a novel opened from an address, the
// soundfont) goes to the network first, is kept when it comes, and is served from what was kept
// when the network does not answer. Files picked from the disk are never fetched, so never kept.
// build-web.sh and kabpublish write the version.
const version = 'dev';
const readerCache = `kab-reader-${version}`;
// offline.js keeps a novel in this cache too, while no worker serves the page yet.
const novelCache = 'kab-novels';

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const list = await fetch('offline.txt', { cache: 'no-cache' });
    if (!list.ok) throw new Error(`offline.txt: ${list.status}`);
    const names = (await list.text()).split('\n').filter((n) => n);
    const cache = await caches.open(readerCache);
    // './' too: the page is asked for by its folder's address.
    await cache.addAll(['./', ...names].map((n) => new Request(n, { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name.startsWith('kab-reader-') && name !== readerCache) await caches.delete(name);
    await self.clients.claim();
  })());
});

async function respond(request) {
  const reader = await caches.open(readerCache);
  // The page under any query (?novel=...) is the one page.
  const kept = await reader.match(request, { ignoreSearch: request.mode === 'navigate' });
  if (kept) return kept;
  try {
    const response = await fetch(request);
    if (response.ok && (response.type === 'basic' || response.type === 'cors')) {
      const copy = response.clone();
      caches.open(novelCache).then((c) => c.put(request, copy)).catch(() => {});
    }
    return response;
  } catch (e) {
    const novel = await (await caches.open(novelCache)).match(request);
    if (novel) return novel;
    throw e;
  }
}

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(respond(event.request));
});
