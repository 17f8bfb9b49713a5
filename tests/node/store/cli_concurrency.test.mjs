// Many tarn-vault commands at once on one store, some killed mid-way, and a
// store under a hostile umask or with a planted link: no wallet that was
// reported saved is ever missing, and the file always parses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Keypair } from '@solana/web3.js';
import {
  binary, cliEnv, freshHome, ok, run, snapshot, walletsPath, readWallets, writeWallets, watchRecord,
} from './vault_cli.mjs';

const phrase = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const password = 'password one';

// Starts one command; `killAfterMs` kills it with SIGKILL at that moment
// unless it has finished. Resolves with its reply (null when it was killed
// before answering) once it has exited.
function start(home, args, input, killAfterMs) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { env: cliEnv(home), stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    let timer;
    if (killAfterMs !== undefined) timer = setTimeout(() => child.kill('SIGKILL'), killAfterMs);
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('error', reject);
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      const stdout = Buffer.concat(out).toString('utf8');
      resolve({ args, input, status, signal, stdout, stderr: Buffer.concat(err).toString('utf8'),
        reply: stdout.endsWith('\n') ? JSON.parse(stdout) : null });
    });
    child.stdin.on('error', () => {});
    child.stdin.end(JSON.stringify(input));
  });
}

// A store of four phrase wallets, made through the command line.
function seededHome() {
  const home = freshHome();
  ok(home, ['--add-wallet'], { name: 'Seed 0', phrase, password });
  for (let i = 1; i < 4; i++) ok(home, ['--derive-account'], { name: `Seed ${i}`, password });
  const seeds = readWallets(home).wallets;
  assert.equal(seeds.length, 4);
  return { home, seeds };
}

const newAddress = () => Keypair.generate().publicKey.toBase58();

// What every round must leave: a parsable file holding every seed wallet as
// it was, every wallet a command reported added, and every reported rename.
function checkStore(home, seeds, results) {
  const text = fs.readFileSync(walletsPath(home), 'utf8');
  const store = JSON.parse(text);
  const byId = new Map(store.wallets.map((w) => [w.id, w]));
  assert.equal(byId.size, store.wallets.length, 'ids are unique');
  for (const s of seeds) assert.deepEqual(byId.get(s.id), s, `seed ${s.name}`);
  const renamed = new Map();
  for (const r of results) {
    if (r.reply?.ok !== true) continue;
    // A writer may be killed after its reply; the reply still must hold.
    if (r.signal === null) assert.equal(r.status, 0);
    if (r.args[0] === '--rename-wallet') {
      renamed.set(r.reply.id, r.reply.name);
    } else {
      const w = byId.get(r.reply.id);
      assert.ok(w, `${r.args[0]} answered ok for ${r.reply.id} but it is not in the file`);
      assert.equal(w.address, r.reply.address);
    }
  }
  // Each rename below targets its own wallet, so the reported name is the last.
  for (const [id, name] of renamed) assert.equal(byId.get(id)?.name, name, `rename of ${id}`);
  const paths = store.wallets.filter((w) => w.key_type === 'mnemonic').map((w) => w.derivation_path);
  assert.equal(new Set(paths).size, paths.length, 'every derived account has its own path');
  return store;
}

test('parallel adds, renames and derivations all land, and the seeds stay', async () => {
  const { home, seeds } = seededHome();
  const adds = Array.from({ length: 16 }, (_, i) => ['--add-watch', { name: `W${i}`, address: newAddress() }]);
  const first = await Promise.all(adds.map(([flag, input]) => start(home, [flag], input)));
  for (const r of first) assert.equal(r.reply?.ok, true, r.stdout + r.stderr);
  const store = checkStore(home, seeds, first);
  assert.equal(store.wallets.length, 20);

  const watches = store.wallets.filter((w) => w.key_type === 'watch');
  const mixed = [
    ...watches.slice(0, 10).map((w, i) => ['--rename-wallet', { id: w.id, name: `Renamed ${i}` }]),
    ...Array.from({ length: 3 }, (_, i) => ['--derive-account', { name: `More ${i}`, password }]),
    ...Array.from({ length: 6 }, (_, i) => ['--add-watch', { name: `X${i}`, address: newAddress() }]),
  ];
  const second = await Promise.all(mixed.map(([flag, input]) => start(home, [flag], input)));
  for (const r of second) assert.equal(r.reply?.ok, true, `${r.args[0]}: ${r.stdout}${r.stderr}`);
  // 29 of the 30 wallets a store may hold.
  assert.equal(checkStore(home, seeds, [...first, ...second]).wallets.length, 20 + 3 + 6);
});

