// The extension's one job past highlighting: start kab-language-server for the novel sources of the
// window and hand it the settings. Everything the author sees of the checks comes from the server.
'use strict';

const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

// The server's initialization options from the window's settings (the names the server reads).
function initializationOptions(config) {
  return {
    maxStates: config.get('routes.maxStates'),
    maxSeconds: config.get('routes.maxSeconds'),
    debounceMs: config.get('debounceMs'),
  };
}

function newClient() {
  const config = vscode.workspace.getConfiguration('kab');
  const command = config.get('server.path') || 'kab-language-server';
  const server = { command, args: [], transport: TransportKind.stdio };
  return new LanguageClient('kab', 'KAB language server', { run: server, debug: server }, {
    documentSelector: [{ scheme: 'file', language: 'kab' }, { scheme: 'untitled', language: 'kab' }],
    initializationOptions: initializationOptions(config),
  });
}

function activate(context) {
  client = newClient();
  // The server takes its bounds when it starts: a changed setting takes effect with a new server.
  context.subscriptions.push(vscode.workspace.onDidChangeConfiguration(async (event) => {
    if (!event.affectsConfiguration('kab')) return;
    const old = client;
    client = newClient();
    await old.stop();
    await client.start();
  }));
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate, initializationOptions };
