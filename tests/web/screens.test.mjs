// The web reader's own parts: an accessibility check of every screen, sound that is heard and
// music that repeats, the picture and the program notice, export and import of a slot, and
// damaged files reported as kabplay reports them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, cpSync, readFileSync, writeFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { serve, launch, openReader, settle, buildDir, webDir } from './browser.mjs';

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const sample = join(webDir, 'sample');

let server, browser;
before(async () => { server = await serve(); browser = await launch(); });
after(async () => { await browser.close(); await server.close(); });

async function fresh() {
  const page = await openReader(browser.context, `${server.url}?novel=sample/sample.kab`);
  await page.evaluate(() => new Promise((r) => { const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r; }));
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

async function click(page, selector) { await page.click(selector); await settle(page); }
async function openSample(page) {
  await click(page, '#panel button[data-tag="1"]');
  for (let i = 0; i < 3; i++) await click(page, 'dialog.about[open] .ok');
}

async function axe(page, screen) {
  if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const found = result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  assert.deepEqual(found, [], `axe on ${screen}`);
}

test('every screen passes the accessibility check', async () => {
  const page = await fresh();
  await axe(page, 'the start');
  await page.click('#menu-button');
  await axe(page, 'the menu');
  await page.keyboard.press('Escape');
  await click(page, '#panel button[data-tag="1"]');
  await axe(page, 'the slot dialog');
  await click(page, 'dialog.about[open] .ok');
  await axe(page, 'a prompt');
  await click(page, 'dialog.about[open] .ok');
  await click(page, 'dialog.about[open] .ok');
  await axe(page, 'a page with choices');
  // The picture's page: START, B, then Next until the overlay is up.
  await click(page, '#panel button[data-tag="1"]');
  for (let i = 0; i < 6 && await page.isHidden('#picture'); i++) await click(page, '#panel button[data-tag="1"]');
  assert.equal(await page.isVisible('#picture'), true);
  await axe(page, 'the picture');
  await page.click('#menu-button');
  await page.click('#menu [data-item="About1"]');
  await axe(page, 'the about box');
  await page.click('#error button');
  await page.click('#menu-button');
  await page.click('#menu [data-item="Export1"]');
  await axe(page, 'the export dialog');
  await page.click('#export button[value="cancel"]');
});

test('a WAV and the sample\'s MIDI render as audible sound', async () => {
  const page = await fresh();
  const levels = await page.evaluate(async () => {
    const { decodeSound } = await import('./audio.js');
    const out = {};
    for (const name of ['chime.wav', 'theme.mid']) {
      const bytes = new Uint8Array(await (await fetch(`sample/${name}`)).arrayBuffer());
      const sound = await decodeSound(bytes, name, new URL('.', location.href), new OfflineAudioContext(2, 1, 44100));
      const length = sound.channels[0].length;
      const context = new OfflineAudioContext(2, length, sound.sampleRate);
      const buffer = context.createBuffer(sound.channels.length, length, sound.sampleRate);
      sound.channels.forEach((d, c) => buffer.copyToChannel(d, c));
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.start();
      const rendered = (await context.startRendering()).getChannelData(0);
      let sum = 0;
      for (const s of rendered) sum += s * s;
      out[name] = Math.sqrt(sum / rendered.length);
    }
    return out;
  });
  assert.ok(levels['chime.wav'] > 0.01, `chime.wav at ${levels['chime.wav']}`);
  assert.ok(levels['theme.mid'] > 0.001, `theme.mid at ${levels['theme.mid']}`);
});

test('the music starts again after its end and the pause, and the switch stops it', async () => {
  const page = await fresh();
  await openSample(page);
  await page.waitForFunction(() => window.kab.player.source);
  assert.deepEqual(await page.evaluate(() => window.kab.player.plays.map((p) => p.slice(p.lastIndexOf('/') + 1))), ['theme.mid']);
  await page.evaluate(() => window.kab.player.endPlay());
  await page.waitForFunction(() => window.kab.player.plays.length === 2 && window.kab.player.source);
  await page.click('#menu-button');
  await click(page, '#menu [data-item="MID1"]');
  assert.equal(await page.evaluate(() => window.kab.player.source), null);
  assert.equal(await page.getAttribute('#memo', 'data-sound'), '');
});

test('a program record is shown as a notice and skipped', async () => {
  const page = await fresh();
  await openSample(page);
  // The way to the bell's page, whose records are a sound and a program.
  for (const tag of [1, 1, 1, 1, 2, 1, 1]) await click(page, `#panel button[data-tag="${tag}"]`);
  assert.equal(await page.textContent('#status'), 'プログラム sh はブラウザでは起動できません。飛ばして続けます。');
});

test('a slot exported is the stored bytes, and one imported is read as the desktop reads it', async () => {
  const page = await fresh();
  await openSample(page);
  await page.click('#menu-button');
  await click(page, '#menu [data-item="Exit1"]');
  await page.click('#menu-button');
  await page.click('#menu [data-item="Export1"]');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export button[value="ok"]')]);
  assert.equal(download.suggestedFilename(), 'sample.D01');
  const exported = readFileSync(await download.path());
  const stored = await page.evaluate(() => [...window.kab.files.get('/novel/sample.D01')]);
  assert.deepEqual(exported, Buffer.from(stored));

  // kabplay's slot 2 after two presses, imported into the browser.
  const dir = mkdtempSync(join(tmpdir(), 'kab-web-'));
  for (const f of readdirSync(sample)) cpSync(join(sample, f), join(dir, f));
  const script = 'press 1\nslot 2\nok\nok\nok\npress 2\npress 1\nquit\n';
  spawnSync(join(buildDir, 'bin', 'kabplay'), ['--batch', '--no-sound', 'sample.kab'], { cwd: dir, input: script });
  const resumed = spawnSync(join(buildDir, 'bin', 'kabplay'), ['--batch', '--no-sound', '--utf8', 'sample.kab'],
    { cwd: dir, input: 'press 1\nslot 2\nok\nshow\nquit\n' }).stdout.toString();
  await page.setInputFiles('#pick-save', join(dir, 'sample.D02'));
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('D02'));
  await click(page, '#panel button[data-tag="1"]');
  await page.check('dialog.about[open] input[value="2"]');
  await settle(page);
  await click(page, 'dialog.about[open] .ok');
  const memo = resumed.split('\n').filter((l) => l.startsWith('|')).map((l) => l.slice(1));
  assert.deepEqual(await page.$$eval('#memo p', (ps) => ps.map((p) => p.textContent)), memo);
});

