// kab: the web reader's page. It loads the module (the same engine and reader as KAB and kabplay),
// implements the host that the module calls (kabHost: text, buttons, menu, boxes, player, picture,
// files) on the page's elements, and turns the reader's clicks and keys into the reader's handlers.
// Trap: the module may be waiting inside a call (a box is up, the music pause, a picture decoding);
// then no other call may start, so every call goes through call(), which keeps what comes while
// one runs (presses, menu commands, ends of play) in the order it came, as a window's event queue
// does, and makes those calls once it is over; in the music pause the module takes the presses
// itself (takePress), and the reader keeps them for after the pause.
import createKabModule from './kab-module.js';
import { Player } from './audio.js';
import { Saves, NovelIdentity, OldNovelIdentity, SaveExtension, StoredExtension } from './saves.js';
import { startOffline, fetchForOffline } from './offline.js';

const $ = (id) => document.getElementById(id);
const kMenuNames = ['Project1', 'Fixed1', 'Temp1', 'Opentmp1', 'MID1', 'WAV1', 'OTHER1', 'Back1'];
const base = new URL('.', import.meta.url);

const files = new Map();      // path in the module's view -> bytes
const novels = new Map();     // novel directory -> { identity, base }
let directoryCount = 0;
let busy = false;
const waiting = [];           // { work, name, args, resolve } of the calls that came while one ran
let saveWhenIdle = false;
let skipHeld = false;         // the last skip step stopped: none again until the reader acts
let skipTurn = null;
let lastTick = 0;
const saves = new Saves();
const boxes = new Map();
let startNovel = '';
let lastMenuFocus = null;
let lastOpened = null;        // the novel picked last, where the open dialog starts again
const startCaption = document.getElementById('caption').textContent;

const player = new Player(base, (result) => { call('kab_player_notify', ['number'], [result]); });

function status(text) { $('status').textContent = text; }

// --- the host -----------------------------------------------------------------------------
function choiceButton(n) { return document.querySelector(`#panel button[data-tag="${n}"]`); }
function menuItem(name) { return document.querySelector(`#menu [data-item="${name}"]`); }

function Box(id) {
  const dialog = document.createElement('dialog');
  dialog.className = 'about';
  dialog.setAttribute('aria-labelledby', `box-${id}-caption`);
  dialog.setAttribute('aria-describedby', `box-${id}-comment`);
  dialog.innerHTML = `
    <h2 id="box-${id}-caption"></h2>
    <form method="dialog">
      <fieldset class="radio" hidden><legend>Select File</legend>
        ${[1, 2, 3, 4].map((n) => `<label><input type="radio" name="slot-${id}" value="${n}"> ${n}</label>`).join(' ')}
      </fieldset>
      <p id="box-${id}-comment" class="comment"></p>
      <p class="tell visually-hidden" aria-live="polite" aria-atomic="true"></p>
      <p class="edit" hidden><label for="box-${id}-edit">入力</label> <input id="box-${id}-edit" type="text" autocomplete="off" aria-labelledby="box-${id}-comment"></p>
      <button value="ok" class="ok">Ok</button>
      <button type="button" class="erase" hidden>消去</button>
    </form>`;
  document.body.append(dialog);
  const box = { dialog, resolve: null, focusEdit: false, submitted: false };
  const answer = (value) => {
    if (!box.resolve) return;
    const r = box.resolve;
    box.resolve = null;
    delete dialog.dataset.waiting;
    r(value);
  };
  // Ok closes the box at once, but Chromium sends its close event at the next frame, 16 ms later
  // each box: Ok is answered from its submit, in the task after it (once the form has closed the
  // box), and that close is then only this one's echo. A box closed otherwise (Escape) is
  // answered by its close.
  dialog.addEventListener('close', () => {
    if (box.submitted) { box.submitted = false; return; }
    answer(dialog.returnValue === 'ok' ? 1 : 0);
  });
  dialog.querySelector('form').addEventListener('submit', () => {
    delete dialog.dataset.waiting;
    box.submitted = true;
    setTimeout(() => answer(1), 0);
  });
  dialog.querySelector('.erase').addEventListener('click', () => answer(20));
  dialog.querySelectorAll('input[type=radio]').forEach((r) =>
    r.addEventListener('change', () => answer(10 + Number(r.value))));
  dialog.addEventListener('keydown', (e) => {
    if (/^[1-4]$/.test(e.key) && !dialog.querySelector('.radio').hidden && e.target.type !== 'text') {
      e.preventDefault();
      const r = dialog.querySelector(`input[value="${e.key}"]`);
      if (!r.checked) { r.checked = true; answer(10 + Number(e.key)); }
    }
  });
  return box;
}

