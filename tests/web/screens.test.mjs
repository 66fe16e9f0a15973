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
  await page.keyboard.press('PageUp');
  await page.waitForSelector('#history[open]');
  await axe(page, 'the backlog');
  await page.keyboard.press('Escape');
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

// A WAV file of 8-bit companded samples: the format's code, the channels, the bytes.
function companded(format, channels, bytes) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0); header.writeUInt32LE(36 + bytes.length, 4); header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16); header.writeUInt16LE(format, 20); header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(8000, 24); header.writeUInt32LE(8000 * channels, 28); header.writeUInt16LE(channels, 32);
  header.writeUInt16LE(8, 34); header.write('data', 36); header.writeUInt32LE(bytes.length, 40);
  return [...Buffer.concat([header, Buffer.from(bytes)])];
}

test('A-law and µ-law WAVs decode to G.711\'s samples and play to their end', async () => {
  const page = await fresh();
  // Each code's silence, its largest and smallest, and a small step, in stereo frames of two.
  const cases = [
    { name: 'A-law', format: 6, bytes: [0xD5, 0x55, 0xAA, 0x2A, 0xD4, 0x54], samples: [8, -8, 32256, -32256, 24, -24] },
    { name: 'µ-law', format: 7, bytes: [0xFF, 0x7F, 0x80, 0x00, 0xFE, 0x7E], samples: [0, 0, 32124, -32124, 8, -8] },
  ];
  for (const c of cases) {
    const result = await page.evaluate(async (file) => {
      const { decodeWav } = await import('./audio.js');
      const sound = decodeWav(new Uint8Array(file));
      return { rate: sound.sampleRate, left: [...sound.channels[0]], right: [...sound.channels[1]] };
    }, companded(c.format, 2, c.bytes));
    assert.equal(result.rate, 8000, c.name);
    const heard = result.left.flatMap((l, i) => [l, result.right[i]]).map((v) => Math.round(v * 32768) || 0);
    assert.deepEqual(heard, c.samples, c.name);
  }
  // Through the player: its end is reported as successful, not as a failure to decode.
  const ends = await page.evaluate(async (file) => {
    const { Player } = await import('./audio.js');
    const results = [];
    const player = new Player(new URL('.', location.href), (r) => results.push(r));
    player.open('/novel/law.wav', new Uint8Array(file));
    player.setNotify(true);
    player.play();
    for (let i = 0; i < 200 && results.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
    player.close();
    return results;
  }, companded(7, 1, Array(400).fill(0x80)));
  assert.deepEqual(ends, [0]);
});

test('a picture larger than the window fits over the text, off the buttons, and a click lets it go', async () => {
  const page = await fresh();
  // The sample's picture made 1200 × 900 (a 24-bit bitmap), at a phone's size.
  const w = 1200, h = 900, row = w * 3;
  const bmp = Buffer.alloc(54 + row * h);
  bmp.fill(0x80, 54);
  bmp.write('BM', 0); bmp.writeUInt32LE(bmp.length, 2); bmp.writeUInt32LE(54, 10); bmp.writeUInt32LE(40, 14);
  bmp.writeInt32LE(w, 18); bmp.writeInt32LE(h, 22); bmp.writeUInt16LE(1, 26); bmp.writeUInt16LE(24, 28);
  bmp.writeUInt32LE(row * h, 34);
  await page.route('**/sample/picture.bmp', (route) => route.fulfill({ body: bmp, contentType: 'image/bmp' }));
  // Taken away whatever happens, so that the later tests see the sample's own picture.
  try {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await openSample(page);
    await click(page, '#panel button[data-tag="1"]');
    for (let i = 0; i < 6 && await page.isHidden('#picture'); i++) await click(page, '#panel button[data-tag="1"]');
    assert.equal(await page.isVisible('#picture'), true);
    const box = await page.evaluate(() => {
      const r = document.getElementById('picture').getBoundingClientRect();
      const img = document.getElementById('picture-image').getBoundingClientRect();
      const buttons = [...document.querySelectorAll('#panel button')].filter((b) => !b.hidden).map((b) => b.getBoundingClientRect());
      const over = buttons.some((b) => b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom);
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, ratio: img.width / img.height, over,
        width: innerWidth, height: innerHeight };
    });
    assert.ok(box.left >= 0 && box.top >= 0 && box.right <= box.width && box.bottom <= box.height, JSON.stringify(box));
    assert.equal(box.over, false, 'the picture lies over a choice button');
    assert.ok(Math.abs(box.ratio - w / h) < 0.02, `shape ${box.ratio}`);
    await page.click('#picture');
    assert.equal(await page.isHidden('#picture'), true);
  } finally {
    await page.unroute('**/sample/picture.bmp');
    await page.setViewportSize({ width: 1280, height: 720 });
  }
});

test('no task of the page runs over 50 ms while the music starts, plays and starts again', async () => {
  const page = await fresh();
  await click(page, '#panel button[data-tag="1"]');
  await click(page, 'dialog.about[open] .ok');
  await click(page, 'dialog.about[open] .ok');
  const start = await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries()
      .map((e) => `${Math.round(e.duration)} ms at ${Math.round(e.startTime)}`))).observe({ type: 'longtask' });
    return performance.now();
  });
  await click(page, 'dialog.about[open] .ok');
  await page.waitForFunction(() => window.kab.player.source, null, { timeout: 20000 });
  await page.evaluate(() => window.kab.player.endPlay());
  await page.waitForFunction(() => window.kab.player.plays.length === 2 && window.kab.player.source, null, { timeout: 10000 });
  // A long task is reported once it is over: one more frame lets the last come in.
  const tasks = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(window.longTasks)))));
  assert.deepEqual(tasks, [], `long tasks after ${Math.round(start)} ms`);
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
