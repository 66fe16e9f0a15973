// The web reader's saves: kept apart by novel and origin, never lost to a closed or reloaded tab,
// and presses that come while the module is busy kept for when it is idle.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { serve, launch, openReader, settle } from './browser.mjs';
import { sample, sampleFiles, kabplay, kOpening, kPresses, play, box } from './play.mjs';

let server, other, browser;
before(async () => { server = await serve(); other = await serve(undefined, { cors: true }); browser = await launch(); });
after(async () => { await browser.close(); await server.close(); await other.close(); });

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

test('a reading is found again after a reload or a closed tab at every step of a play, without 終了', async () => {
  const resume = ['press 1', 'ok', 'show'];
  for (let k = 0; k <= kPresses.length; k++) {
    const script = ['sound mid', 'sound wav', ...kOpening, ...kPresses.slice(0, k).map((p) => `press ${p}`)];
    const [, expected] = kabplay(script, resume);
    for (const way of ['reload', 'close']) {
      let page = await fresh();
      await play(page, script);
      if (way === 'reload') {
        await page.reload();
      } else {
        await page.close();
        page = await browser.context.newPage();
        await page.goto(`${server.url}?novel=sample/sample.kab`);
      }
      await page.waitForSelector('body[data-ready="true"]');
      assert.deepEqual(await play(page, resume), expected, `${way} after ${k} presses`);
    }
  }
  await clearSaves(browser.context.pages()[0]);
});

test('終了 stores the reading and leaves the reader at its start; picking the open novel again shows its slot used', async () => {
  const page = await fresh();
  const [start] = await play(page, ['show']);
  await play(page, [...kOpening, 'press 2', 'temp', 'press 1']);
  // The open novel's own files picked again: the slot shows the reading its closing saved.
  await page.setInputFiles('#pick-files', sampleFiles.map((f) => join(sample, f)));
  await page.waitForSelector(`${box}[data-waiting]`, { timeout: 10000 });
  const [, [againShow]] = kabplay([...kOpening, 'press 2', 'press 1'], ['press 1', 'show']);
  // The box's line alone: under it the closed novel's page stays, as in a window, and kabplay's
  // second run starts with none.
  const dialogLine = (show) => show.split('\n').find((l) => l.startsWith('dialog: '));
  assert.equal(dialogLine((await play(page, ['show']))[0]), dialogLine(againShow));
  await play(page, ['ok', 'press 1', 'quit']);
  // Done is said once IndexedDB has committed the save: nothing waits in the journal then.
  await page.waitForFunction(() => document.getElementById('status').textContent === '終了しました。', null, { timeout: 5000 });
  assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('kab-journal'))), []);
  assert.deepEqual(await play(page, ['show']), [start]);
  assert.equal(await page.getAttribute('#menu [data-item="Temp1"]', 'aria-disabled'), 'true');
  assert.equal(await page.textContent('#memo'), '');
  await clearSaves(page);
});

test('two clicks on Next in one moment turn two pages', async () => {
  const page = await fresh();
  const script = ['sound mid', 'sound wav', ...kOpening, 'press 2'];
  await play(page, script);
  await page.evaluate(() => { const b = document.querySelector('#panel button[data-tag="1"]'); b.click(); b.click(); });
  await settle(page);
  const [expected] = kabplay([...script, 'press 1', 'press 1', 'show']);
  assert.deepEqual(await play(page, ['show']), expected);
  await clearSaves(page);
});

test('a press in the pause before the music starts again is acted on after it', async () => {
  const page = await fresh();
  await play(page, kOpening);
  await page.waitForFunction(() => window.kab.player.source, null, { timeout: 15000 });
  await page.evaluate(() => window.kab.player.endPlay());
  await page.waitForFunction(() => document.getElementById('panel').getAttribute('aria-disabled') === 'true', null, { timeout: 5000 });
  await page.evaluate(() => document.querySelector('#panel button[data-tag="2"]').click());
  await page.waitForFunction(() => window.kab.player.plays.length >= 2 && document.body.dataset.idle === 'true', null, { timeout: 15000 });
  await settle(page);
  const [expected] = kabplay([...kOpening, 'press 2', 'show']);
  assert.deepEqual(await play(page, ['show']), expected);
  await clearSaves(page);
});