const host = {
  memoClear() { $('memo').replaceChildren(); },
  memoAppend(_, text) { const p = document.createElement('p'); p.textContent = text; $('memo').append(p); },
  memoBackground(r, g, b) { memoColours.background = `rgb(${r}, ${g}, ${b})`; paintMemo(); },
  memoText(r, g, b) { memoColours.text = `rgb(${r}, ${g}, ${b})`; paintMemo(); },
  // A hidden button loses the focus, as a widget does; data-focus keeps the reader's choice.
  buttonVisible(n, v) {
    choiceButton(n).hidden = !v;
    if (!v && $('panel').dataset.focus === String(n)) delete $('panel').dataset.focus;
  },
  buttonCaption(n, text) { choiceButton(n).textContent = text; },
  buttonFocus(n) { $('panel').dataset.focus = String(n); choiceButton(n).focus(); },
  menuVisible(i, v) { menuItem(kMenuNames[i]).hidden = !v; },
  menuEnabled(i, v) {
    menuItem(kMenuNames[i]).setAttribute('aria-disabled', String(!v));
    if (kMenuNames[i] === 'Back1') $('back-button').setAttribute('aria-disabled', String(!v));
  },
  menuChecked(i, v) { menuItem(kMenuNames[i]).setAttribute('aria-checked', String(!!v)); },
  windowCaption(_, text) {
    $('caption').textContent = text;
    document.title = text;
    document.body.dataset.screen = text === startCaption ? 'start' : 'reading';
  },
  windowBusy(b) {
    $('panel').setAttribute('aria-disabled', String(!!b));
    document.body.setAttribute('aria-busy', String(!!b));
  },
  boxCreate(id) { boxes.set(id, Box(id)); },
  boxDestroy(id) { const box = boxes.get(id); if (box.dialog.open) box.dialog.close(); box.dialog.remove(); boxes.delete(id); },
  boxCaption(id, t) { boxes.get(id).dialog.querySelector('h2').textContent = t; },
  // A box that is up tells a new comment (a slot's status) through its live region.
  boxComment(id, t) {
    const { dialog } = boxes.get(id);
    dialog.querySelector('.comment').textContent = t;
    if (dialog.open) dialog.querySelector('.tell').textContent = t;
  },
  boxEditVisible(id, v) { boxes.get(id).dialog.querySelector('.edit').hidden = !v; },
  boxEditText(id, t) { boxes.get(id).dialog.querySelector('input[type=text]').value = t; },
  boxEditValue(id) { return boxes.get(id).dialog.querySelector('input[type=text]').value; },
  boxRadioVisible(id, v) { boxes.get(id).dialog.querySelector('.radio').hidden = !v; },
  boxRadioItem(id, item) { boxes.get(id).dialog.querySelector(`input[value="${item}"]`).checked = true; },
  boxEraseVisible(id, v) { boxes.get(id).dialog.querySelector('.erase').hidden = !v; },
  boxFocus(id, edit) { boxes.get(id).focusEdit = !!edit; },
  boxShowModal(id) {
    const box = boxes.get(id);
    return new Promise((resolve) => {
      box.resolve = resolve;
      const opening = !box.dialog.open;
      if (opening) {
        box.dialog.showModal();
        // Its caption and comment told as it opens: Orca 43 says nothing of the focus that a
        // modal box takes from the page, which has gone inert under it.
        const caption = box.dialog.querySelector('h2').textContent;
        box.dialog.querySelector('.tell').textContent = `${caption}\n${box.dialog.querySelector('.comment').textContent}`;
      }
      const target = box.focusEdit ? box.dialog.querySelector('input[type=text]') : box.dialog.querySelector('.ok');
      // showModal() focuses the box's first control (slot 1): the reader's choice of Ok or the
      // input wins as the box opens; when it is shown again after a slot was chosen the focus stays.
      if (opening || !box.dialog.contains(document.activeElement) || document.activeElement === box.dialog) target.focus();
      box.dialog.dataset.waiting = 'true';
    }).then((answer) => { delete box.dialog.dataset.waiting; return answer; });
  },
  reportError(_, text) {
    const p = $('error-text');
    p.textContent = p.textContent ? p.textContent + '\n' + text : text;
    if (!$('error').open) $('error').showModal();
  },
  playerOpen(path) {
    const bytes = files.get(path);
    if (!bytes) return 0;
    player.open(path, bytes);
    return 1;
  },
  playerNotify(on) { player.setNotify(!!on); },
  playerPlay() { player.play(); },
  playerClose() { player.close(); },
  async loadPicture(path) {
    const bytes = files.get(path);
    if (!bytes) return 0;
    const img = $('picture-image');
    if (img.src) URL.revokeObjectURL(img.src);
    img.src = URL.createObjectURL(new Blob([bytes]));
    try {
      await img.decode();
    } catch {
      return 0;
    }
    img.alt = path.slice(path.lastIndexOf('/') + 1);
    return (img.naturalWidth & 0x7FFF) << 16 | (img.naturalHeight & 0xFFFF);
  },
  // The reader bounds the window by the screen and would cut the picture; here it is scaled whole.
  pictureShow() {
    $('picture').hidden = false;
    fitPicture();
  },
  pictureHide() { $('picture').hidden = true; },
  screenWidth() { return window.innerWidth; },
  screenHeight() { return window.innerHeight; },
  programNotice(_, program) { status(`プログラム ${program} はブラウザでは起動できません。飛ばして続けます。`); },
  readFile(path) { return files.get(path) || null; },
  // A save goes to IndexedDB under its novel's key, and to every other directory the same novel
  // was laid out in: a novel picked again while it is open reads the save its closing wrote.
  writeFile(path, bytes) {
    files.set(path, bytes);
    const dir = path.slice(0, path.lastIndexOf('/') + 1);
    const ext = StoredExtension(path);
    const novel = novels.get(dir);
    if (!ext || !novel) return;
    saves.store(novel.identity, ext, bytes).catch((e) => status(`保存できませんでした: ${e}`));
    for (const [other, { identity, baseName }] of novels) {
      if (other === dir || identity !== novel.identity) continue;
      const copy = savePath({ dir: other, baseName }, ext);
      files.set(copy, bytes);
      Module.ccall('kab_add_file', null, ['string'], [copy]);
    }
  },
  processMessages() { return new Promise((resolve) => setTimeout(resolve, 10)); },
  takePress() {
    if (waiting.length === 0 || waiting[0].name !== 'kab_press') return 0;
    const { args, resolve } = waiting.shift();
    resolve();
    return args[0];
  },
};

