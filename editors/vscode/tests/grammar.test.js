// The TextMate grammar on fixtures, token by token, as VS Code would colour them; and its command
// words against the compiler's one table of them.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { tokenize, describe } = require('../support/tokenize');

const fixtures = path.join(__dirname, 'fixtures');
const root = path.join(__dirname, '..', '..', '..');

// fixtures/NAME.txt and the scopes expected of it, NAME.txt.scopes. KAB_UPDATE_SCOPES=1 writes
// what the grammar gives instead, for a reading by eye before it is committed.
for (const name of fs.readdirSync(fixtures).filter((f) => f.endsWith('.txt')).sort()) {
  test(`scopes of ${name}`, async () => {
    const text = fs.readFileSync(path.join(fixtures, name), 'utf8').replace(/\n$/, '');
    const lines = text.split('\n');
    const got = describe(lines, await tokenize(text));
    const expectedPath = path.join(fixtures, `${name}.scopes`);
    if (process.env.KAB_UPDATE_SCOPES === '1') fs.writeFileSync(expectedPath, got);
    assert.strictEqual(got, fs.readFileSync(expectedPath, 'utf8'));
  });
}

// The words of formats/records.h's kCommandWords, in their order.
function commandWordsOfTheCompiler() {
  const header = fs.readFileSync(path.join(root, 'formats', 'records.h'), 'utf8');
  // The table's rows may carry more than the word: its text runs to the "}};" that closes it.
  const table = /kCommandWords\s*=\s*\{([\s\S]*?)\}\s*;/.exec(header);
  assert.ok(table, 'formats/records.h holds kCommandWords');
  return [...table[1].matchAll(/\{\s*"([^"]*)"/g)].map((m) => m[1]);
}

test('the command words are the compiler\'s, in its letter case only', async () => {
  const words = commandWordsOfTheCompiler();
  assert.ok(words.length >= 5, `kCommandWords read as ${JSON.stringify(words)}`);
  const grammar = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'syntaxes', 'kab.tmLanguage.json'), 'utf8'));
  const alternation = /^\^\(>\)\(([^)]*)\)/.exec(grammar.repository.command.match);
  assert.ok(alternation, grammar.repository.command.match);
  assert.deepStrictEqual(alternation[1].split('|'), words);

  const lines = words.flatMap((w) => [`>${w}x`, `>${w.toLowerCase()}x`]);
  const tokens = await tokenize(['#A', ...lines].join('\n'));
  words.forEach((w, i) => {
    const [exact, lower] = [tokens[1 + 2 * i], tokens[2 + 2 * i]];
    assert.deepStrictEqual(exact[1], [w, ['keyword.other.command.kab']], `>${w}`);
    // Another case of the word starts a program, as the compiler reads the line.
    assert.deepStrictEqual(lower[1], [`${w.toLowerCase()}x`, ['string.unquoted.program.kab']], `>${w.toLowerCase()}`);
  });
});
