// Keys, phrases, signatures and vault blobs against independent implementations:
// bip39 + ed25519-hd-key + web3.js Keypair.fromSeed, tweetnacl, hash-wasm argon2id.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import bip39 from 'bip39';
import { derivePath } from 'ed25519-hd-key';
import { Keypair } from '@solana/web3.js';
import nacl from 'tweetnacl';
import { argon2id } from 'hash-wasm';
import { hex, probeRunner } from './probe.mjs';

const run = probeRunner('keys_probe');

function oracleKey(phrase, passphrase, oraclePath) {
  const seed = bip39.mnemonicToSeedSync(phrase, passphrase);
  const kp = Keypair.fromSeed(derivePath(oraclePath, seed.toString('hex')).key);
  return { address: kp.publicKey.toBase58(), secret: hex(kp.secretKey) };
}

const phrases = [
  bip39.entropyToMnemonic('00000000000000000000000000000000'),
  bip39.entropyToMnemonic('7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f'),
  bip39.entropyToMnemonic('8080808080808080808080808080808080808080808080808080808080808080'),
  bip39.entropyToMnemonic('f585c11aec520db57dd353c69554b21a89b20fb0650966fa0a9d6f74fd989d8f'),
  bip39.entropyToMnemonic(randomBytes(16).toString('hex')),
  bip39.entropyToMnemonic(randomBytes(32).toString('hex')),
];

// The composed and the decomposed forms must give the same key: only NFKD makes them equal.
const passphrases = ['', 'TREZOR', 'pässwörd', 'pa\u0308sswo\u0308rd', '\uff30\uff41\uff53\uff53 \ufb01 \u2460'];

// Our path text, and the spelling ed25519-hd-key accepts for the same key.
const paths = [
  ["m/44'/501'/0'/0'", "m/44'/501'/0'/0'"],
  ["m/44'/501'/5'/0'", "m/44'/501'/5'/0'"],
  ["m/44'/501'/0'", "m/44'/501'/0'"],
  ["m/44'/501'", "m/44'/501'"],
  ["m/44'/501'/2147483647'/0'", "m/44'/501'/2147483647'/0'"],
  ["m/44'/501'/0'/0'/1'", "m/44'/501'/0'/0'/1'"],
  ['44/501/3/0', "m/44'/501'/3'/0'"],
  [" m/44'/501'/0/0 ", "m/44'/501'/0'/0'"],
];

test('derived addresses and secrets match bip39 + ed25519-hd-key + Keypair.fromSeed', () => {
  const cases = [];
  for (const phrase of phrases) {
    for (const passphrase of passphrases) {
      for (const [ours, theirs] of paths) cases.push({ phrase, passphrase, ours, theirs });
    }
  }
  const got = run(cases.map((c) => ({ op: 'derive', phrase: c.phrase, passphrase: c.passphrase, path: c.ours })));
  cases.forEach((c, i) => {
    const want = oracleKey(c.phrase, c.passphrase, c.theirs);
    assert.deepEqual(got[i], want, `${c.phrase} / ${JSON.stringify(c.passphrase)} / ${c.ours}`);
  });
  const [composed, decomposed] = [passphrases[2], passphrases[3]].map((p) => oracleKey(phrases[0], p, paths[0][1]));
  assert.deepEqual(composed, decomposed);
});

test('phrase spelling: spacing is free, case and bad paths are not', () => {
  const phrase = phrases[3];
  const got = run([
    { op: 'derive', phrase: `  ${phrase.split(' ').join(' \t ')}\n`, passphrase: '', path: "m/44'/501'/0'/0'" },
    { op: 'derive', phrase: phrase.toUpperCase(), passphrase: '', path: "m/44'/501'/0'/0'" },
    { op: 'derive', phrase: phrase.split(' ').slice(0, 11).join(' '), passphrase: '', path: "m/44'/501'/0'/0'" },
    { op: 'derive', phrase, passphrase: '', path: "m/44h/501'/0'/0'" },
    { op: 'derive', phrase, passphrase: '', path: "m/44'/501'/0'/0'/" },
  ]);
  assert.deepEqual(got[0], oracleKey(phrase, '', "m/44'/501'/0'/0'"));
  assert.deepEqual(got[1], { error: 'invalid mnemonic' });
  assert.deepEqual(got[2], { error: 'invalid mnemonic' });
  assert.deepEqual(got[3], { error: 'bad derivation path segment: 44h' });
  assert.deepEqual(got[4], { error: 'bad derivation path segment: ' });
});