// The novel's colours on its text; its plain black on white is the reader's theme instead, so that
// a dark or sepia page stays one page.
const memoColours = { background: 'rgb(255, 255, 255)', text: 'rgb(0, 0, 0)' };
function paintMemo() {
  const memo = $('memo');
  const plain = memoColours.background === 'rgb(255, 255, 255)' && memoColours.text === 'rgb(0, 0, 0)';
  memo.classList.toggle('novel-colours', !plain);
  memo.style.backgroundColor = plain ? '' : memoColours.background;
  memo.style.color = plain ? '' : memoColours.text;
}

// Scaled down, never up, keeping its shape, to the text's area less the border and a margin.
function fitPicture() {
  const overlay = $('picture');
  const img = $('picture-image');
  if (overlay.hidden || !img.naturalWidth) return;
  const w = img.naturalWidth, h = img.naturalHeight;
  const area = $('stage').getBoundingClientRect();
  const scale = Math.min(1, (area.width - 20) / w, (area.height - 20) / h);
  img.style.width = `${Math.max(1, Math.floor(w * scale))}px`;
  img.style.height = `${Math.max(1, Math.floor(h * scale))}px`;
}

// --- calls into the module ----------------------------------------------------------------
let Module;

// Resolves when the call (or, while another runs, the calls before it and then it) is over.
function call(name, types = [], args = []) {
  if (name !== 'kab_skip_step') skipHeld = false;
  return job(() => Module.ccall(name, null, types, args, { async: true }), name, args);
}

// Work on the module that no call may interleave with: one call, or several in a row (job()).
function job(work, name = '', args = []) {
  if (busy) return new Promise((resolve) => waiting.push({ work, name, args, resolve }));
  return run(work);
}

async function run(work) {
  busy = true;
  document.body.dataset.idle = 'false';
  try {
    await work();
  } catch (e) {
    host.reportError(0, String(e));
  } finally {
    busy = false;
  }
  const next = waiting.shift();
  if (next) {
    run(next.work).then(next.resolve);
  } else {
    if (saveWhenIdle) saveReading();
    afterCall();
  }
}

// The reading written as a close writes it, whenever the page may go away without one (hidden,
// closed, reloaded): saves reach localStorage at once, so a tab closed right after keeps them.
function saveReading() {
  if (!Module) return;
  saveWhenIdle = busy;
  if (!busy) Module.ccall('kab_save_reading', null, [], []);
}

