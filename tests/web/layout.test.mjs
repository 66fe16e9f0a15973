// The page as a reader sees it at a phone's, a tablet's and a desktop's size: the text column in
// full-width characters, the choices under the text and the size of every control, the themes and
// the text size kept for the next visit, the accessibility check of each screen in each theme,
// and a whole play by keyboard alone, compared with kabplay.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { serve, launch, openReader, settle, showOf } from './browser.mjs';
import { box, kabplay, kOpening, kPresses, sample, sampleFiles } from './play.mjs';

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const kSizes = [[390, 844], [768, 1024], [1920, 1080]];

let server, browser;
before(async () => { server = await serve(); browser = await launch(); });
after(async () => { await browser.close(); await server.close(); });

// The reader with no saves and no display settings, at a size.
async function fresh([width, height], address = '?novel=sample/sample.kab') {
  const page = await openReader(browser.context, `${server.url}${address}`);
  await page.setViewportSize({ width, height });
  await page.evaluate(() => new Promise((r) => {
    localStorage.clear();
    const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r;
  }));
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

async function click(page, selector) { await page.click(selector); await settle(page); }
// 開く, then Ok while a box asks: three boxes for a new reading, one for a kept one.
async function openSample(page) {
  await click(page, '#panel button[data-tag="1"]');
  for (let i = 0; i < 3 && await page.$(box); i++) await click(page, `${box} .ok`);
}

// How many full-width characters one line of the text holds: a probe line of 80 of them in the
// text, counted up to its first break.
function lineOf(page) {
  return page.evaluate(() => {
    const memo = document.getElementById('memo');
    const probe = document.createElement('p');
    probe.textContent = '国'.repeat(80);
    memo.append(probe);
    const text = probe.firstChild;
    const range = document.createRange();
    const top = (i) => { range.setStart(text, i); range.setEnd(text, i + 1); return range.getBoundingClientRect().top; };
    let n = 1;
    while (n < 80 && top(n) === top(0)) n += 1;
    const style = getComputedStyle(memo);
    const column = memo.getBoundingClientRect();
    probe.remove();
    return { chars: n, size: parseFloat(style.fontSize), lineHeight: parseFloat(style.lineHeight), left: column.left,
      right: innerWidth - column.right, width: column.width, overflow: document.documentElement.scrollWidth - innerWidth };
  });
}

// Every control the reader can see that is smaller than 44 × 44 CSS px, named.
function smallControls(page) {
  return page.evaluate(() => {
    const controls = [...document.querySelectorAll('button, input:not([type=radio]), select, dialog label:has(input[type=radio])')];
    return controls.filter((c) => c.checkVisibility() && !c.closest('.visually-hidden')).map((c) => {
      const r = c.getBoundingClientRect();
      return { name: c.id || c.dataset.item || c.dataset.theme || c.textContent.trim(), w: r.width, h: r.height };
    }).filter((c) => c.w < 44 || c.h < 44).map((c) => `${c.name} ${c.w}×${c.h}`);
  });
}

for (const size of kSizes) {
  test(`at ${size.join(' × ')} the text is one centred column, its choices under it, every control 44 px`, async () => {
    const page = await fresh(size);
    assert.deepEqual(await smallControls(page), [], 'the start');
    await page.click('#view-button');
    await page.click('#menu-button');
    assert.deepEqual(await smallControls(page), [], 'the display settings and the menu');
    await page.keyboard.press('Escape');
    await page.click('#view-button');
    await click(page, '#panel button[data-tag="1"]');
    assert.deepEqual(await smallControls(page), [], 'the slot dialog');
    for (let i = 0; i < 3; i++) await click(page, `${box} .ok`);
    assert.deepEqual(await smallControls(page), [], 'a page with choices');

    const line = await lineOf(page);
    assert.ok(Math.abs(line.lineHeight / line.size - 1.8) < 0.05, `line height ${line.lineHeight} for ${line.size} px`);
    assert.ok(line.overflow <= 0, `the page is ${line.overflow} px wider than the screen`);
    assert.ok(line.left >= 16 && line.right >= 16, `margins ${line.left} and ${line.right}`);
    assert.ok(Math.abs(line.left - line.right) <= 1, `centred: ${line.left} and ${line.right}`);
    assert.ok(line.size >= 16, `text of ${line.size} px`);
    if (size[0] >= 600) {
      assert.ok(line.chars >= 30 && line.chars <= 40, `${line.chars} full-width characters a line`);
    } else {
      // A phone has no room for 30 characters of a readable size: the column is its width less the margins.
      assert.equal(line.chars, Math.floor(line.width / line.size), `${line.chars} characters in ${line.width} px`);
    }

    // The choices carry their texts, right under the text.
    const choices = await page.evaluate(() => {
      const buttons = [...document.querySelectorAll('#panel button')].filter((b) => !b.hidden);
      const lines = document.querySelectorAll('#memo p');
      const gap = buttons[0].getBoundingClientRect().top - lines[lines.length - 1].getBoundingClientRect().bottom;
      return { shown: buttons.map((b) => b.textContent + getComputedStyle(b, '::after').content.replace(/^"(.*)"$/, '$1')), gap };
    });
    assert.deepEqual(choices.shown, ['A: 祖母の家で休む', 'B: すぐに丘へ行ってみる']);
    assert.ok(choices.gap >= 0 && choices.gap < 3 * line.lineHeight, `the choices ${choices.gap} px below the text`);
  });
}

// The page's and the text's colours, as the reader sees them.
const colours = (page) => page.evaluate(() => ({
  page: getComputedStyle(document.body).backgroundColor, text: getComputedStyle(document.getElementById('memo')).color,
  pressed: document.querySelector('#view .theme[aria-pressed="true"]').dataset.theme,
}));

test('the theme follows the system until the reader chooses one; the theme and the text size are kept', async () => {
  const page = await fresh([768, 1024]);
  await openSample(page);
  await page.emulateMedia({ colorScheme: 'light' });
  const light = await colours(page);
  await page.emulateMedia({ colorScheme: 'dark' });
  const dark = await colours(page);
  assert.notEqual(light.page, dark.page, 'the system\'s dark scheme');
  assert.equal(dark.pressed, 'auto');
  const size = async () => parseFloat(await page.$eval('#memo', (m) => getComputedStyle(m).fontSize));
  const base = await size();

  await page.click('#view-button');
  await page.click('#view .theme[data-theme="sepia"]');
  const sepia = await colours(page);
  assert.ok(![light.page, dark.page].includes(sepia.page), `sepia ${sepia.page}`);
  await page.click('#text-larger');
  await page.click('#text-larger');
  const near = (a, b) => Math.abs(a - b) < 0.01;
  assert.ok(near(await size(), base * 1.3), `${await size()} px at 130 %`);
  assert.equal(await page.textContent('#text-size'), '130%');

  // Kept for the next visit, whatever the system's scheme, as the reader left them.
  await page.emulateMedia({ colorScheme: 'light' });
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await openSample(page);
  assert.deepEqual(await colours(page), sepia);
  assert.ok(near(await size(), base * 1.3), `${await size()} px at 130 % after a reload`);
  const line = await lineOf(page);
  assert.ok(line.chars >= 30 && line.chars <= 40, `${line.chars} characters a line at 130 %`);

  // Back to the system's: dark again under a dark scheme.
  await page.click('#view-button');
  await page.click('#view .theme[data-theme="auto"]');
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.deepEqual(await colours(page), dark);
  for (let i = 0; i < 8 && await page.getAttribute('#text-smaller', 'aria-disabled') !== 'true'; i++) await page.click('#text-smaller');
  assert.ok(near(await size(), base * 0.8), `${await size()} px at 80 %`);
  assert.equal(await page.getAttribute('#text-smaller', 'aria-disabled'), 'true');
  await page.emulateMedia({ colorScheme: null });
});

async function axe(page, screen) {
  if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const found = result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  assert.deepEqual(found, [], `axe on ${screen}`);
}

for (const size of kSizes) {
  test(`at ${size.join(' × ')} every screen in every theme passes the accessibility check`, async () => {
    const page = await fresh(size, '');
    for (const theme of ['light', 'dark', 'sepia']) {
      await page.goto(`${server.url}`);
      await page.evaluate((t) => new Promise((r) => {
        localStorage.clear();
        localStorage.setItem('kab-theme', t);
        const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r;
      }), theme);
      await page.reload();
      await page.waitForSelector('body[data-ready="true"]');
      await axe(page, `the start (${theme})`);
      await page.goto(`${server.url}?novel=sample/sample.kab`);
      await page.waitForSelector('body[data-ready="true"]');
      await page.click('#view-button');
      await axe(page, `the display settings (${theme})`);
      await page.click('#view-button');
      await page.click('#menu-button');
      await axe(page, `the menu (${theme})`);
      await page.keyboard.press('Escape');
      await click(page, '#panel button[data-tag="1"]');
      await axe(page, `the slot dialog (${theme})`);
      await click(page, `${box} .ok`);
      await axe(page, `a prompt (${theme})`);
      await click(page, `${box} .ok`);
      await click(page, `${box} .ok`);
      await axe(page, `a page with choices (${theme})`);
      await page.keyboard.press('PageUp');
      await page.waitForSelector('#history[open]');
      await axe(page, `the backlog (${theme})`);
      await page.keyboard.press('Escape');
      await page.click('#menu-button');
      await page.click('#menu [data-item="About1"]');
      await axe(page, `the about box (${theme})`);
      await page.click('#error button');
      await page.click('#menu-button');
      await page.click('#menu [data-item="Export1"]');
      await axe(page, `the export dialog (${theme})`);
      await page.click('#export button[value="cancel"]');
    }
  });
}

// Tab until the focus is on what the selector names, as a reader without a mouse gets there.
async function tabTo(page, selector) {
  for (let i = 0; i < 40; i++) {
    if (await page.evaluate((s) => document.activeElement?.matches(s), selector)) return;
    await page.keyboard.press('Tab');
  }
  assert.fail(`40 presses of Tab never reached ${selector}`);
}
async function key(page, name) { await page.keyboard.press(name); await settle(page); }

test('the sample is played through by keyboard alone, every control reached, as kabplay plays it', async () => {
  const page = await fresh([390, 844]);
  const shows = [];
  // 開く has the focus; the slot box's Ok, then each prompt's input.
  await key(page, 'Enter');
  assert.equal(await page.evaluate(() => document.activeElement.matches('dialog.about[open] .ok')), true, 'the focus on the slot box\'s Ok');
  await key(page, 'Enter');
  await page.keyboard.press('Control+A');
  await page.keyboard.insertText('ソラ');
  await key(page, 'Enter');
  await key(page, 'Enter');
  shows.push(await showOf(page));
  for (const tag of kPresses) {
    await tabTo(page, `#panel button[data-tag="${tag}"]`);
    await key(page, 'Enter');
    shows.push(await showOf(page));
  }
  // 戻る by Tab and Space; the backlog by Tab and Enter, closed by Escape.
  await tabTo(page, '#back-button');
  await key(page, ' ');
  shows.push(await showOf(page));
  await tabTo(page, '#history-button');
  await key(page, 'Enter');
  assert.equal(await page.isVisible('#history[open]'), true);
  await key(page, 'Escape');
  // The box's close event, which gives the focus back, comes a task after Escape.
  await page.waitForFunction(() => !!document.activeElement.closest('#panel'), null, { timeout: 5000 })
    .catch(() => assert.fail('the focus did not come back to the choices after the backlog closed'));

  // The menu: opened by Enter, walked with the arrows, a switch set by Enter.
  await tabTo(page, '#menu-button');
  await key(page, 'Enter');
  for (let i = 0; i < 30 && !(await page.evaluate(() => document.activeElement.dataset.item === 'WAV1')); i++) await page.keyboard.press('ArrowDown');
  await key(page, 'Enter');
  assert.equal(await page.getAttribute('#menu [data-item="WAV1"]', 'aria-checked'), 'false');
  assert.equal(await page.evaluate(() => !!document.activeElement.closest('#panel')), true, 'the focus back on the choices after the menu');

  // The display settings: text size and theme by Tab and Enter, closed by Escape.
  await tabTo(page, '#view-button');
  await key(page, 'Enter');
  await tabTo(page, '#text-larger');
  await key(page, 'Enter');
  await tabTo(page, '#view .theme[data-theme="dark"]');
  await key(page, 'Enter');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await page.textContent('#text-size'), '115%');
  await key(page, 'Escape');
  assert.equal(await page.isHidden('#view'), true);

  const script = [...kOpening, 'show', ...kPresses.flatMap((t) => [`press ${t}`, 'show']), 'back', 'show'];
  assert.deepEqual(shows, kabplay(script)[0]);
});

