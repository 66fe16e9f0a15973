// web_bench: the web reader's size and speed, printed beside kabplay's in the same run. Sizes are
// gzip -9 of what a browser fetches; times are medians of several runs in headless Chromium
// (Debian's), each after a first load that put the module in the browser's cache, and of kabplay
// --batch --no-sound on the same sample. Usage: node bench/web_bench.mjs [build-dir] after
// scripts/build-web.sh.
import { readFileSync, statSync, mkdtempSync, cpSync, readdirSync, rmSync } from 'node:fs';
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
const novel = readdirSync(join(webDir, 'sample')).filter((f) => !/\.(mid|wav|bmp|sh)$/i.test(f))
  .reduce((s, f) => s + gz(join('sample', f)), 0);
console.log(`module and loader, gzipped:        ${kb(module)} (wasm ${kb(gz('kab-module.wasm'))}, loader ${kb(gz('kab-module.js'))}); goal <= 100 KB: ${module <= 100 * 1024 ? 'met' : 'not met'}`);
console.log(`page (HTML, CSS, scripts), gzipped: ${kb(page)}`);
console.log(`all bytes before the first page:    ${kb(module + page + novel)} (with the sample's text, index and saves, no sound)`);
console.log(`synthesizer (spessasynth_core), gz: ${kb(gz('vendor/spessasynth_core/index.js'))}, fetched at the first MIDI file`);
console.log(`soundfont (TimGM6mb):               ${kb(statSync(join(webDir, 'soundfont.sf2')).size)}, gzipped ${kb(gz('soundfont.sf2'))}`);

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const runs = 7;
// The module may be kept by the browser, as a site would let it be.
const server = await serve(undefined, { cache: true });
const browser = await launch();
await browser.context.addInitScript(`(${inPage})()`);

// In the page, from the navigation's start: the reader presses 開く and Ok in each box as soon as
// the page offers them, as a reader's script would, with no driver between; the first page's time
// is when its text is there. With the music on, the longest task of the page's thread from then
// for three seconds of play.
function inPage() {
  const bench = new URLSearchParams(location.search).get('bench');
  if (!bench) return;
  const midi = bench === 'midi';
  const mark = () => { window.kabBench.firstPage = performance.now(); };
  const step = () => {
    if (document.body.dataset.ready !== 'true' || window.kabBench.firstPage) return;
    const waiting = document.querySelector('dialog.about[open][data-waiting]');
    if (waiting) { delete waiting.dataset.waiting; waiting.querySelector('.ok').click(); return; }
    if (document.querySelector('#memo p')) { mark(); return; }
    if (!window.kabBench.opened) {
      window.kabBench.opened = true;
      if (!window.kabBench.midi) document.querySelector('#menu [data-item="MID1"]').click();
      document.querySelector('#panel button[data-tag="1"]').click();
    }
  };
  window.kabBench = { midi, opened: false, firstPage: 0, longest: 0 };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (window.kabBench.firstPage) window.kabBench.longest = Math.max(window.kabBench.longest, e.duration);
  }).observe({ type: 'longtask', buffered: true });
  new MutationObserver(step).observe(document, { subtree: true, childList: true, attributes: true });
}

async function fresh(p) {
  await openReader(browser.context, server.url);
  await p.evaluate(() => new Promise((r) => {
    localStorage.clear();
    const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r;
  }));
}

async function measure(midi) {
  const p = browser.context.pages()[0] || await browser.context.newPage();
  // Driven from outside: the test driver's clicks, each waited for, as the browser tests do.
  const driven = [], turns = [];
  for (let i = 0; i <= runs; i++) {
    await fresh(p);
    const start = Date.now();
    await openReader(browser.context, `${server.url}?novel=sample/sample.kab`);
    if (!midi) { await p.click('#menu-button'); await p.click('#menu [data-item="MID1"]'); await settle(p); }
    await p.click('#panel button[data-tag="1"]');
    await settle(p);
    for (let k = 0; k < 3; k++) { await p.click('dialog.about[open] .ok'); await settle(p); }
    await p.waitForSelector('#memo p');
    const time = Date.now() - start;
    const t = Date.now();
    for (const tag of [2, 1, 1, 1]) { await p.click(`#panel button[data-tag="${tag}"]`); await settle(p); }
    // The first run fills the cache.
    if (i > 0) { driven.push(time); turns.push((Date.now() - t) / 4); }
  }
  // In the page itself.
  const own = [], longest = [];
  for (let i = 0; i < runs; i++) {
    await fresh(p);
    await p.goto(`${server.url}?novel=sample/sample.kab&bench=${midi ? 'midi' : 'quiet'}`);
    await p.waitForFunction(() => window.kabBench.firstPage > 0, null, { timeout: 20000 });
    if (midi) await p.waitForTimeout(3000);  // a benchmark's window of play, not a test's wait
    const r = await p.evaluate(() => window.kabBench);
    own.push(r.firstPage);
    longest.push(r.longest);
  }
  return { driven: median(driven), turn: median(turns), own: median(own), longest: Math.max(...longest) };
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
rmSync(dir, { recursive: true });
const native = median(opened);
const ratio = (ms) => `${(ms / native).toFixed(1)} × kabplay`;
const goal = (ok) => (ok ? 'met' : 'not met');
console.log(`first page shown, the module cached (kabplay --no-sound: ${native.toFixed(1)} ms from its start to its first show):`);
console.log(`  in the page, from navigation, MIDI off: ${quiet.own.toFixed(0)} ms, ${ratio(quiet.own)}; goals 100 ms: ${goal(quiet.own <= 100)}, 3 × kabplay: ${goal(quiet.own <= 3 * native)}`);
console.log(`  in the page, from navigation, MIDI on:  ${loud.own.toFixed(0)} ms, ${ratio(loud.own)}`);
console.log(`  the test driver's clicks, MIDI off:     ${quiet.driven} ms, ${ratio(quiet.driven)}; MIDI on ${loud.driven} ms`);
console.log(`page turn (click to page shown):`);
console.log(`  browser, MIDI off ${quiet.turn.toFixed(1)} ms; MIDI on ${loud.turn.toFixed(1)} ms; kabplay --no-sound ${Math.max(0, median(turned)).toFixed(2)} ms`);
console.log(`longest task of the page's thread while the music starts and plays (3 s): ${loud.longest.toFixed(0)} ms; goal 50 ms: ${goal(loud.longest <= 50)}`);