// Damage: the browser's error text equals kabplay's, the directory of the novel aside.
const kDamage = {
  'an index cut short': (dir) => writeFileSync(join(dir, 'sample.kaj'), readFileSync(join(dir, 'sample.kaj')).subarray(0, 20)),
  'a missing index': (dir) => rmSync(join(dir, 'sample.kaj')),
  'records that are not a novel': (dir) => writeFileSync(join(dir, 'sample.kab'), Buffer.alloc(64, 0xFF)),
};
for (const [name, damage] of Object.entries(kDamage)) {
  test(`${name} is reported as kabplay reports it`, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'kab-web-'));
    for (const f of readdirSync(sample)) if (f !== 'files.json') cpSync(join(sample, f), join(dir, f));
    damage(dir);
    const out = spawnSync(join(buildDir, 'bin', 'kabplay'), ['--batch', '--no-sound', '--utf8', join(dir, 'sample.kab')],
      { cwd: dir, input: 'press 1\nok\nok\nok\nquit\n' }).stdout.toString();
    const desktop = out.split('\n').filter((l) => l.startsWith('error: ')).map((l) => l.slice(7).replaceAll(dir + '/', ''));
    const page = await fresh();
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#panel button[data-tag="1"]')]);
    await chooser.setFiles(readdirSync(dir).map((f) => join(dir, f)));
    await page.waitForFunction(() => document.querySelector('dialog[open]'));
    await settle(page);
    for (let i = 0; i < 3 && await page.isVisible('dialog.about[open]'); i++) await click(page, 'dialog.about[open] .ok');
    const web = (await page.textContent('#error-text')).split('\n').filter(Boolean).map((l) => l.replace(/\/novel\d*\//g, ''));
    assert.ok(desktop.length > 0, 'kabplay reports an error');
    assert.deepEqual(web, desktop);
  });
}
