// The reader without the network: loaded once with a novel from an address, it opens the same
// address again with the server gone and the browser offline, its module, page and novel served
// by its service worker.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, openReader, serviceWorkerReady } from './browser.mjs';
import { kabplay, kOpening, kPresses, play } from './play.mjs';

let server, browser;
before(async () => { server = await serve(); browser = await launch(); });
after(async () => { await browser.close(); await server.close(); });

test('after one load the reader opens its novel and plays it offline, with the server gone', async () => {
  const address = `${server.url}?novel=sample/sample.kab`;
  const page = await openReader(browser.context, address);
  // Nothing but the first load: the worker is installed while it runs.
  await serviceWorkerReady(page);
  const kept = await page.evaluate(async () => {
    const names = [];
    for (const name of await caches.keys()) for (const r of await (await caches.open(name)).keys()) names.push(new URL(r.url).pathname);
    return names;
  });
  for (const file of ['/', '/kab-module.wasm', '/kab.js', '/sample/sample.kab', '/sample/chime.wav']) assert.ok(kept.includes(file), `${file} kept: ${kept.join(' ')}`);

  await server.close();
  await browser.context.setOffline(true);
  try {
    await page.goto(address);
    await page.waitForSelector('body[data-ready="true"]', { timeout: 15000 });
    const script = ['sound mid', 'sound wav', ...kOpening, 'show'];
    for (const press of kPresses) script.push(`press ${press}`, 'show');
    const [desktop] = kabplay(script);
    assert.deepEqual(await play(page, script), desktop);
  } finally {
    await browser.context.setOffline(false);
  }
});
