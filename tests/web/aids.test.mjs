// The reading aids in the page, each by the reader's own rule and so as kabplay shows them: the
// backlog panel (PageUp), going back (Backspace, the 戻る button), skip read with read marks kept in
// IndexedDB across a reload, and auto-advance.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, openReader, settle } from './browser.mjs';
import { kabplayText, transcript, kOpening, play } from './play.mjs';

let server, browser;
before(async () => { server = await serve(); browser = await launch(); });
after(async () => { await browser.close(); await server.close(); });

async function fresh() {
  const page = await openReader(browser.context, `${server.url}?novel=sample/sample.kab`);
  await page.evaluate(() => new Promise((r) => {
    localStorage.clear();
    const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r;
  }));
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

const kQuiet = ['sound mid', 'sound wav'];

test('the backlog panel shows the pages and the presses as kabplay\'s backlog, with the choice\'s text', async () => {
  const page = await fresh();
  const script = [...kQuiet, ...kOpening, 'press 2', 'press 1', 'press 1', 'backlog'];
  assert.equal(transcript(await play(page, script)), kabplayText(script));
  await page.keyboard.press('PageUp');
  await page.waitForSelector('#history[open]', { timeout: 5000 });
  assert.equal(await page.textContent('#history-text .pressed'), '→ A: 祖母の家で休む');
  await page.keyboard.press('Escape');
});

test('Backspace and the 戻る button go back a page as kabplay\'s back does', async () => {
  const page = await fresh();
  const script = [...kQuiet, ...kOpening, 'press 2', 'press 1', 'press 1', 'back', 'show'];
  assert.equal(transcript(await play(page, script)), kabplayText(script));
  await page.click('#back-button');
  await settle(page);
  const [shown] = await play(page, ['show']);
  assert.equal(transcript([shown]), kabplayText([...script, 'back', 'show']).split('.\n').slice(-2).join('.\n'));
  // At the first page of the reading there is nothing to go back to.
  assert.equal(await page.getAttribute('#back-button', 'aria-disabled'), 'false');
  await play(page, ['back']);
  assert.equal(await page.getAttribute('#back-button', 'aria-disabled'), 'true');
});

test('skip read passes the pages read before a reload and stops as kabplay stops', async () => {
  const page = await fresh();
  const first = [...kQuiet, ...kOpening, ...[1, 1, 1, 1, 2, 1, 1].map((t) => `press ${t}`)];
  // B twice leads to the two pages of Next read in the first reading, then to a choice.
  const second = ['press 1', 'slot 2', 'ok', 'type ソラ', 'ok', 'ok', 'skip read', 'status', 'press 1', 'press 1', 'show', 'status'];
  await play(page, [...first, 'quit']);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  const web = await play(page, [...kQuiet, ...second]);
  const desktop = kabplayText([...first, 'open', ...second.slice(1)]);
  assert.equal(transcript(web), desktop);
  assert.match(transcript(web), /buttons: 2=A 1=B/, 'the skip stops at the choice after the pages read');
});

test('auto-advance turns a page that offers only Next by itself, as kabplay after its wait', async () => {
  const page = await fresh();
  const script = [...kQuiet, ...kOpening, 'press 1', 'press 1', 'press 1'];
  await play(page, script);
  const before = await page.textContent('#memo');
  await play(page, ['auto on']);
  await page.waitForFunction((text) => document.getElementById('memo').textContent !== text, before, { timeout: 20000 });
  await settle(page);
  const web = await play(page, ['show', 'status']);
  assert.equal(transcript(web), kabplayText([...script, 'auto on', 'tick 100000', 'show', 'status']).slice(-transcript(web).length));
});