// What the reader knows and no widget shows, the names the choice buttons read out ("A: text",
// "Next: text", the caption alone for a bare Next), and the new page told to a screen reader.
function afterCall() {
  const [background, text, sound, picture] = Module.UTF8ToString(Module._kab_view()).split('\n');
  const memo = $('memo');
  memo.dataset.colours = `${background} ${text}`;
  memo.dataset.sound = sound;
  memo.dataset.picture = picture;
  // The reader's choices, three lines each: button, name, text.
  const lines = Module.UTF8ToString(Module._kab_choices()).split('\n');
  const choices = [];
  for (let i = 0; i + 2 < lines.length; i += 3) choices.push(lines.slice(i, i + 3));
  document.querySelectorAll('#panel button').forEach((b) => {
    const choice = b.hidden ? undefined : choices.find(([button]) => button === b.dataset.tag);
    if (choice && choice[2]) { b.setAttribute('aria-label', choice[1]); b.dataset.text = choice[2]; }
    else { b.removeAttribute('aria-label'); delete b.dataset.text; }
  });
  const spoken = Module.UTF8ToString(Module._kab_spoken_page());
  if (spoken) tellPage(spoken);
  $('reading-status').textContent = Module.UTF8ToString(Module._kab_status());
  showSkipChosen();
  if ($('history').open) showHistory();
  if (Module._kab_skip_mode() !== 0 && !skipHeld && !skipTurn) {
    // A page a turn of the event loop, so that each is painted and a press can stop the skip.
    skipTurn = setTimeout(() => {
      skipTurn = null;
      job(async () => { skipHeld = !(await Module.ccall('kab_skip_step', 'number', [], [], { async: true })); }, 'kab_skip_step');
    }, 0);
    return;
  }
  // The button that had the focus went away with its page (Next on the last page): the keyboard
  // goes on from the page's buttons, not from the document's start.
  if (document.activeElement === document.body || !document.activeElement) focusChoices();
  document.body.dataset.idle = 'true';
}

// --- the reading aids -----------------------------------------------------------------------
// The backlog as the history window shows it: each page's lines, then the caption pressed after
// it with its choice's text ("→ A: 本を手に取る"); the current page last, scrolled to.
function showHistory() {
  const pages = Module.UTF8ToString(Module._kab_backlog()).split('\x1e').slice(0, -1);
  const out = $('history-text');
  out.replaceChildren();
  pages.forEach((page, i) => {
    const lines = page.split('\n');
    const [pressed, text] = lines.splice(-3, 3);
    const section = document.createElement('div');
    section.className = 'page';
    for (const line of lines) { const p = document.createElement('p'); p.textContent = line; section.append(p); }
    if (i + 1 < pages.length) {
      const p = document.createElement('p');
      p.className = 'pressed';
      p.dataset.caption = pressed;
      p.textContent = `→ ${pressed}${text ? `: ${text}` : ''}`;
      section.append(p);
    }
    out.append(section);
  });
  if (!$('history').open) { $('history').showModal(); out.focus(); }
  out.scrollTop = out.scrollHeight;
}

// The menu's ticks show the skip the reader's controls hold: going back ends it there.
function showSkipChosen() {
  const mode = Module._kab_skip_mode();
  menuItem('SkipRead').setAttribute('aria-checked', String(mode === 1));
  menuItem('SkipAll').setAttribute('aria-checked', String(mode === 2));
}

function setSkip(mode) {
  Module.ccall('kab_toggle_skip', null, ['number'], [mode]);
  showSkipChosen();
  skipHeld = false;
  if (!busy) afterCall();
}

// The reader's own choice, kept for the next visit as the window reader keeps it in its settings.
function setContrast(on) {
  Module.ccall('kab_set_contrast', null, ['number'], [on ? 1 : 0]);
  menuItem('Contrast1').setAttribute('aria-checked', String(on));
  try { localStorage.setItem('kab-contrast', on ? '1' : '0'); } catch { /* kept for this visit only */ }
}

function setAuto(on) {
  Module.ccall('kab_set_auto', null, ['number'], [on ? 1 : 0]);
  menuItem('Auto').setAttribute('aria-checked', String(Module._kab_auto() === 1));
  lastTick = performance.now();
  if (!busy) afterCall();
}

// Reading time passes while the page waits for the reader (no call running, no box up); the
// reader turns the page when its wait is over.
function tick() {
  const now = performance.now();
  const elapsed = Math.round(now - lastTick);
  lastTick = now;
  if (!Module._kab_auto() || busy || document.querySelector('dialog[open]')) return;
  job(async () => { await Module.ccall('kab_pass_time', 'number', ['number'], [elapsed], { async: true }); }, 'kab_pass_time');
}

function back() {
  if ($('back-button').getAttribute('aria-disabled') === 'true') return;
  call('kab_back');
}

