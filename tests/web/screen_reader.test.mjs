// What the web reader gives a screen reader, in headless Chromium: the page told once, whole and in
// order, through one live region; a box's caption and status told as it opens and as the slot
// changes; the prompt's box named by its question; a one-choice button named "Next: text" as the
// window names it; the focus back on the page's buttons after a menu command.
// And what Orca itself says while the sample is played with the keys (tests/atspi/orca_web_test.py,
// on a desktop of its own; skipped when Orca or its desktop's tools are missing).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { serve, launch, openReader, root, buildDir, webDir } from './browser.mjs';

let server, browser;
before(async () => { server = await serve(); browser = await launch(); });
after(async () => { await browser.close(); await server.close(); });

// The module idle after the last click, or waiting in a box that is open.
async function settle(page) {
  await page.waitForFunction(() => document.body.dataset.idle === 'true' || document.querySelector('dialog[open][data-waiting]'),
    null, { timeout: 20000 });
}

async function click(page, selector) {
  await page.click(selector);
  await settle(page);
}

// Every text the live region was given, in order, from the page's start.
async function watchLiveRegion(page) {
  await page.addInitScript(() => {
    window.liveTexts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const live = document.getElementById('page-live');
      new MutationObserver(() => { if (live.textContent) window.liveTexts.push(live.textContent); })
        .observe(live, { childList: true, characterData: true, subtree: true });
    });
  });
}

const liveTexts = (page) => page.evaluate(() => window.liveTexts);
const choice = (tag) => `#panel button[data-tag="${tag}"]`;

test('each page is told once through the live region, its lines then its choices in order', async () => {
  const page = browser.context.pages()[0] || await browser.context.newPage();
  await watchLiveRegion(page);
  await openReader(browser.context, `${server.url}?novel=sample/sample.kab`);
  await page.evaluate(() => new Promise((r) => { const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r; }));
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  const live = await page.$eval('#page-live', (e) => ({
    polite: e.getAttribute('aria-live'), atomic: e.getAttribute('aria-atomic'), width: e.getBoundingClientRect().width,
  }));
  assert.deepEqual(live, { polite: 'polite', atomic: 'true', width: 1 });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '開く', 'the focus on 開く once the page is ready');

  await click(page, choice(1));
  // The slot dialog tells its caption and status as it opens, and the status of each slot chosen.
  const told = () => page.$eval('dialog.about[open] .tell', (e) => e.textContent);
  assert.equal(await told(), '鐘の鳴る丘\n未使用ファイルです。');
  await page.check('dialog.about[open] input[value="2"]');
  await page.waitForFunction(() => document.querySelector('dialog.about[open] .tell').textContent === '未使用ファイルです。',
    null, { timeout: 20000 }).catch(async () => assert.fail(`slot 2's status not told: ${await told()}`));
  await page.check('dialog.about[open] input[value="1"]');
  await settle(page);
  await click(page, 'dialog.about[open] .ok');
  // The prompts' boxes are named by their questions, not by the label 入力.
  for (const [question, name] of [['あなたの名前は？を入力して下さい', 'ハル'], ['猫の名前は？を入力して下さい', 'ミケ']]) {
    const box = page.getByRole('textbox', { name: question, exact: true });
    assert.equal(await box.inputValue(), name);
    await click(page, 'dialog.about[open] .ok');
  }
  assert.deepEqual(await liveTexts(page), [[
    '　夏休み、ハルはひとりで祖母の村にやってきた。', ' ', '　小さな駅を出ると、蝉の声と草の匂いにつつまれた。',
    '　線路の向こうの丘の上に、古い鐘がぽつんと見える。', ' ', '「あの鐘はね、もう何十年も誰も鳴らしていないんだよ」',
    '　迎えに来た祖母が、目を細めて言った。', 'A: 祖母の家で休む', 'B: すぐに丘へ行ってみる'].join('\n')]);

  // B (the foot of the hill), A (the cat): a bare Next, which reads its caption alone.
  for (const tag of [1, 2]) await click(page, choice(tag));
  assert.equal(await page.getByRole('button', { name: 'Next', exact: true }).count(), 1);
  assert.equal(await page.locator(choice(1)).getAttribute('aria-label'), null);
  // Next three times to the bell, A (ring), Next twice to the way home, whose one choice is on Next.
  for (const tag of [1, 1, 1, 2, 1, 1]) await click(page, choice(tag));
  assert.equal(await page.getByRole('button', { name: 'Next: 祖母の家へ帰る', exact: true }).count(), 1);
  const texts = await liveTexts(page);
  assert.equal(texts.length, 9, `one text for each of the 9 pages: ${JSON.stringify(texts)}`);
  assert.equal(texts.at(-1), '　帰り道、夕方の風がすずしかった。\n祖母の家へ帰る');
});

test('after a menu command the focus is back on the page\'s buttons', async () => {
  const page = await openReader(browser.context, `${server.url}?novel=sample/sample.kab`);
  await page.evaluate(() => new Promise((r) => { const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r; }));
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await click(page, choice(1));
  for (let box = 0; box < 3; box += 1) await click(page, 'dialog.about[open] .ok');
  await click(page, choice(1));  // B: the foot of the hill; A has the focus
  for (const item of ['Temp1', 'WAV1']) {
    await page.keyboard.press('Shift+Tab');
    await page.click('#menu-button');
    await click(page, `#menu [data-item="${item}"]`);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'A: ミケをなでてみる', item);
  }
  // バージョン情報's box closed: the focus goes back to the choices too.
  await page.click('#menu-button');
  await page.click('#menu [data-item="About1"]');
  await page.click('#error[open] button');
  // The box's close event comes a task after its open attribute went away.
  await page.waitForFunction(() => document.activeElement.closest('#panel'), null, { timeout: 20000 })
    .catch(() => assert.fail('the focus did not come back to the choices after the box closed'));
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'A: ミケをなでてみる');
});

test('Orca says every page of the sample in the web reader', (t) => {
  const script = join(root, 'tests', 'atspi', 'orca_web_test.py');
  const runner = ['/usr/bin/dbus-run-session', '/usr/bin/python3'];
  if (!runner.every(existsSync)) { t.skip('dbus-run-session or Debian\'s python3 is missing'); return; }
  const r = spawnSync(runner[0], ['--', runner[1], script, webDir, join(buildDir, 'bin')],
    { encoding: 'utf8', timeout: 900000, env: { ...process.env, LC_ALL: 'C.UTF-8' } });
  if (r.status === 77) { t.skip(r.stderr.trim().split('\n').at(-1)); return; }
  assert.equal(r.status, 0, `${r.stdout}\n${r.stderr}`);
});
