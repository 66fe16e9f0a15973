// play: the browser tests' batch of presses, done on the page as a reader does them, and the same
// script given to kabplay on a fresh copy of the sample, so that the two can be compared.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, cpSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { settle, showOf, normaliseShows, buildDir, webDir } from './browser.mjs';

export const box = 'dialog.about[open]';
const kMenuWords = {
  sound: { mid: 'MID1', wav: 'WAV1', other: 'OTHER1' }, temp: { '': 'Temp1' }, quit: { '': 'Exit1' },
  skip: { read: 'SkipRead', all: 'SkipAll' }, auto: { on: 'Auto', off: 'Auto' }, contrast: { '': 'Contrast1' },
};

// The history panel opened by PageUp, written as kabplay's "backlog" writes the pages, then closed.
export async function backlogOf(page) {
  await page.keyboard.press('PageUp');
  await page.waitForSelector('#history[open]', { timeout: 5000 });
  const text = await page.evaluate(() => [...document.querySelectorAll('#history-text .page')].map((p) =>
    [...p.children].map((c) => (c.classList.contains('pressed') ? `> ${c.dataset.caption}` : `|${c.textContent}`)).join('\n'))
    .join('\n-\n') + '\n.\n');
  await page.keyboard.press('Escape');
  await settle(page);
  return text;
}

export const sample = join(webDir, 'sample');
export const sampleFiles = readdirSync(sample).filter((f) => f !== 'files.json');

// kabplay on a fresh copy of the sample: the first script, then each further one, as later runs.
export function kabplay(...scripts) {
  const dir = mkdtempSync(join(tmpdir(), 'kab-web-'));
  for (const f of sampleFiles) cpSync(join(sample, f), join(dir, f));
  const out = scripts.map((script) => normaliseShows(spawnSync(join(buildDir, 'bin', 'kabplay'),
    ['--batch', '--no-sound', '--utf8', 'sample.kab'], { cwd: dir, input: script.join('\n') + '\nquit\n' }).stdout.toString()));
  rmSync(dir, { recursive: true });
  return out;
}

// kabplay's whole transcript on a fresh copy, its sounds' and pictures' directories cut off; set
// beside transcript() of the page's.
export function kabplayText(script) {
  const dir = mkdtempSync(join(tmpdir(), 'kab-web-'));
  for (const f of sampleFiles) cpSync(join(sample, f), join(dir, f));
  const out = spawnSync(join(buildDir, 'bin', 'kabplay'), ['--batch', '--no-sound', '--utf8', 'sample.kab'],
    { cwd: dir, input: script.join('\n') + '\nquit\n' }).stdout.toString();
  rmSync(dir, { recursive: true });
  return out.replace(/^(sound|picture): (.*)$/gm, (_, key, value) => `${key}: ${value === '-' ? '-' : value.slice(value.lastIndexOf('/') + 1)}`);
}
export const transcript = (shows) => shows.map((s) => (s.endsWith('\n') ? s : s + '\n')).join('');

export const kOpening = ['press 1', 'ok', 'type ソラ', 'ok', 'ok'];
export const kPresses = [2, 1, 1, 1, 1, 1, 2, 1];

// The batch commands this file needs, done as a reader does them.
export async function play(page, script) {
  const shows = [];
  for (const line of script) {
    const [word, arg] = line.split(' ');
    if (word === 'show') shows.push(await showOf(page));
    else if (word === 'press') await page.click(`#panel button[data-tag="${arg}"]`);
    else if (word === 'ok') await page.click(`${box} .ok`);
    else if (word === 'type') await page.fill(`${box} input[type=text]`, arg);
    else if (word === 'slot') await page.check(`${box} input[value="${arg}"]`);
    else if (word === 'status') shows.push(`status: ${(await page.textContent('#reading-status')) || '-'}\n`);
    else if (word === 'backlog') shows.push(await backlogOf(page));
    else if (word === 'back') await page.keyboard.press('Backspace');
    else if (word in kMenuWords) {
      await page.click('#menu-button');
      await page.click(`#menu [data-item="${kMenuWords[word][arg || '']}"]`);
    } else throw new Error(`no such step: ${line}`);
    await settle(page);
  }
  return shows;
}

