// The site kabpublish writes, as a host would serve it: a plain static server (Python's
// http.server, no special headers) serves the folder under a path of its own, the page opens its novel by itself, plays
// it through to its ending with the same pages as `kabplay --batch`, can be installed as an app of
// the novel's title, once loaded reads on with the server gone and the browser offline, and when
// published again replaces what the browser kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, existsSync, rmSync, cpSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve, launch, buildDir, webDir, serviceWorkerReady } from './browser.mjs';
import { sample, kabplay, kOpening, play } from './play.mjs';

const kTitle = '鐘の鳴る丘';
// From the first page to the ending 「（おわり）」.
const kThrough = [2, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1];

let dir, site, server, browser;

// python3 -m http.server on a free port of this machine; resolves once it says where it listens.
function pythonServer(root) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', root, '0'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    const timer = setTimeout(() => { child.kill(); reject(new Error(`http.server said no port in 10 s: ${said}`)); }, 10000);
    child.stdout.on('data', (d) => {
      said += d;
      const m = said.match(/port (\d+)/);
      if (m) { clearTimeout(timer); resolve({ url: `http://127.0.0.1:${m[1]}/`, child }); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`http.server ended (${code}): ${said}`)); });
  });
}

function stopServer() {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) { resolve(); return; }
    server.child.removeAllListeners('exit');
    server.child.on('exit', () => resolve());
    server.child.kill();
  });
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'kab-publish-'));
  site = join(dir, 'site');
  const r = spawnSync(join(buildDir, 'bin', 'kabpublish'), [join(sample, 'sample.kab'), site]);
  assert.equal(r.status, 0, r.stderr.toString());
  // The site in a folder of the host, as a project's pages are served: every address is relative.
  server = await pythonServer(dir);
  server.site = `${server.url}site/`;
  browser = await launch();
});
after(async () => {
  await browser.close();
  await stopServer();
  rmSync(dir, { recursive: true, force: true });
});

test('the published site plays the sample through from a plain static server as kabplay does, and installs as an app', async () => {
  assert.ok(existsSync(`${site}.zip`));
  const html = readFileSync(join(site, 'index.html'), 'utf8');
  assert.match(html, new RegExp(`<title>${kTitle}</title>`));

  // Sound off on both sides, as in the reader's own comparison.
  const script = ['sound mid', 'sound wav', ...kOpening, 'show'];
  for (const press of kThrough) script.push(`press ${press}`, 'show');
  const [desktop] = kabplay(script);
  assert.match(desktop[desktop.length - 1], /（おわり）/);

  const page = browser.context.pages()[0] || await browser.context.newPage();
  await page.goto(server.site);
  await page.waitForSelector('body[data-ready="true"]');
  assert.deepEqual(await play(page, script), desktop);

  const manifest = await (await fetch(new URL('manifest.webmanifest', server.site))).json();
  assert.equal(manifest.name, kTitle);
  // Chromium's own verdict on whether the page can be installed: manifest, icons, worker.
  await serviceWorkerReady(page);
  const cdp = await browser.context.newCDPSession(page);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, []);
  await cdp.detach();
});

test('once loaded, the published site opens and plays with the server gone and the browser offline', async () => {
  const page = browser.context.pages()[0];
  await page.goto(server.site);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(() => new Promise((r) => { const q = indexedDB.deleteDatabase('kab'); q.onsuccess = q.onerror = q.onblocked = r; }));
  await serviceWorkerReady(page);
  await stopServer();
  await browser.context.setOffline(true);
  try {
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]', { timeout: 15000 });
    const script = ['sound mid', 'sound wav', ...kOpening, 'show', 'press 2', 'show'];
    const [desktop] = kabplay(script);
    assert.deepEqual(await play(page, script), desktop);
  } finally {
    await browser.context.setOffline(false);
  }
});

test('a site published again takes the place of what the browser kept of it', async () => {
  // The same novel with a reader whose page differs by one tag.
  const reader = join(dir, 'reader2');
  cpSync(webDir, reader, { recursive: true, filter: (f) => !f.startsWith(join(webDir, 'sample')) });
  const page0 = readFileSync(join(reader, 'index.html'), 'utf8');
  writeFileSync(join(reader, 'index.html'), page0.replace('</head>', '<meta name="test-build" content="2">\n</head>'));
  const again = join(dir, 'again');
  const publish = (args) => {
    const r = spawnSync(join(buildDir, 'bin', 'kabpublish'), [...args, join(sample, 'sample.kab'), again]);
    assert.equal(r.status, 0, r.stderr.toString());
  };
  publish([]);
  const host = await serve(again);
  try {
    const page = browser.context.pages()[0];
    await page.goto(host.url);
    await page.waitForSelector('body[data-ready="true"]');
    await serviceWorkerReady(page);
    const keptAs = () => page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('kab-reader-')));
    const [first] = await keptAs();
    // Served by the first worker already, so that the change waited for below is the new one's.
    await page.waitForFunction(() => !!navigator.serviceWorker.controller, null, { timeout: 15000 });

    rmSync(again, { recursive: true });
    publish(['--reader', reader]);
    // The browser looks for a new worker at each visit; asked here, and waited for (bounded) until
    // the new one is activated: what it keeps kept, the old site's let go.
    const changed = await page.evaluate((ms) => new Promise((resolve) => {
      setTimeout(() => resolve(false), ms);
      navigator.serviceWorker.getRegistration().then((registration) => {
        registration.addEventListener('updatefound', () => {
          const worker = registration.installing;
          worker.addEventListener('statechange', () => { if (worker.state === 'activated') resolve(true); });
        });
        registration.update();
      });
    }), 15000);
    assert.ok(changed, 'the site published again had no new service worker activated within 15 s');
    const [now] = await keptAs();
    assert.notEqual(now, first);
    assert.equal((await keptAs()).length, 1, 'the old site is no longer kept');
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.evaluate(() => document.querySelector('meta[name="test-build"]')?.content), '2');
  } finally {
    await host.close();
  }
});
