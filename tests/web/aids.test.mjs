// The reading aids in the page, each by the reader's own rule and so as kabplay shows them: the
// backlog panel (PageUp), going back (Backspace, the 戻る button), which ends a skip, skip read with
// read marks kept in IndexedDB across a reload, and auto-advance.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve, launch, openReader, settle, showOf, buildDir } from './browser.mjs';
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
  await settle(page);
  // A swipe down on the text opens it too; a swipe sideways does not.
  const swipe = (dx, dy) => page.evaluate(([x, y]) => {
    const memo = document.getElementById('memo');
    const touch = (cx, cy) => new Touch({ identifier: 1, target: memo, clientX: cx, clientY: cy });
    const start = touch(100, 100), end = touch(100 + x, 100 + y);
    memo.dispatchEvent(new TouchEvent('touchstart', { touches: [start], changedTouches: [start], bubbles: true }));
    memo.dispatchEvent(new TouchEvent('touchend', { touches: [], changedTouches: [end], bubbles: true }));
    return document.getElementById('history').open;
  }, [dx, dy]);
  assert.equal(await swipe(150, 20), false);
  assert.equal(await swipe(10, 150), true);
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

test('a to f choose by the choice\'s letter and 1 to 6 by its place, as kabplay\'s presses of those buttons', async () => {
  const page = await fresh();
  const shows = await play(page, [...kQuiet, ...kOpening, 'show']);
  const key = async (k) => { await page.keyboard.press(k); await settle(page); };
  await key('c');  // two choices: there is no C, and nothing happens
  shows.push(await showOf(page));
  await key('b');  // B, on button 1
  shows.push(await showOf(page));
  await key('3');
  await key('2');  // the second from the left: button 1
  shows.push(await showOf(page));
  await key('a');  // Next alone has no letter
  await key('1');
  shows.push(await showOf(page));
  const script = [...kQuiet, ...kOpening, 'show', 'show', 'press 1', 'show', 'press 1', 'show', 'press 1', 'show'];
  assert.equal(transcript(shows), kabplayText(script));
});

test('going back ends the skip, which would pass the page gone back to at once, as kabplay\'s back does', async () => {
  const page = await fresh();
  const script = [...kQuiet, ...kOpening, 'press 2', 'skip all', 'show', 'back', 'show', 'status'];
  const shows = await play(page, script);
  assert.equal(transcript(shows), kabplayText(script));
  assert.notEqual(shows[0], shows[1], 'the page gone back to is another one');
  assert.equal(shows[2], 'status: -\n');
  assert.equal(await page.getAttribute('#menu [data-item="SkipAll"]', 'aria-checked'), 'false');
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

test('文字を見やすい色にする shows text that stands out from the novel\'s colours, and is kept for the next visit', async () => {
  // White text on yellow (a ratio of 1.07): the option shows it black; the novel's codes stay.
  const dir = mkdtempSync(join(tmpdir(), 'kab-contrast-'));
  writeFileSync(join(dir, 'c.txt'), 'TITLE=COLOURS\r\nVERSION=1.0\r\n\r\n#OPEN\r\n>COL=6\r\n>FCL=7\r\nLINE\r\n?END\r\nOPEN\r\n');
  spawnSync(join(buildDir, 'bin', 'KABMAKER'), ['c.txt'], { cwd: dir });
  writeFileSync(join(dir, 'files.json'), JSON.stringify(['c.kab', 'c.kaj']));
  const site = await serve(dir, { cors: true });
  try {
    const page = await fresh();
    await page.goto(`${server.url}?novel=${encodeURIComponent(`${site.url}c.kab`)}`);
    await page.click('#foreign button[value="open"]');
    await page.waitForSelector('body[data-ready="true"]');
    await play(page, ['press 1', 'ok']);
    const colour = () => page.evaluate(() => getComputedStyle(document.getElementById('memo')).color);
    assert.equal(await colour(), 'rgb(255, 255, 255)');
    await play(page, ['contrast']);
    assert.equal(await colour(), 'rgb(0, 0, 0)');
    assert.equal(await page.getAttribute('#memo', 'data-colours'), '6 7');
    await page.reload();
    await page.click('#foreign button[value="open"]');
    await page.waitForSelector('body[data-ready="true"]');
    await play(page, ['press 1', 'ok']);
    assert.equal(await colour(), 'rgb(0, 0, 0)');
    await play(page, ['contrast']);
    assert.equal(await colour(), 'rgb(255, 255, 255)');
    await page.evaluate(() => localStorage.clear());
  } finally {
    await site.close();
    rmSync(dir, { recursive: true });
  }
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