// The page's live region gets each page once, whole, its choices after its lines, as one text: a
// screen reader reads a region of many nodes out of order. Setting the text makes a new node, so
// that a page equal to the one before is told again.
function tellPage(text) { $('page-live').textContent = text; }

// The keyboard goes back to the page's buttons (the one the reader focused, else the leftmost), as
// a window's focus does when its menu closes; not while a box is up.
function focusChoices() {
  if (document.querySelector('dialog[open]')) return;
  const visible = [...document.querySelectorAll('#panel button')].filter((b) => !b.hidden);
  const kept = visible.find((b) => b.dataset.tag === $('panel').dataset.focus);
  const target = kept || visible[0];
  if (target) target.focus();
}

// --- opening ------------------------------------------------------------------------------
function stem(name) { const n = name.slice(name.lastIndexOf('/') + 1); const d = n.indexOf('.'); return d < 0 ? n : n.slice(0, d); }

// The module's SHA-256, for a page that the browser gives no crypto.subtle.
function moduleSha256(bytes) {
  const p = Module._malloc(bytes.length || 1);
  Module.HEAPU8.set(bytes, p);
  const digest = Module.UTF8ToString(Module._kab_sha256(p, bytes.length));
  Module._free(p);
  return digest;
}

// Lays a set of files out in a directory of their own, puts the novel's saves from IndexedDB over
// the given ones, and tells the module their names. origin is where the files came from (the
// page's own for files the reader picked). Returns the novel's path, or null.
async function placeNovel(entries, wanted, origin = location.origin) {
  directoryCount += 1;
  const dir = directoryCount === 1 ? '/novel/' : `/novel${directoryCount}/`;
  for (const [name, bytes] of entries) files.set(dir + name, bytes);
  const names = entries.map(([name]) => name);
  const kabName = (wanted && names.find((n) => n.toLowerCase() === wanted.toLowerCase())) ||
    names.find((n) => /\.kab$/i.test(n));
  if (!kabName) {
    host.reportError(0, 'KAB ファイル (.kab) がありません。.kab と .kaj と音や絵のファイルを選んでください。');
    return null;
  }
  const baseName = stem(kabName);
  const kajName = names.find((n) => n.toLowerCase() === `${baseName}.kaj`.toLowerCase());
  const kaj = kajName ? files.get(dir + kajName) : new Uint8Array();
  const identity = await NovelIdentity(origin, baseName, files.get(dir + kabName), kaj, moduleSha256);
  novels.set(dir, { identity, baseName });
  // Saves under the old key (base name and index hash) are this novel's only if it is ours.
  const stored = await saves.load(identity, origin === location.origin ? OldNovelIdentity(baseName, kaj) : null);
  for (const [ext, bytes] of stored) {
    const existing = names.find((n) => n.toUpperCase() === (baseName + ext).toUpperCase());
    files.set(dir + (existing || baseName + ext), bytes);
  }
  for (const path of files.keys()) if (path.startsWith(dir)) Module.ccall('kab_add_file', null, ['string'], [path]);
  return dir + kabName;
}

function readPicked(list) {
  return Promise.all([...list].map(async (f) => {
    const rel = f.webkitRelativePath ? f.webkitRelativePath.split('/').slice(1).join('/') : f.name;
    return [rel, new Uint8Array(await f.arrayBuffer())];
  }));
}

async function openPicked(list) {
  const path = await placeNovel(await readPicked(list));
  if (!path) return;
  lastOpened = path;
  Module.ccall('kab_choose_novel', null, ['string'], [path]);
  await call('kab_project1');
}

// Whether to open a novel of another site: asked, naming it, before anything of it is fetched.
function askForeign(origin) {
  return new Promise((resolve) => {
    const d = $('foreign');
    $('foreign-origin').textContent = origin;
    d.addEventListener('close', () => resolve(d.returnValue === 'open'), { once: true });
    d.returnValue = '';
    d.showModal();
    d.querySelector('button[value="cancel"]').focus();
  });
}

