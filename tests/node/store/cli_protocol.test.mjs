// The command line's protocol: flags, replies, exit status, exact error texts,
// limits, refusals and bad input that must leave the files as they were.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import {
  binary, cliEnv, requestText, freshHome, run, ok, fails, snapshot, watchRecord, writeWallets, readWallets,
} from './vault_cli.mjs';

const addr = '9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin';
const phrase = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const password = 'password one';

test('without a flag first, no command runs: the window starts, and without a display it cannot', () => {
  const home = freshHome();
  const cases = [
    [[], /cannot open display/],
    [['--bogus'], /^Unknown option --bogus$/],
    [['--add-wallet=x'], /^Unknown option --add-wallet=x$/],
    [['--Add-Wallet'], /^Unknown option --Add-Wallet$/],
    [['--nope', '--add-wallet'], /^Unknown option --nope$/],
  ];
  for (const [args, message] of cases) {
    const r = run(home, args, '{}');
    assert.equal(r.status, 1, args.join(' '));
    assert.equal(r.stdout, '');
    assert.match(r.stderr.trim(), message);
  }
  assert.equal(snapshot(home), null);
});

test('record replies and the wallet commands on watch-only wallets', () => {
  const home = freshHome();
  const r = run(home, ['--add-watch', 'extra', 'args'], { name: '  Watch  ', address: ` ${addr}\n` });
  assert.equal(r.status, 0);
  const rec = r.reply;
  assert.deepEqual(Object.keys(rec), ['address', 'hw_device_id', 'id', 'key_type', 'name', 'ok', 'path']);
  assert.deepEqual({ ...rec, id: undefined },
    { address: addr, hw_device_id: '', id: undefined, key_type: 'watch', name: 'Watch', ok: true, path: '' });
  assert.match(rec.id, /^[0-9a-f]+$/);

  const renamed = ok(home, ['--rename-wallet'], { id: ` ${rec.id} `, name: '  New  ' });
  assert.deepEqual(renamed, { id: rec.id, name: 'New', ok: true });
  assert.equal(readWallets(home).wallets[0].name, 'New');

  const removed = ok(home, ['--remove-wallet'], { id: rec.id });
  assert.equal(removed.name, 'New');
  assert.deepEqual(readWallets(home), { version: 1, wallets: [], active_id: '' });
});

test('exact failure texts, and the file untouched by each', () => {
  const home = freshHome();
  ok(home, ['--add-watch'], { name: 'W', address: addr });
  const before = snapshot(home);
  const cases = [
    [['--add-watch'], '', 'Invalid payload'],
    [['--add-watch'], '[]', 'Name this wallet'],
    [['--add-watch'], { name: 'x', address: 'short' }, 'invalid address'],
    [['--add-watch'], { name: 5, address: addr }, 'Name this wallet'],
    [['--add-wallet'], '[]', 'Name this wallet'],
    [['--add-wallet'], '{"name": "x"', 'Invalid import payload'],
    [['--add-wallet'], { name: 'x', password: 'abcdefg' }, 'Password must be at least 8 characters'],
    [['--add-wallet'], { name: 'x', password: '       ' }, 'Password must be at least 8 characters'],
    // Four two-byte characters are eight bytes; a watch-only store takes any password.
    [['--add-wallet'], { name: 'x', password: '\u00e9\u00e9\u00e9\u00e9' }, 'Paste a seed or secret key'],
    [['--add-wallet'], { name: 'x', password, phrase: 'abandon abandon' }, 'invalid mnemonic'],
    // A path that does not parse is refused, never replaced by the default one.
    [['--add-wallet'], { name: 'x', password, phrase, path: "m/44h/501'/0'/0'" }, 'bad derivation path segment: 44h'],
    [['--add-wallet'], { name: 'x', password, phrase, path: "m/44'/501'/" }, 'bad derivation path segment: '],
    [['--add-wallet'], { name: 'x', password, secret: '[1,2,3]' }, 'secret key must be 32 or 64 bytes (JSON array or base58)'],
    [['--add-wallet'], { name: 'x', password, secret: 'l0l' }, 'invalid base58 secret key'],
    [['--export-keys'], 'nope', 'Invalid export payload'],
    [['--export-keys'], { password: 'short' }, 'Password must be at least 8 characters'],
    [['--export-keys'], { password }, 'watch-only accounts have no secret'],
    [['--export-keys'], { password, id: 'no-such-wallet' }, 'Wallet not found'],
    // An id that is given names a wallet, or nothing: never the first one instead.
    [['--export-keys'], { password, id: '  ' }, 'Wallet not found'],
    [['--export-keys'], { password, id: 5 }, 'Wallet not found'],
    [['--export-keys'], { password, id: null }, 'Wallet not found'],
    [['--derive-account'], '', 'Invalid import payload'],
    [['--derive-account'], { password }, 'Name this wallet'],
    [['--derive-account'], { name: 'd', password: 'short' }, 'Password must be at least 8 characters'],
    [['--derive-account'], { name: 'd', password }, 'No recovery phrase on this vault'],
    [['--remove-wallet'], {}, 'Need a wallet id'],
    [['--remove-wallet'], { id: 'zz' }, 'Wallet not found'],
    [['--rename-wallet'], { id: 'x' }, 'Need a wallet id and name'],
    [['--rename-wallet'], { id: 'zz', name: 'n' }, 'Wallet not found'],
    [['--add-ledger'], {}, 'Name this wallet'],
    [['--add-trezor'], '', 'Invalid payload'],
    [['--decode-tx'], {}, 'Need signature or message_b64'],
  ];
  for (const [args, input, message] of cases) {
    fails(home, args, input, message);
    assert.deepEqual(snapshot(home), before, `${args} ${JSON.stringify(input)}`);
  }
  fails(freshHome(), ['--export-keys'], { password }, 'No account in this vault');
});