test('at the story\'s end 開く brings back the slot box of the novel picked, as kabplay\'s does', async () => {
  const page = await fresh([768, 1024], '');
  // The music off, so that its end (which kabplay --no-sound never reaches) cannot differ.
  await page.click('#menu-button');
  await click(page, '#menu [data-item="MID1"]');
  await page.setInputFiles('#pick-files', sampleFiles.map((f) => join(sample, f)));
  await settle(page);
  await page.waitForSelector(`${box}[data-waiting]`);
  // The slot box takes the focus to Ok, not to its first slot, however it was opened.
  assert.equal(await page.evaluate(() => document.activeElement.matches('dialog.about[open] .ok')), true,
    `the focus on ${await page.evaluate(() => document.activeElement.outerHTML.slice(0, 60))}`);
  for (let i = 0; i < 3; i++) await click(page, `${box} .ok`);
  for (const tag of [...kPresses, 1, 1, 1]) await click(page, `#panel button[data-tag="${tag}"]`);
  assert.match(await page.textContent('#memo'), /（おわり）/);
  // Next went with the last page: the keyboard is on 開く.
  assert.equal(await page.evaluate(() => document.activeElement.textContent), '開く');
  await key(page, 'Enter');
  const script = ['sound mid', 'press 1', 'ok', 'ok', 'ok', ...kPresses.map((t) => `press ${t}`), 'press 1', 'press 1', 'press 1', 'press 1', 'show'];
  assert.deepEqual([await showOf(page)], kabplay(script)[0]);
});

test('the start says how to open a novel, and each way it names opens one', async () => {
  const page = await fresh([390, 844], '');
  assert.equal(await page.isVisible('#start h2'), true);
  assert.equal(await page.isVisible('#start .any-novel'), true);
  // 開く and フォルダーを選ぶ ask for files and for a folder.
  for (const [selector, id] of [['#panel button[data-tag="1"]', 'pick-files'], ['#start-folder', 'pick-folder']]) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: 5000 }), page.click(selector)]);
    assert.equal(await chooser.element().evaluate((e) => e.id), id);
  }
  // An address opens the novel there as ?novel= does; the start then names no files to pick.
  await page.fill('#start-url', `${server.url}sample/sample.kab`);
  await page.press('#start-url', 'Enter');
  await page.waitForURL((url) => url.searchParams.get('novel') === `${server.url}sample/sample.kab`, { timeout: 5000 });
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await page.isVisible('#start .this-novel'), true);
  await click(page, '#panel button[data-tag="1"]');
  assert.equal(await page.textContent(`${box} h2`), '鐘の鳴る丘');
  for (let i = 0; i < 3; i++) await click(page, `${box} .ok`);
  assert.equal(await page.isHidden('#start'), true, 'the start gone with the first page');
});
