// Bad input on the command line: failure replies, no crash, files untouched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { freshHome, run, ok, fails, snapshot, walletsPath, writeWallets } from './vault_cli.mjs';

const addr = '9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin';

test('bad input never crashes and never touches the files', () => {
  const home = freshHome();
  ok(home, ['--add-watch'], { name: 'W', address: addr });
  const before = snapshot(home);
  const huge = JSON.stringify({ name: 'x'.repeat(2 << 20), address: addr });
  const deep = '['.repeat(200000) + ']'.repeat(200000);
  const inputs = [
    [huge, 'request is larger than 1 MiB'],
    [Buffer.from([0x7b, 0x22, 0x6e, 0xff, 0x22, 0x7d]), 'stream did not contain valid UTF-8'],
    ['{"name": "x", "address": "', 'Invalid payload'],
    ['{"name": "a", "name": "b", "address": "x"}', 'Invalid payload'],
    ['{"name": "\\ud800", "address": "x"}', 'Invalid payload'],
    // Far past the nesting any request has: refused before it is walked.
    [deep, 'Invalid payload'],
    ['['.repeat(500000), 'Invalid payload'],
    ['5', 'Name this wallet'],
    ['null', 'Name this wallet'],
    ['"text"', 'Name this wallet'],
  ];
  for (const [input, message] of inputs) {
    fails(home, ['--add-watch'], input, message);
    assert.deepEqual(snapshot(home), before);
  }
  for (const flag of ['--add-wallet', '--export-keys', '--derive-account', '--remove-wallet', '--rename-wallet']) {
    for (const [input] of inputs.slice(0, 3)) {
      const r = run(home, [flag], input);
      assert.equal(r.status, 1, flag);
      assert.equal(r.reply.ok, false);
    }
  }
  assert.deepEqual(snapshot(home), before);
});

test('an unreadable or damaged wallets file is reported, never replaced', () => {
  const home = freshHome();
  fs.mkdirSync(walletsPath(home), { recursive: true });  // a folder where the file belongs
  const r = run(home, ['--add-watch'], { name: 'W', address: addr });
  assert.equal(r.status, 1);
  assert.match(r.reply.error, /^io: /);
  assert.ok(fs.statSync(walletsPath(home)).isDirectory());

  const home2 = freshHome();
  writeWallets(home2, { wallets: [] });  // no "version"
  const damaged = snapshot(home2);
  const r2 = run(home2, ['--add-watch'], { name: 'W', address: addr });
  assert.equal(r2.status, 1);
  assert.match(r2.reply.error, /^json: /);
  assert.deepEqual(snapshot(home2), damaged);
});