test('writers killed at random moments never cost a reported wallet or a seed', async () => {
  const { home, seeds } = seededHome();
  const results = [];
  let killed = 0;
  for (let round = 0; round < 3; round++) {
    const watches = readWallets(home).wallets.filter((w) => w.key_type === 'watch');
    const jobs = [
      ...Array.from({ length: 6 }, (_, i) => ['--add-watch', { name: `K${round}.${i}`, address: newAddress() }]),
      ...watches.slice(0, 6).map((w, i) => ['--rename-wallet', { id: w.id, name: `K${round} rename ${i}` }]),
      ['--derive-account', { name: `K${round} derived`, password }],
    ];
    // About half are killed, each at its own moment.
    const done = await Promise.all(jobs.map(([flag, input], i) =>
      start(home, [flag], input, i % 2 === 0 ? Math.floor(Math.random() * 400) : undefined)));
    for (const r of done) {
      if (r.signal === null) assert.equal(r.reply?.ok, true, `${r.args[0]}: ${r.stdout}${r.stderr}`);
      else killed++;
    }
    // A rename's reported name holds only until the next round renames again.
    results.push(...done.filter((r) => r.args[0] !== '--rename-wallet'));
    checkStore(home, seeds, [...results, ...done.filter((r) => r.args[0] === '--rename-wallet')]);
  }
  // The derivation alone, seconds of key stretching, is always killed mid-way.
  assert.ok(killed >= 3, `${killed} killed`);
  // The next save clears what killed writers left; the store is owner-only.
  ok(home, ['--add-watch'], { name: 'After', address: newAddress() });
  const dir = path.dirname(walletsPath(home));
  assert.deepEqual(fs.readdirSync(dir).sort(), ['store.lock', 'wallets.json']);
  assert.equal(fs.statSync(walletsPath(home)).mode & 0o777, 0o600);
  assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
});

test('under umask 000 the folders made are owner-only and the files too', () => {
  const home = freshHome();
  const r = spawnSyncUmask(home, ['--add-watch'], { name: 'W', address: newAddress() });
  assert.equal(r.reply?.ok, true, r.stdout + r.stderr);
  for (const p of ['.local', '.local/share', '.local/share/tarn-wallet']) {
    assert.equal(fs.statSync(path.join(home, p)).mode & 0o777, 0o700, p);
  }
  assert.equal(fs.statSync(walletsPath(home)).mode & 0o777, 0o600);
});

test('a blank or linked wallets file is refused and left as it is', () => {
  const home = freshHome();
  // What an earlier failed save left: a new password must not be taken over it.
  const lost = /^The wallets file .* is empty: the wallets it held were lost/;
  for (const [left, says] of [['', lost], [' \n', lost], ['{"version": 1, "wallets": [{"id": "a', /^json: /]]) {
    fs.mkdirSync(path.dirname(walletsPath(home)), { recursive: true });
    fs.writeFileSync(walletsPath(home), left);
    for (const [flag, input] of [
      ['--add-wallet', { name: 'New', phrase, password: 'another password' }],
      ['--add-watch', { name: 'W', address: newAddress() }],
    ]) {
      const r = run(home, [flag], input);
      assert.equal(r.status, 1);
      assert.equal(r.reply.ok, false);
      assert.match(r.reply.error, says);
      assert.equal(snapshot(home).toString(), left);
    }
  }

  // A link planted at wallets.json, to a real store elsewhere.
  const other = freshHome();
  writeWallets(other, { version: 1, wallets: [watchRecord('w1', newAddress())], active_id: 'w1' });
  const target = walletsPath(other);
  const before = fs.readFileSync(target);
  fs.rmSync(walletsPath(home));
  fs.symlinkSync(target, walletsPath(home));
  for (const [flag, input] of [
    ['--add-watch', { name: 'W', address: newAddress() }],
    ['--rename-wallet', { id: 'w1', name: 'Taken' }],
    ['--export-keys', { password }],
  ]) {
    const r = run(home, [flag], input);
    assert.equal(r.status, 1, flag);
    assert.match(r.reply.error, /wallets\.json is a symbolic link/, flag);
  }
  assert.ok(fs.lstatSync(walletsPath(home)).isSymbolicLink());
  assert.deepEqual(fs.readFileSync(target), before);
});

function spawnSyncUmask(home, args, input) {
  const r = spawnSync('/bin/sh', ['-c', 'umask 000; exec "$0" "$@"', binary, ...args],
    { input: JSON.stringify(input), env: cliEnv(home) });
  const stdout = r.stdout.toString();
  return { status: r.status, stdout, stderr: r.stderr.toString(), reply: stdout ? JSON.parse(stdout) : null };
}
