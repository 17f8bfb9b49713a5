// Drives the built tarn-vault command line as a child process, each test with
// its own HOME, and the oracles those tests compare against.
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import bip39 from 'bip39';
import { derivePath } from 'ed25519-hd-key';
import { Keypair } from '@solana/web3.js';
import nacl from 'tweetnacl';
import { argon2id } from 'hash-wasm';

export const binary = path.join(process.env.TARN_BINARY_DIR, 'ui', 'tarn-vault');

const homes = [];
after(() => {
  for (const h of homes) fs.rmSync(h, { recursive: true, force: true });
});

export function freshHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarn-cli-'));
  homes.push(home);
  return home;
}

export function walletsPath(home) {
  return path.join(home, '.local', 'share', 'tarn-wallet', 'wallets.json');
}

// The environment of a command run against this home; `extraEnv` adds variables.
export function cliEnv(home, extraEnv = {}) {
  const env = { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), ...extraEnv };
  for (const k of ['ASAN_OPTIONS', 'UBSAN_OPTIONS']) if (process.env[k]) env[k] = process.env[k];
  return env;
}

export function requestText(input) {
  return typeof input === 'string' || Buffer.isBuffer(input) ? input : JSON.stringify(input);
}

// Runs one command; `input` is a JS value (sent as JSON), a string or a Buffer.
export function run(home, args, input = '', extraEnv = {}) {
  const r = spawnSync(binary, args, { input: requestText(input), env: cliEnv(home, extraEnv), maxBuffer: 16 << 20 });
  const stdout = r.stdout.toString();
  return { status: r.status, stdout, stderr: r.stderr.toString(), reply: stdout ? JSON.parse(stdout) : null };
}

function sortKeys(v) {
  if (Array.isArray(v)) return v.map(sortKeys);
  if (v && typeof v === 'object') {
    return Object.fromEntries(Object.keys(v).sort().map((k) => [k, sortKeys(v[k])]));
  }
  return v;
}

// One compact line, keys in byte order, then a line feed.
export function assertReplyShape(stdout) {
  assert.ok(stdout.endsWith('\n') && stdout.indexOf('\n') === stdout.length - 1, JSON.stringify(stdout));
  const line = stdout.slice(0, -1);
  assert.equal(line, JSON.stringify(sortKeys(JSON.parse(line))));
}

export function ok(home, args, input, extraEnv) {
  const r = run(home, args, input, extraEnv);
  assertReplyShape(r.stdout);
  assert.equal(r.reply.ok, true, r.stdout + r.stderr);
  assert.equal(r.status, 0);
  return r.reply;
}

export function fails(home, args, input, message, extraEnv) {
  const r = run(home, args, input, extraEnv);
  assertReplyShape(r.stdout);
  assert.deepEqual(r.reply, { error: message, ok: false }, r.stderr);
  assert.equal(r.status, 1);
  assert.equal(r.stderr, '');
}

export function oracleAddress(phrase, passphrase, derivation) {
  const seed = bip39.mnemonicToSeedSync(phrase, passphrase);
  return Keypair.fromSeed(derivePath(derivation, seed.toString('hex')).key).publicKey.toBase58();
}

// Opens a blob of wallets.json with hash-wasm's Argon2id and tweetnacl's secret box.
export async function openBlob(blob, password) {
  const key = await argon2id({
    password,
    salt: Buffer.from(blob.salt, 'base64'),
    parallelism: 1,
    iterations: 2,
    memorySize: 65536,
    hashLength: 32,
    outputType: 'binary',
  });
  return nacl.secretbox.open(Buffer.from(blob.ciphertext, 'base64'), Buffer.from(blob.nonce, 'base64'), key);
}

// The wallets file's bytes, or null when there is none.
export function snapshot(home) {
  return fs.existsSync(walletsPath(home)) ? fs.readFileSync(walletsPath(home)) : null;
}

export function readWallets(home) {
  return JSON.parse(fs.readFileSync(walletsPath(home), 'utf8'));
}

export function watchRecord(id, address) {
  return {
    id, name: id, address, key_type: 'watch', derivation_path: '', mnemonic: null,
    max_sol_per_tx: 0.0, token2022_extra_confirm: true, max_usd_per_tx: 0.0, daily_usd_cap: 0.0,
    block_infinite_approve: true,
  };
}

export function writeWallets(home, store) {
  fs.mkdirSync(path.dirname(walletsPath(home)), { recursive: true });
  fs.writeFileSync(walletsPath(home), JSON.stringify(store, null, 2));
}