// A folder beside the page: its files.json (a list of names), else the server's listing. A folder
// of another origin only when the reader agrees; its saves are kept apart from the page's own.
async function fetchNovel(address) {
  const url = new URL(address, location.href);
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.origin !== location.origin && !(await askForeign(url.origin))) return null;
  const folder = new URL('.', url);
  const wanted = url.pathname.endsWith('/') ? null : decodeURIComponent(url.pathname.slice(url.pathname.lastIndexOf('/') + 1));
  let names;
  const manifest = await fetchForOffline(new URL('files.json', folder));
  if (manifest.ok) {
    names = await manifest.json();
  } else {
    const listing = await (await fetch(folder)).text();
    names = [...listing.matchAll(/href="([^"?#/]+)"/g)].map((m) => decodeURIComponent(m[1]));
  }
  // A name may hold a folder of the novel's ("sub/picture.bmp"), never one above it.
  names = names.filter((n) => !n.startsWith('/') && !n.split('/').includes('..'));
  const entries = await Promise.all(names.map(async (n) => {
    const r = await fetchForOffline(new URL(n.split('/').map(encodeURIComponent).join('/'), folder));
    return [n, new Uint8Array(await r.arrayBuffer())];
  }));
  return placeNovel(entries, wanted, url.origin);
}

// --- saves moved in and out -----------------------------------------------------------------
function askSlot() {
  return new Promise((resolve) => {
    const d = $('export');
    d.addEventListener('close', () => {
      resolve(d.returnValue === 'ok' ? d.querySelector('input[name=export-slot]:checked').value : null);
    }, { once: true });
    d.returnValue = '';
    d.showModal();
  });
}

function currentNovel() {
  const dirs = [...novels.keys()];
  if (dirs.length === 0) return null;
  const dir = dirs[dirs.length - 1];
  return { dir, ...novels.get(dir) };
}

function savePath(novel, ext) {
  const existing = [...files.keys()].find((p) => p.startsWith(novel.dir) && p.slice(novel.dir.length).toUpperCase() === (novel.baseName + ext).toUpperCase());
  return existing || novel.dir + novel.baseName + ext;
}

async function exportSave() {
  const novel = currentNovel();
  if (!novel) return status('テキストが開かれていません。');
  const ext = await askSlot();
  if (!ext) return;
  const bytes = files.get(savePath(novel, ext));
  if (!bytes) return status('そのセーブはありません。');
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  a.download = novel.baseName + ext;
  document.body.append(a);
  a.click();
  a.remove();
}

async function importSave(file) {
  const novel = currentNovel();
  if (!novel) return status('テキストが開かれていません。');
  const ext = SaveExtension(file.name) || await askSlot();
  if (!ext) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const path = savePath(novel, ext);
  files.set(path, bytes);
  Module.ccall('kab_add_file', null, ['string'], [path]);
  await saves.store(novel.identity, ext, bytes);
  status(`${novel.baseName}${ext} を読み込みました。`);
}

// --- the reader's display: text size and colours, kept for the next visit ---------------------
const kTextScales = [0.8, 0.9, 1, 1.15, 1.3, 1.5, 1.75, 2];
const kThemes = ['auto', 'light', 'dark', 'sepia'];

function stored(key) { try { return localStorage.getItem(key); } catch { return null; } }
function store(key, value) { try { localStorage.setItem(key, value); } catch { /* kept for this visit only */ } }

function setTextScale(scale) {
  document.documentElement.style.setProperty('--text-scale', String(scale));
  $('text-size').textContent = `${Math.round(scale * 100)}%`;
  $('text-smaller').setAttribute('aria-disabled', String(scale === kTextScales[0]));
  $('text-larger').setAttribute('aria-disabled', String(scale === kTextScales.at(-1)));
  store('kab-text-scale', String(scale));
  fitPicture();
}

function stepTextScale(step) {
  const now = kTextScales.indexOf(Number(document.documentElement.style.getPropertyValue('--text-scale') || 1));
  const next = kTextScales[Math.max(0, Math.min(kTextScales.length - 1, (now < 0 ? 2 : now) + step))];
  setTextScale(next);
}

// 'auto' follows the system's light or dark (prefers-color-scheme); the others hold whatever it is.
function setTheme(theme) {
  if (theme === 'auto') delete document.documentElement.dataset.theme;
  else document.documentElement.dataset.theme = theme;
  document.querySelectorAll('#view .theme').forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.theme === theme)));
  store('kab-theme', theme);
}

function restoreDisplay() {
  const theme = stored('kab-theme');
  setTheme(kThemes.includes(theme) ? theme : 'auto');
  const scale = Number(stored('kab-text-scale'));
  setTextScale(kTextScales.includes(scale) ? scale : 1);
}

function toggleView() {
  const open = $('view').hidden;
  $('view').hidden = !open;
  $('view-button').setAttribute('aria-expanded', String(open));
}

// --- the page's events --------------------------------------------------------------------
function closeMenu() {
  $('menu').hidden = true;
  $('menu-button').setAttribute('aria-expanded', 'false');
}

function openMenu() {
  $('menu').hidden = false;
  $('menu-button').setAttribute('aria-expanded', 'true');
  const first = [...$('menu').querySelectorAll('button')].find((b) => !b.hidden);
  first.focus();
}

