// offline: the page's side of working without the network. It starts the service worker (sw.js),
// and keeps a novel fetched from an address for offline reading. The worker keeps what it serves
// too, but on the first visit it may not serve the page yet, and it keeps a file only after giving
// it: the page keeps the novel itself, and is ready only once it is kept.
const novelCache = 'kab-novels';  // sw.js serves it when the network does not answer

export function startOffline() {
  if (!('serviceWorker' in navigator)) return;  // not a secure context (file:, plain http to a host)
  navigator.serviceWorker.register(new URL('sw.js', import.meta.url)).catch(() => {});
}

// fetch(url), its answer kept for offline reading.
export async function fetchForOffline(url) {
  const response = await fetch(url);
  if (response.ok && typeof caches !== 'undefined') {
    try {
      await (await caches.open(novelCache)).put(url, response.clone());
    } catch { /* storage full or refused: the novel still opens now */ }
  }
  return response;
}
