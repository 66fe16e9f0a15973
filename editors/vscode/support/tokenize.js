// The grammar as VS Code runs it: vscode-textmate over the Oniguruma WebAssembly build, line after
// line with the rule stack carried over.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const textmate = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const grammarPath = path.join(__dirname, '..', 'syntaxes', 'kab.tmLanguage.json');

let registry;
function load() {
  if (!registry) {
    const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
    const lib = oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength)).then(() => ({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }));
    registry = new textmate.Registry({
      onigLib: lib,
      loadGrammar: async (scopeName) => scopeName === 'source.kab'
        ? textmate.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath)
        : null,
    });
  }
  return registry.loadGrammar('source.kab');
}

// Each line's tokens as [text, scopes without the root scope].
async function tokenize(text) {
  const grammar = await load();
  let stack = textmate.INITIAL;
  return text.split(/\r\n|\r|\n/).map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    return result.tokens.map((t) => [line.slice(t.startIndex, t.endIndex), t.scopes.slice(1)]);
  });
}

// The form of a fixture's expected scopes: each source line, then one line per token that has a
// scope, indented, its text and its scopes (the innermost last).
function describe(lines, tokens) {
  const out = [];
  lines.forEach((line, i) => {
    out.push(line);
    for (const [text, scopes] of tokens[i]) {
      if (scopes.length > 0) out.push(`  ${JSON.stringify(text)} ${scopes.join(' ')}`);
    }
  });
  return out.join('\n') + '\n';
}

module.exports = { tokenize, describe };
