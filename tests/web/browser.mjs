// browser: what the browser tests and benchmarks share: a static server for build/web on a free
// port of this machine, Debian's Chromium driven by playwright-core (never a downloaded browser)
// headless in a new empty profile, and the page's state written out in kabplay's "show" format.
import { createServer } from 'node:http';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = process.env.KAB_BUILD_DIR || join(root, 'build');
export const webDir = join(buildDir, 'web');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.json': 'application/json', '.webmanifest': 'application/manifest+json', '.txt': 'text/plain',
  '.svg': 'image/svg+xml', '.png': 'image/png' };

// cors lets pages of other origins fetch from it, as a site that publishes a novel for any reader;
// cache lets the browser keep what it fetched for an hour, as a site's server would.
export async function serve(dir = webDir, { cors = false, cache = false } = {}) {
  const server = createServer(async (req, res) => {
    if (cors) res.setHeader('access-control-allow-origin', '*');
    if (cache) res.setHeader('cache-control', 'max-age=3600');
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = resolve(dir, '.' + (path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(dir)) { res.writeHead(403).end(); return; }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  // Closed, it answers nothing more, even on a connection the browser keeps open.
  return { url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((r) => { server.close(r); server.closeAllConnections(); }) };
}

// Debian's Chromium, found as the user's shell would find it, unless KAB_CHROMIUM names another.
function chromiumPath() {
  if (process.env.KAB_CHROMIUM) return process.env.KAB_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    if (dir.startsWith('/') && existsSync(join(dir, 'chromium'))) return join(dir, 'chromium');
  }
  throw new Error('chromium is not on PATH: scripts/install-deps.sh --tests installs it, or set KAB_CHROMIUM');
}

// The flags keep the browser off the network and away from any profile but its own; the sandbox
// cannot start as root, so it is given up only then.
export async function launch() {
  const profile = await mkdtemp(join(tmpdir(), 'kab-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(), headless: true, args,
    acceptDownloads: true,
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export async function openReader(context, url) {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

// Waits for the state the next step needs: the module idle after what the last click started, or
// a box open and waiting for the reader. A box that has just been answered counts as neither: Ok
// takes its "open" away at once, while the module goes on only when the box's close event comes, a
// task or more later. Bounded, and on time-out says what it waited for and what the page showed.
export async function settle(page, timeout = 15000) {
  try {
    await page.waitForFunction(() => document.body.dataset.idle === 'true' ||
      !!document.querySelector('dialog[open][data-waiting]'), null, { timeout });
  } catch (e) {
    const state = await page.evaluate(() => ({
      idle: document.body.dataset.idle,
      boxes: [...document.querySelectorAll('dialog')].map((d) =>
        `${d.id || d.className}${d.open ? ' open' : ''}${d.dataset.waiting ? ' waiting' : ''}`),
    })).catch(() => ({}));
    throw new Error(`settle: waited ${timeout} ms for the module to be idle or a box to wait for ` +
      `the reader; idle=${state.idle}, dialogs: ${(state.boxes || []).join(', ') || 'none'} (${e.message})`);
  }
}

const base = (p) => (p ? p.slice(p.lastIndexOf('/') + 1) : '-');

// The page as kabplay's "show" prints it, read from what the page shows; the sound and the
// picture by file name alone, since the directories differ.
export async function showOf(page) {
  return page.evaluate(() => {
    const memo = document.getElementById('memo');
    const out = [`caption: ${document.getElementById('caption').textContent}`, 'memo:'];
    for (const p of memo.querySelectorAll('p')) out.push('|' + p.textContent);
    const buttons = [...document.querySelectorAll('#panel button')].filter((b) => !b.hidden)
      .map((b) => `${b.dataset.tag}=${b.textContent}`);
    out.push(`buttons: ${buttons.join(' ')}`);
    out.push(`focus: ${document.getElementById('panel').dataset.focus || '-'}`);
    const box = document.querySelector('dialog.about[open]');
    if (box) out.push(`dialog: ${box.querySelector('h2').textContent} | ${box.querySelector('.comment').textContent}`);
    out.push(`colours: ${memo.dataset.colours}`);
    const name = (p) => (p ? p.slice(p.lastIndexOf('/') + 1) : '-');
    out.push(`sound: ${name(memo.dataset.sound)}`);
    out.push(`picture: ${name(memo.dataset.picture)}`);
    const items = ['Temp1', 'Opentmp1', 'MID1', 'WAV1', 'OTHER1'].filter((i) => {
      const b = document.querySelector(`#menu [data-item="${i}"]`);
      return b.getAttribute('aria-disabled') !== 'true' && b.getAttribute('aria-checked') !== 'false';
    });
    out.push(`menu: ${items.join(' ')}`);
    out.push('.');
    return out.join('\n');
  });
}

// kabplay's shows with the sound's and the picture's directories cut off.
export function normaliseShows(text) {
  return text.split('\n.\n').filter((s) => s.trim()).map((s) => s.replace(/^(sound|picture): (.*)$/gm,
    (_, key, value) => `${key}: ${value === '-' ? '-' : base(value)}`) + '\n.');
}

// Waits, bounded, for the page's service worker to be active (installed, with what it keeps
// at install kept), and says so when it is not.
export async function serviceWorkerReady(page, timeout = 15000) {
  const ready = await page.evaluate((ms) => Promise.race([
    navigator.serviceWorker.ready.then(() => true),
    new Promise((r) => { setTimeout(() => r(false), ms); })]), timeout);
  if (!ready) throw new Error(`serviceWorkerReady: no service worker of the page was active within ${timeout} ms`);
}