async function menuCommand(item) {
  closeMenu();
  const b = menuItem(item);
  if (b && b.getAttribute('aria-disabled') === 'true') return;
  switch (item) {
    case 'Project1': $('pick-files').click(); break;
    case 'Folder1': $('pick-folder').click(); break;
    case 'Fixed1': await call('kab_fixed1'); break;
    case 'Temp1': await call('kab_temp1'); break;
    case 'Opentmp1': await call('kab_opentmp1'); break;
    case 'MID1': await call('kab_sound', ['number'], [0]); break;
    case 'WAV1': await call('kab_sound', ['number'], [1]); break;
    case 'OTHER1': await call('kab_sound', ['number'], [2]); break;
    case 'History1': showHistory(); return;
    case 'Back1': await call('kab_back'); break;
    case 'SkipRead': setSkip(1); break;
    case 'SkipAll': setSkip(2); break;
    case 'Contrast1': setContrast(menuItem('Contrast1').getAttribute('aria-checked') !== 'true'); break;
    case 'Auto': setAuto(menuItem('Auto').getAttribute('aria-checked') !== 'true'); break;
    case 'Export1': await exportSave(); break;
    case 'Import1': $('pick-save').click(); break;
    case 'About1': await showAbout(); break;
    case 'Exit1': await exit(); break;
  }
  focusChoices();
}

async function showAbout() {
  const comment = Module.UTF8ToString(Module._kab_about_comment());
  host.reportError(0, `KAB Browser 1.20  by Vorrel Novel Project\n${comment}`);
  $('error-title').textContent = 'バージョン情報';
  $('error').addEventListener('close', () => { $('error-title').textContent = 'KABブラウザ'; }, { once: true });
}

// Closing the window on the desktop: the novel is closed with its save, and the reader starts anew
// as a new window would, with the sound switches it had; done once the save is stored.
async function exit() {
  const ccall = (name, types = [], args = []) => Module.ccall(name, null, types, args, { async: true });
  await job(async () => {
    await ccall('kab_destroy');
    const switches = Module.UTF8ToString(Module._kab_view()).split('\n')[4].slice(2);
    const skip = Module._kab_skip_mode();
    Module.ccall('kab_reset', null, [], []);
    host.memoClear();
    host.memoBackground(255, 255, 255);
    host.memoText(0, 0, 0);
    lastOpened = null;
    host.windowCaption(0, startCaption);
    host.pictureHide();
    delete $('panel').dataset.focus;
    for (const path of files.keys()) Module.ccall('kab_add_file', null, ['string'], [path]);
    await ccall('kab_start', ['string'], [startNovel]);
    await ccall('kab_set_sound_switches', ['number', 'number', 'number'], [...switches].map(Number));
    Module.ccall('kab_set_skip', null, ['number'], [skip]);
    Module.ccall('kab_set_auto', null, ['number'], [menuItem('Auto').getAttribute('aria-checked') === 'true' ? 1 : 0]);
    Module.ccall('kab_set_contrast', null, ['number'], [menuItem('Contrast1').getAttribute('aria-checked') === 'true' ? 1 : 0]);
  });
  await saves.flushed();
  status('終了しました。');
}

function press(tag) {
  player.ensureContext();
  const menuShowsOpen = !menuItem('Project1').hidden;
  if (tag === 1 && choiceButton(1).textContent === '開く' && menuShowsOpen && !busy) {
    // The open dialog starts at the novel opened last: at the story's end 開く reads it again from
    // its slot dialog, as kabplay's does. Only before any novel does it ask for files.
    if (!lastOpened) { $('pick-files').click(); return; }
    Module.ccall('kab_choose_novel', null, ['string'], [lastOpened]);
  }
  call('kab_press', ['number'], [tag]);
}

