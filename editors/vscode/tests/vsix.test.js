// The .vsix as scripts/build-vscode.sh packs it, with no network: what VS Code installs holds the
// manifest, the grammar and the client with every module it loads, and nothing of the tests or the
// packing tools.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const yauzl = require('yauzl');
const { provide, anything } = require('../support/fake_modules');

const here = path.join(__dirname, '..');
const root = path.join(here, '..', '..');
const manifest = JSON.parse(fs.readFileSync(path.join(here, 'package.json'), 'utf8'));

// Every entry of the zip at file, name to contents.
function unzip(file) {
  return new Promise((resolve, reject) => {
    yauzl.open(file, { lazyEntries: true }, (error, zip) => {
      if (error) return reject(error);
      const entries = new Map();
      zip.on('error', reject);
      zip.on('end', () => resolve(entries));
      zip.on('entry', (entry) => {
        zip.openReadStream(entry, (e, stream) => {
          if (e) return reject(e);
          const chunks = [];
          stream.on('data', (c) => chunks.push(c));
          stream.on('end', () => { entries.set(entry.fileName, Buffer.concat(chunks)); zip.readEntry(); });
        });
      });
      zip.readEntry();
    });
  });
}

test('the .vsix packs offline and holds the extension whole', async () => {
  const out = process.env.KAB_BUILD_DIR ? path.join(process.env.KAB_BUILD_DIR, 'vscode')
                                        : fs.mkdtempSync(path.join(os.tmpdir(), 'kab-vsix-'));
  const vsix = path.join(out, `kab-novel-${manifest.version}.vsix`);
  fs.rmSync(vsix, { force: true });
  // Every connection would go to a port where nothing listens.
  const offline = { ...process.env, HTTPS_PROXY: 'http://127.0.0.1:9', HTTP_PROXY: 'http://127.0.0.1:9',
                    https_proxy: 'http://127.0.0.1:9', http_proxy: 'http://127.0.0.1:9', npm_config_offline: 'true' };
  execFileSync(path.join(root, 'scripts', 'build-vscode.sh'), [out], { env: offline, stdio: ['ignore', 'ignore', 'inherit'] });

  const entries = await unzip(vsix);
  const names = [...entries.keys()];
  for (const file of ['extension.js', 'package.json', 'language-configuration.json', 'syntaxes/kab.tmLanguage.json',
                      'README.md', 'LICENSE.txt', 'node_modules/vscode-languageclient/node.js'])
    assert.ok(entries.has(`extension/${file}`), `extension/${file} is packed`);
  assert.deepStrictEqual(JSON.parse(entries.get('extension/package.json')).contributes, manifest.contributes);
  const grammar = fs.readFileSync(path.join(here, 'syntaxes', 'kab.tmLanguage.json'));
  assert.ok(entries.get('extension/syntaxes/kab.tmLanguage.json').equals(grammar));
  const left = names.filter((n) => /^extension\/(tests|support)\/|node_modules\/(@vscode\/vsce|vscode-textmate|vscode-oniguruma)\//.test(n));
  assert.deepStrictEqual(left, [], 'the tests and the packing tools stay out');

  // The packed client loads with the modules the package holds (the editor's own interface faked).
  const unpacked = fs.mkdtempSync(path.join(os.tmpdir(), 'kab-vsix-unpacked-'));
  try {
    for (const [name, data] of entries) {
      if (!name.startsWith('extension/') || name.endsWith('/')) continue;
      const target = path.join(unpacked, name);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, data);
    }
    provide('vscode', anything());
    const packed = require(path.join(unpacked, 'extension', 'extension.js'));
    assert.strictEqual(typeof packed.activate, 'function');
    const loaded = Object.keys(require.cache).filter((f) => f.startsWith(unpacked));
    assert.ok(loaded.some((f) => f.includes(`${path.sep}vscode-jsonrpc${path.sep}`)), 'the packed client loaded its protocol');
  } finally {
    fs.rmSync(unpacked, { recursive: true, force: true });
  }
});
