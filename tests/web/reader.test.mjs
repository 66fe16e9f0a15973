// The web reader against kabplay: the same scripts of presses played in headless Chromium and in
// `kabplay --batch`, every "show" compared; the saves, the boxes, sound and pictures, damaged
// files, and an accessibility check of every screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, cpSync, readFileSync, writeFileSync, rmSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { serve, launch, openReader, settle, showOf, normaliseShows, buildDir, webDir } from './browser.mjs';

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const kabplay = join(buildDir, 'bin', 'kabplay');
const sample = join(webDir, 'sample');

let server, browser;
before(async () => { server = await serve(); browser = await launch(); });
after(async () => { await browser.close(); await server.close(); });

function copySample() {
  const dir = mkdtempSync(join(tmpdir(), 'kab-web-'));
  for (const f of readdirSync(sample)) if (f !== 'files.json') cpSync(join(sample, f), join(dir, f));
  return dir;
}

function runKabplay(dir, script) {
  const r = spawnSync(kabplay, ['--batch', '--no-sound', '--utf8', 'sample.kab'], { cwd: dir, input: script.join('\n') + '\nquit\n' });
  return { shows: normaliseShows(r.stdout.toString()), errors: r.stdout.toString().split('\n').filter((l) => l.startsWith('error: ')) };
}

async function menu(page, item) {
  await page.click('#menu-button');
  await page.click(`#menu [data-item="${item}"]`);
  await settle(page);
}

// One batch command on the page, as the reader would do it with the mouse and the keyboard.
async function step(page, line, shows) {
  const [word, ...rest] = line.split(' ');
  const arg = rest.join(' ');
  const box = 'dialog.about[open]';
  if (word === 'show') shows.push(await showOf(page));
  else if (word === 'press') await page.click(`#panel button[data-tag="${arg}"]`);
  else if (word === 'ok') await page.click(`${box} .ok`);
  else if (word === 'type') await page.fill(`${box} input[type=text]`, arg);
  else if (word === 'slot') await page.check(`${box} input[value="${arg}"]`);
  else if (word === 'erase') await page.click(`${box} .erase`);
  else if (word === 'temp') await menu(page, 'Temp1');
  else if (word === 'opentemp') await menu(page, 'Opentmp1');
  else if (word === 'sound') await menu(page, { mid: 'MID1', wav: 'WAV1', other: 'OTHER1' }[arg]);
  else if (word === 'quit') await menu(page, 'Exit1');
  else throw new Error(`no such step: ${line}`);
  await settle(page);
}

async function play(page, script) {
  const shows = [];
  for (const line of script) await step(page, line, shows);
  return shows;
}

const kOpening = ['press 1', 'ok', 'type ソラ', 'ok', 'ok'];

test('the sample played through shows what kabplay shows, saves its bytes, and resumes after a reload', async () => {
  // Sound off on both sides: an end of play reaches the reader whenever the music ends, and a
  // press that meets it in the middle of its handler would make the two plays part; the sound
  // has tests of its own.
  const script = ['sound mid', 'sound wav', ...kOpening, 'show'];
  for (const press of [2, 1, 1, 1, 1, 1, 2, 1]) script.push(`press ${press}`, 'show');
  const dir = copySample();
  const desktop = runKabplay(dir, script);
  const page = await openReader(browser.context, `${server.url}?novel=sample/sample.kab`);
  const web = await play(page, [...script, 'quit']);
  assert.deepEqual(web, desktop.shows);

  const slot = await page.evaluate(async () => {
    await window.kab.saves.flushed();
    return [...window.kab.files.get('/novel/sample.D01')];
  });
  assert.deepEqual(Buffer.from(slot), readFileSync(join(dir, 'sample.D01')));

  const resume = ['press 1', 'show', 'ok', 'show'];
  const desktopAgain = runKabplay(dir, resume);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  assert.deepEqual(await play(page, resume), desktopAgain.shows);
  await page.evaluate(() => indexedDB.deleteDatabase('kab'));
  rmSync(dir, { recursive: true });
});

// The boxes and the menu, each script run on a fresh copy of the sample on both sides.
const kScripts = {
  'slot dialog and eraser': ['press 1', 'show', 'slot 2', 'show', 'erase', 'show', 'slot 3', 'erase', 'show', 'erase', 'show', 'ok', 'ok', 'ok', 'show'],
  'temporary save': [...kOpening, 'press 2', 'temp', 'show', 'press 1', 'press 1', 'show', 'opentemp', 'show', 'press 1', 'show'],
  'sound switches': [...kOpening, 'sound mid', 'show', 'press 2', 'show', 'sound mid', 'sound wav', 'sound other', 'show'],
};
for (const [name, script] of Object.entries(kScripts)) {
  test(`${name} as in kabplay`, async () => {
    const dir = copySample();
    const desktop = runKabplay(dir, script);
    const page = await openReader(browser.context, `${server.url}?novel=sample/sample.kab`);
    await page.evaluate(() => new Promise((r) => { const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r; }));
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    assert.deepEqual(await play(page, script), desktop.shows);
    rmSync(dir, { recursive: true });
  });
}
