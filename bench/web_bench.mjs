// web_bench: the web reader's size and speed, printed beside kabplay's. Sizes are gzip -9 of what
// a browser fetches; times are medians of several runs in headless Chromium (Debian's) and of
// kabplay --batch --no-sound on the same sample. Usage: node bench/web_bench.mjs [build-dir]
// after scripts/build-web.sh.
import { readFileSync, statSync, mkdtempSync, cpSync, readdirSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

if (process.argv[2]) process.env.KAB_BUILD_DIR = resolve(process.argv[2]);
const { serve, launch, openReader, settle, webDir, buildDir } = await import('../tests/web/browser.mjs');

const gz = (f) => gzipSync(readFileSync(join(webDir, f)), { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
const module = gz('kab-module.wasm') + gz('kab-module.js');
const page = ['index.html', 'kab.css', 'kab.js', 'audio.js', 'saves.js'].reduce((s, f) => s + gz(f), 0);
console.log(`module and loader, gzipped:        ${kb(module)} (goal <= 150 KB)`);
console.log(`page (HTML, CSS, scripts), gzipped: ${kb(page)}`);
console.log(`synthesizer (spessasynth_core), gz: ${kb(gz('vendor/spessasynth_core/index.js'))}, fetched at the first MIDI file`);
console.log(`soundfont (TimGM6mb):               ${kb(statSync(join(webDir, 'soundfont.sf2')).size)}, gzipped ${kb(gz('soundfont.sf2'))}`);

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const runs = 5;
const server = await serve();
const browser = await launch();
// With the MIDI switch off the figures are the module's and the page's alone, as kabplay's
// --no-sound are; with it on they include loading the soundfont and rendering the music, which
// runs on the page's thread.
async function measure(midi) {
const firstPage = [], turns = [];
for (let i = 0; i < runs; i++) {
  const p = browser.context.pages()[0] || await browser.context.newPage();
  // A page of the same origin without a novel, to start each run with no saves.
  await openReader(browser.context, server.url);
  await p.evaluate(() => new Promise((r) => { localStorage.clear(); const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r; }));
  const start = Date.now();
  await openReader(browser.context, `${server.url}?novel=sample/sample.kab`);
  if (!midi) { await p.click('#menu-button'); await p.click('#menu [data-item="MID1"]'); await settle(p); }
  await p.click('#panel button[data-tag="1"]');
  await settle(p);
  for (let k = 0; k < 3; k++) { await p.click('dialog.about[open] .ok'); await settle(p); }
  await p.waitForSelector('#memo p');
  firstPage.push(Date.now() - start);
  const t = Date.now();
  for (const tag of [2, 1, 1, 1]) { await p.click(`#panel button[data-tag="${tag}"]`); await settle(p); }
  turns.push((Date.now() - t) / 4);
}
return { first: median(firstPage), turn: median(turns) };
}
const quiet = await measure(false);
const loud = await measure(true);
await browser.close();
await server.close();

const dir = mkdtempSync(join(tmpdir(), 'kab-bench-'));
for (const f of readdirSync(join(webDir, 'sample'))) cpSync(join(webDir, 'sample', f), join(dir, f));
const kabplay = (script) => {
  const t = process.hrtime.bigint();
  spawnSync(join(buildDir, 'bin', 'kabplay'), ['--batch', '--no-sound', 'sample.kab'], { cwd: dir, input: script });
  return Number(process.hrtime.bigint() - t) / 1e6;
};
const open = 'press 1\nslot 1\nerase\nerase\nok\nok\nok\nshow\nquit\n';
const opened = [], turned = [];
for (let i = 0; i < runs; i++) {
  const a = kabplay(open);
  const b = kabplay(open.replace('show\n', 'press 2\npress 1\npress 1\npress 1\nshow\n'));
  opened.push(a);
  turned.push((b - a) / 4);
}
console.log(`first page shown (from loading the page: module, sample files, three dialogs clicked):`);
console.log(`  browser, MIDI off ${quiet.first} ms; MIDI on ${loud.first} ms; kabplay --no-sound ${median(opened).toFixed(1)} ms from its start`);
console.log(`page turn (click to page shown):`);
console.log(`  browser, MIDI off ${quiet.turn.toFixed(1)} ms; MIDI on ${loud.turn.toFixed(1)} ms; kabplay --no-sound ${Math.max(0, median(turned)).toFixed(2)} ms`);