test('thirty wallets is the limit', () => {
  const home = freshHome();
  const wallets = [];
  for (let i = 0; i < 29; i++) wallets.push(watchRecord(`w${i}`, addr));
  writeWallets(home, { version: 1, wallets, active_id: 'w0' });
  ok(home, ['--add-watch'], { name: 'thirtieth', address: addr });
  const before = snapshot(home);
  fails(home, ['--add-watch'], { name: 'one more', address: addr }, '30 wallets is the limit');
  fails(home, ['--add-wallet'], { name: 'one more', password, phrase }, '30 wallets is the limit');
  fails(home, ['--derive-account'], { name: 'one more', password }, '30 wallets is the limit');
  assert.deepEqual(snapshot(home), before);
});

test('seed wallets stay, and the vault keeps one password', () => {
  const home = freshHome();
  const seed = ok(home, ['--add-wallet'], { name: 'Seed', password, phrase });
  const watch = ok(home, ['--add-watch'], { name: 'W', address: addr });
  const before = snapshot(home);
  fails(home, ['--remove-wallet'], { id: seed.id }, 'Remove seed wallets from the vault, not here');
  const wrong = "Use this vault's existing password";
  fails(home, ['--add-wallet'], { name: 'x', password: 'another password', phrase }, wrong);
  // A trailing space is part of the password.
  fails(home, ['--add-wallet'], { name: 'x', password: password + ' ', phrase }, wrong);
  fails(home, ['--export-keys'], { id: seed.id, password: 'another password' }, 'Wrong password');
  fails(home, ['--export-keys'], { id: watch.id, password }, 'watch-only accounts have no secret');
  fails(home, ['--export-keys'], { id: '', password }, 'Wallet not found');
  // Deriving says the core's words for it.
  fails(home, ['--derive-account'], { name: 'd', password: 'another password' }, 'wrong password');
  assert.deepEqual(snapshot(home), before);
  // With no id the first wallet is exported.
  assert.equal(ok(home, ['--export-keys'], { password }).id, seed.id);
});

// The caller closed its end of the reply pipe before the reply was written:
// the write fails, and the exit status still tells what happened.
test('a reader that went away leaves the exit status as the command decided', async () => {
  const home = freshHome();
  const cases = [
    [['--add-watch'], { name: 'W', address: addr }, 0],
    [['--add-watch'], { name: ' ', address: addr }, 1],
    [['--rename-wallet'], { id: 'zz', name: 'n' }, 1],
  ];
  for (const [args, input, status] of cases) {
    const child = spawn(binary, args, { env: cliEnv(home), stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const exited = once(child, 'exit');
    child.stdout.destroy();
    await once(child.stdout, 'close');
    child.stdin.end(requestText(input));
    const [code, signal] = await exited;
    assert.deepEqual({ code, signal }, { code: status, signal: null }, `${args} ${stderr}`);
  }
  assert.equal(readWallets(home).wallets.length, 1);
});
