// The web reader's saves: kept apart by novel and origin, never lost to a closed or reloaded tab,
// and presses that come while the module is busy kept for when it is idle.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, openReader, settle } from './browser.mjs';

let server, other, browser;
before(async () => { server = await serve(); other = await serve(undefined, { cors: true }); browser = await launch(); });
after(async () => { await browser.close(); await server.close(); await other.close(); });

const box = 'dialog.about[open]';
async function click(page, selector) { await page.click(selector); await settle(page); }
async function comment(page) { return page.textContent(`${box} .comment`); }

async function clearSaves(page) {
  await page.evaluate(() => new Promise((r) => {
    localStorage.clear();
    const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r;
  }));
}

async function fresh(url = `${server.url}?novel=sample/sample.kab`) {
  const page = await openReader(browser.context, url);
  await clearSaves(page);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

// The keys of the saves in IndexedDB.
function storedKeys(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const r = indexedDB.open('kab', 1);
    r.onsuccess = () => {
      const q = r.result.transaction('userdata').objectStore('userdata').getAllKeys();
      q.onsuccess = () => { r.result.close(); resolve(q.result); };
      q.onerror = () => reject(q.error);
    };
  }));
}

// Slot 1 opened, the name given, the first page read; then 終了 stores the reading.
async function readAndQuit(page) {
  await click(page, '#panel button[data-tag="1"]');
  const unused = await comment(page);
  await click(page, `${box} .ok`);
  await page.fill(`${box} input[type=text]`, 'ソラ');
  await click(page, `${box} .ok`);
  await click(page, `${box} .ok`);
  await click(page, '#panel button[data-tag="2"]');
  await page.click('#menu-button');
  await click(page, '#menu [data-item="Exit1"]');
  await page.waitForFunction(() => document.getElementById('status').textContent === '終了しました。', null, { timeout: 5000 });
  return unused;
}

async function slotComment(page) {
  await click(page, '#panel button[data-tag="1"]');
  const text = await comment(page);
  await page.keyboard.press('Escape');
  await settle(page);
  return text;
}

test('another site\'s copy of a novel is asked about, named, and never reaches this site\'s saves', async () => {
  const page = await fresh();
  const unused = await readAndQuit(page);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  const used = await slotComment(page);
  assert.notEqual(used, unused, 'the reading is in slot 1');

  // The same files from another origin: asked first, naming it; declined, nothing of it opens.
  const foreign = new URL(other.url).origin;
  await page.goto(`${server.url}?novel=${encodeURIComponent(`${other.url}sample/sample.kab`)}`);
  await page.waitForSelector('#foreign[open]', { timeout: 10000 });
  assert.equal(await page.textContent('#foreign-origin'), foreign);
  await page.click('#foreign button[value="cancel"]');
  await page.waitForSelector('body[data-ready="true"]');
  assert.deepEqual(await page.evaluate(() => [...window.kab.files.keys()]), []);

  // Agreed to, it opens with slots of its own: this site's reading is neither shown nor written.
  await page.reload();
  await page.waitForSelector('#foreign[open]', { timeout: 10000 });
  await page.click('#foreign button[value="open"]');
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await slotComment(page), unused);
  const keys = await storedKeys(page);
  assert.ok(keys.every((k) => k.startsWith(new URL(server.url).origin + ' ')), keys.join(', '));
  await clearSaves(page);
});

test('saves kept under the old key move to the new one once', async () => {
  const page = await fresh();
  await readAndQuit(page);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  const used = await slotComment(page);
  // The reading put back as an older reader kept it: under the base name and the index's hash.
  const old = await page.evaluate(async () => {
    const { OldNovelIdentity } = await import('./saves.js');
    const kaj = new Uint8Array(await (await fetch('sample/sample.kaj')).arrayBuffer());
    const id = OldNovelIdentity('sample', kaj);
    await window.kab.saves.flushed();
    const db = await window.kab.saves.open();
    const read = db.transaction('userdata').objectStore('userdata').getAll();
    const values = await new Promise((r) => { read.onsuccess = () => r(read.result); });
    const keys = await new Promise((r) => { const q = db.transaction('userdata').objectStore('userdata').getAllKeys(); q.onsuccess = () => r(q.result); });
    const t = db.transaction('userdata', 'readwrite');
    const store = t.objectStore('userdata');
    store.clear();
    keys.forEach((k, i) => store.put(values[i], `${id}|${k.slice(k.lastIndexOf('|') + 1)}`));
    await new Promise((r) => { t.oncomplete = r; });
    db.close();
    return id;
  });
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await slotComment(page), used);
  const keys = await storedKeys(page);
  assert.ok(keys.length > 0 && keys.every((k) => !k.startsWith(old)), keys.join(', '));
  await clearSaves(page);
});