function wire() {
  $('view-button').addEventListener('click', toggleView);
  $('text-smaller').addEventListener('click', () => stepTextScale(-1));
  $('text-larger').addEventListener('click', () => stepTextScale(1));
  document.querySelectorAll('#view .theme').forEach((b) => b.addEventListener('click', () => setTheme(b.dataset.theme)));
  $('start-folder').addEventListener('click', () => menuCommand('Folder1'));
  // A published novel's address opens as ?novel= does, asking first for another site's.
  $('start-address').addEventListener('submit', (e) => {
    e.preventDefault();
    const url = new URL(location.href);
    url.search = '';
    url.searchParams.set('novel', $('start-url').value.trim());
    location.assign(url);
  });
  document.querySelectorAll('#panel button').forEach((b) => b.addEventListener('click', () => press(Number(b.dataset.tag))));
  $('menu-button').addEventListener('click', () => ($('menu').hidden ? openMenu() : closeMenu()));
  document.querySelectorAll('#menu button').forEach((b) => b.addEventListener('click', () => menuCommand(b.dataset.item)));
  $('menu').addEventListener('keydown', (e) => {
    const items = [...$('menu').querySelectorAll('button')].filter((b) => !b.hidden);
    const i = items.indexOf(document.activeElement);
    if (e.key === 'ArrowDown') { e.preventDefault(); items[(i + 1) % items.length].focus(); }
    if (e.key === 'ArrowUp') { e.preventDefault(); items[(i - 1 + items.length) % items.length].focus(); }
    if (e.key === 'Escape') { closeMenu(); $('menu-button').focus(); }
  });
  // A click or tap lets the picture go, as the graphic window gives way to the main window.
  $('picture').addEventListener('click', () => { $('picture').hidden = true; focusChoices(); });
  window.addEventListener('resize', fitPicture);
  $('memo').addEventListener('contextmenu', (e) => { e.preventDefault(); openMenu(); });
  $('pick-files').addEventListener('change', (e) => { if (e.target.files.length) openPicked(e.target.files); e.target.value = ''; });
  $('pick-folder').addEventListener('change', (e) => { if (e.target.files.length) openPicked(e.target.files); e.target.value = ''; });
  $('pick-save').addEventListener('change', (e) => { if (e.target.files.length) importSave(e.target.files[0]); e.target.value = ''; });
  $('error').addEventListener('close', () => { $('error-text').textContent = ''; focusChoices(); });
  // Keys as in the window reader: Enter and Space press the focused button; a to f choose by
  // letter and 1 to 6 by place, when no box is up.
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !$('picture').hidden && !document.querySelector('dialog[open]')) { $('picture').hidden = true; return; }
    if (e.key === 'Escape' && !$('view').hidden && $('view').contains(document.activeElement)) { toggleView(); $('view-button').focus(); return; }
    if (document.querySelector('dialog[open]') || !$('menu').hidden || e.ctrlKey || e.altKey || e.metaKey) return;
    // Typing an address is not choosing.
    if (e.target instanceof HTMLInputElement) return;
    let target = 0;
    if (/^[a-f]$/i.test(e.key)) target = Module._kab_button_of_label(e.key.toUpperCase().charCodeAt(0));
    if (/^[1-6]$/.test(e.key)) target = Module._kab_button_of_place(Number(e.key));
    if (target) { e.preventDefault(); press(target); }
    if (e.key === 'PageUp') { e.preventDefault(); showHistory(); }
    if (e.key === 'Backspace' && e.target.type !== 'text') { e.preventDefault(); back(); }
  });
  $('back-button').addEventListener('click', back);
  $('history-button').addEventListener('click', showHistory);
  $('history').addEventListener('close', focusChoices);
  // A swipe down on the text, from its top, opens the backlog as PageUp does.
  // Touch events, not pointer events: the browser cancels a pointer once it starts to pan.
  let swipe = null;
  $('memo').addEventListener('touchstart', (e) => {
    const t = e.touches[0];
    swipe = e.touches.length === 1 && $('memo').scrollTop === 0 ? { x: t.clientX, y: t.clientY } : null;
  }, { passive: true });
  $('memo').addEventListener('touchend', (e) => {
    const t = e.changedTouches[0];
    if (!swipe || !t) return;
    const dx = t.clientX - swipe.x, dy = t.clientY - swipe.y;
    swipe = null;
    if (dy > 60 && Math.abs(dx) < dy / 2 && !busy && !document.querySelector('dialog[open]')) showHistory();
  });
  setInterval(tick, 100);
  window.addEventListener('pagehide', saveReading);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') saveReading(); });
}

async function main() {
  restoreDisplay();
  Module = await createKabModule({ kabHost: host });
  window.kab = { files, player, saves, call, get busy() { return busy; } };
  wire();
  startOffline();
  // A published site's page names its novel (kabpublish); ?novel= opens another.
  const address = new URLSearchParams(location.search).get('novel') ||
    document.querySelector('meta[name="kab-novel"]')?.content;
  if (address) startNovel = (await fetchNovel(address)) || '';
  $('start').querySelector('.any-novel').hidden = !!startNovel;
  $('start').querySelector('.this-novel').hidden = !startNovel;
  await call('kab_start', ['string'], [startNovel]);
  try { if (localStorage.getItem('kab-contrast') === '1') setContrast(true); } catch { /* no storage */ }
  focusChoices();
  document.body.dataset.ready = 'true';
}

main().catch((e) => { host.reportError(0, String(e)); });
