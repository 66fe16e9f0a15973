// The extension against its own manifest and the server: it starts the server the settings name,
// for the language the manifest declares, with the initialization options the server reads.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { provide } = require('../support/fake_modules');

const here = path.join(__dirname, '..');
const root = path.join(here, '..', '..');
const manifest = JSON.parse(fs.readFileSync(path.join(here, 'package.json'), 'utf8'));
const settings = manifest.contributes.configuration.properties;

// The editor's interface as far as the extension uses it, with the settings at their defaults
// except those given; the client library's constructor and start recorded.
function load(overrides = {}) {
  const read = [];
  const clients = [];
  const listeners = [];
  provide('vscode', {
    workspace: {
      getConfiguration: (section) => ({
        get: (key) => {
          const name = `${section}.${key}`;
          read.push(name);
          return name in overrides ? overrides[name] : settings[name]?.default;
        },
      }),
      onDidChangeConfiguration: (listener) => { listeners.push(listener); return { dispose() {} }; },
    },
  });
  provide('vscode-languageclient/node', {
    TransportKind: { stdio: 0 },
    LanguageClient: class {
      constructor(id, name, server, client) {
        Object.assign(this, { id, name, server, client, started: 0, stopped: 0 });
        clients.push(this);
      }
      start() { this.started++; return Promise.resolve(); }
      stop() { this.stopped++; return Promise.resolve(); }
    },
  });
  delete require.cache[require.resolve('../extension.js')];
  return { extension: require('../extension.js'), read, clients, listeners };
}

test('the manifest declares what the extension and the packing use', () => {
  const [language] = manifest.contributes.languages;
  const [grammar] = manifest.contributes.grammars;
  assert.strictEqual(grammar.language, language.id);
  for (const file of [manifest.main, language.configuration, grammar.path])
    assert.ok(fs.existsSync(path.join(here, file)), file);
  const tm = JSON.parse(fs.readFileSync(path.join(here, grammar.path), 'utf8'));
  assert.strictEqual(tm.scopeName, grammar.scopeName);
  JSON.parse(fs.readFileSync(path.join(here, language.configuration), 'utf8'));
  // The extension's version is the project's.
  const project = /project\(kab [^)]*VERSION ([0-9.]+)\)/.exec(fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'));
  assert.ok(project);
  const [major, minor, patch = '0'] = project[1].split('.');
  assert.strictEqual(manifest.version, `${major}.${minor}.${patch}`);
});

test('it starts the server for the novel sources with the settings as initialization options', async () => {
  const { extension, read, clients } = load();
  const subscriptions = [];
  await extension.activate({ subscriptions });
  assert.strictEqual(clients.length, 1);
  const [client] = clients;
  assert.strictEqual(client.started, 1);
  assert.deepStrictEqual(client.server.run, { command: 'kab-language-server', args: [], transport: 0 });
  assert.deepStrictEqual(client.client.documentSelector.map((s) => s.language), ['kab', 'kab']);
  // The names the server takes (language_server/server.cpp) and kabcheck's bounds.
  assert.deepStrictEqual(client.client.initializationOptions, { maxStates: 2000000, maxSeconds: 60, debounceMs: 0 });
  // Every setting read is one the manifest declares.
  for (const name of read) assert.ok(name in settings, `${name} is declared`);
  const server = fs.readFileSync(path.join(root, 'language_server', 'server.cpp'), 'utf8');
  for (const option of Object.keys(client.client.initializationOptions))
    assert.ok(server.includes(`o.contains("${option}")`), `the server reads ${option}`);
  assert.strictEqual(subscriptions.length, 1);
});

test('a changed setting starts a new server with it; other settings leave the server alone', async () => {
  const overrides = { 'kab.server.path': '/opt/kab/bin/kab-language-server' };
  const { extension, clients, listeners } = load(overrides);
  await extension.activate({ subscriptions: [] });
  await listeners[0]({ affectsConfiguration: (section) => section === 'editor' });
  assert.strictEqual(clients.length, 1);
  overrides['kab.routes.maxSeconds'] = 5;
  await listeners[0]({ affectsConfiguration: (section) => section === 'kab' });
  assert.strictEqual(clients.length, 2);
  assert.deepStrictEqual([clients[0].stopped, clients[1].started], [1, 1]);
  assert.strictEqual(clients[1].server.run.command, '/opt/kab/bin/kab-language-server');
  assert.strictEqual(clients[1].client.initializationOptions.maxSeconds, 5);
  await extension.deactivate();
  assert.strictEqual(clients[1].stopped, 1);
});