test('generated phrases are valid to bip39', () => {
  const got = run([12, 24, 12, 24].map((words) => ({ op: 'generate', words })));
  got.forEach((g, i) => {
    assert.equal(g.phrase.split(' ').length, i % 2 === 0 ? 12 : 24);
    assert.ok(bip39.validateMnemonic(g.phrase), g.phrase);
  });
});

test('signatures are byte-equal to tweetnacl', () => {
  const cases = [];
  for (let k = 0; k < 4; k++) {
    const kp = nacl.sign.keyPair.fromSeed(randomBytes(32));
    for (const len of [0, 1, 32, 200, 1232]) cases.push({ kp, msg: randomBytes(len) });
  }
  // A secret whose public half is stale still signs as its seed's key.
  const stale = nacl.sign.keyPair.fromSeed(randomBytes(32));
  const staleSecret = Buffer.concat([Buffer.from(stale.secretKey.slice(0, 32)), Buffer.alloc(32)]);
  const got = run([
    ...cases.map((c) => ({ op: 'sign', secret: hex(c.kp.secretKey), message: hex(c.msg) })),
    { op: 'sign', secret: hex(staleSecret), message: 'abcd' },
  ]);
  cases.forEach((c, i) => assert.equal(got[i].signature, hex(nacl.sign.detached(c.msg, c.kp.secretKey))));
  assert.equal(got[cases.length].signature, hex(nacl.sign.detached(Buffer.from('abcd', 'hex'), stale.secretKey)));
});

async function oracleKeyFromPassword(password, salt) {
  return argon2id({
    password, salt, parallelism: 1, iterations: 2, memorySize: 65536, hashLength: 32, outputType: 'binary',
  });
}

test('vault blobs open both ways; a wrong password is "wrong password"', async () => {
  const password = 'hunter2 ünïcödé';
  const plaintexts = [Buffer.alloc(0), randomBytes(64), Buffer.from(phrases[3])];

  // Ours, opened by hash-wasm + tweetnacl.
  const ours = run(plaintexts.map((p) => ({ op: 'encrypt', plaintext: hex(p), password })));
  for (const [i, blob] of ours.entries()) {
    const salt = Buffer.from(blob.salt, 'base64');
    const nonce = Buffer.from(blob.nonce, 'base64');
    assert.equal(salt.length, 16);
    assert.equal(nonce.length, 24);
    const key = await oracleKeyFromPassword(password, salt);
    const opened = nacl.secretbox.open(Buffer.from(blob.ciphertext, 'base64'), nonce, key);
    assert.ok(opened, 'tweetnacl could not open our blob');
    assert.equal(hex(opened), hex(plaintexts[i]));
  }

  // Theirs, opened by ours.
  const theirs = [];
  for (const p of plaintexts) {
    const salt = randomBytes(16);
    const nonce = randomBytes(24);
    const key = await oracleKeyFromPassword(password, salt);
    const box = nacl.secretbox(p, nonce, key);
    theirs.push({ salt: salt.toString('base64'), nonce: nonce.toString('base64'), ciphertext: Buffer.from(box).toString('base64') });
  }
  const opened = run([
    ...theirs.map((blob) => ({ op: 'decrypt', blob, password })),
    { op: 'decrypt', blob: theirs[1], password: password + 'x' },
    { op: 'decrypt', blob: ours[1], password: 'hunter2' },
  ]);
  plaintexts.forEach((p, i) => assert.deepEqual(opened[i], { plaintext: hex(p) }));
  assert.deepEqual(opened[3], { error: 'wrong password' });
  assert.deepEqual(opened[4], { error: 'wrong password' });
});
