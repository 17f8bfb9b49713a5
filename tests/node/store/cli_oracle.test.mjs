// Addresses, exported keys and stored blobs of the command line against
// bip39 + ed25519-hd-key + web3.js, and hash-wasm + tweetnacl.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import bs58 from 'bs58';
import bip39 from 'bip39';
import { Keypair } from '@solana/web3.js';
import {
  freshHome, ok, fails, oracleAddress, openBlob, readWallets, writeWallets, walletsPath, snapshot,
} from './vault_cli.mjs';

const password = 'correct horse battery';
const restore = ' Restore wallets.json from a backup.';
const notAlone = "This recovery phrase does not give this wallet's address on its own: the wallet was made with a "
  + 'BIP-39 passphrase as well, or the phrase belongs to another wallet.';
// The Parts' words for a password that opens nothing: each command its own.
const wrongToAdd = "Use this vault's existing password";
const wrongToDerive = 'wrong password';
const wrongToExport = 'Wrong password';
const movedFrom = (name) => `The recovery phrase stored with this wallet does not give its address but that of the wallet "${name}", so it is not shown.`;
const withoutPassphrase = (name) => `This account is derived from the recovery phrase of the wallet "${name}" alone, `
  + "without the BIP-39 passphrase that wallet's address needs as well.";
const noMemory = 'There is not enough free memory to open the vault: each key needs 64 MiB while it opens. '
  + 'Close other programs and try again.';

// One bit of the sealed bytes flipped, the base64 still well formed.
function flipBit(blob) {
  const sealed = Buffer.from(blob.ciphertext, 'base64');
  sealed[20] ^= 0x04;
  blob.ciphertext = sealed.toString('base64');
}

test('phrase wallets and derived accounts match the oracle, gaps filled first', async () => {
  const home = freshHome();
  const { phrase } = ok(home, ['--new-mnemonic'], 'ignored input');
  assert.match(phrase, /^[a-z]+( [a-z]+){11}$/);
  assert.ok(bip39.validateMnemonic(phrase));

  const first = ok(home, ['--add-wallet'], { name: ' Main ', password, phrase: ` ${phrase} ` });
  assert.equal(first.name, 'Main');
  assert.equal(first.address, oracleAddress(phrase, '', "m/44'/501'/0'/0'"));

  // A second phrase wallet at account 2 with an NFKD-sensitive passphrase.
  const passphrase = 'pa\u0308ss';
  const second = ok(home, ['--add-wallet'], { name: 'Two', password, phrase, passphrase, path: " m/44'/501'/2'/0' " });
  assert.equal(second.address, oracleAddress(phrase, 'p\u00e4ss', "m/44'/501'/2'/0'"));

  // Accounts 0 and 2 are used: the next one is 1.
  const d1 = ok(home, ['--derive-account'], { name: 'D1', password });
  assert.deepEqual(Object.keys(d1), ['address', 'id', 'name', 'ok', 'path']);
  assert.equal(d1.path, "m/44'/501'/1'/0'");
  assert.equal(d1.address, oracleAddress(phrase, '', "m/44'/501'/1'/0'"));

  // A hardware record at account 3 counts as used too.
  const store = readWallets(home);
  store.wallets.push({
    id: 'hw', name: 'Ledger', address: 'DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263', key_type: 'ledger',
    derivation_path: "m/44'/501'/3'", mnemonic: null, hw_plugin: 'ledger', max_sol_per_tx: 0.0,
    token2022_extra_confirm: true, max_usd_per_tx: 0.0, daily_usd_cap: 0.0, block_infinite_approve: true,
  });
  writeWallets(home, store);
  const d4 = ok(home, ['--derive-account'], { name: 'D4', password });
  assert.equal(d4.path, "m/44'/501'/4'/0'");
  assert.equal(d4.address, oracleAddress(phrase, '', "m/44'/501'/4'/0'"));

  const saved = readWallets(home);
  assert.deepEqual(saved.wallets.map((w) => w.derivation_path),
    ["m/44'/501'/0'/0'", "m/44'/501'/2'/0'", "m/44'/501'/1'/0'", "m/44'/501'/3'", "m/44'/501'/4'/0'"]);
  assert.equal(saved.active_id, d4.id);
  assert.equal(fs.statSync(walletsPath(home)).mode & 0o777, 0o600);

  // The blobs open with independent Argon2id + secret box, and hold what they should.
  const rec = saved.wallets[0];
  const secret = await openBlob(rec.secret, password);
  assert.equal(secret.length, 64);
  assert.equal(Keypair.fromSecretKey(secret).publicKey.toBase58(), rec.address);
  assert.equal(Buffer.from(await openBlob(rec.mnemonic, password)).toString('utf8'), phrase);
  assert.equal(await openBlob(rec.secret, 'not the password'), null);

  // Export by id and by address.
  const byId = ok(home, ['--export-keys'], { id: d1.id, password });
  assert.equal(byId.phrase, phrase);
  assert.equal(Keypair.fromSecretKey(bs58.decode(byId.secret)).publicKey.toBase58(), d1.address);
  const byAddress = ok(home, ['--export-keys'], { id: second.address, password });
  assert.equal(byAddress.id, second.id);
  assert.equal(byAddress.key_type, 'mnemonic');
});

test('a secret-key wallet exports a key web3.js accepts, and no phrase', () => {
  const home = freshHome();
  const kp = Keypair.generate();
  const added = ok(home, ['--add-wallet'], { name: 'Key', password, secret: bs58.encode(kp.secretKey), phrase: '  ' });
  assert.equal(added.address, kp.publicKey.toBase58());
  const exported = ok(home, ['--export-keys'], { password });
  assert.deepEqual(Object.keys(exported), ['address', 'id', 'key_type', 'name', 'ok', 'phrase', 'secret']);
  assert.equal(exported.phrase, null);
  assert.equal(exported.key_type, 'private_key');
  const back = Keypair.fromSecretKey(bs58.decode(exported.secret));
  assert.equal(back.publicKey.toBase58(), added.address);
  assert.deepEqual(Buffer.from(back.secretKey), Buffer.from(kp.secretKey));

  // A 32-byte seed given as a JSON byte array.
  const seed = Array.from(kp.secretKey.slice(0, 32));
  const fromSeed = ok(home, ['--add-wallet'], { name: 'Seed', password, secret: JSON.stringify(seed) });
  assert.equal(fromSeed.address, kp.publicKey.toBase58());
  fails(home, ['--export-keys'], { id: fromSeed.id, password: 'wrong password' }, 'Wrong password');
});

test('a damaged vault says what is damaged, and a phrase is exported only for its own wallet', () => {
  const home = freshHome();
  const seedPhrase = bip39.entropyToMnemonic('00'.repeat(16));
  const otherPhrase = bip39.entropyToMnemonic('7f'.repeat(16));
  const seed = ok(home, ['--add-wallet'], { name: 'Seed', password, phrase: seedPhrase });
  const other = ok(home, ['--add-wallet'], { name: 'Other', password, phrase: otherPhrase });
  const original = readWallets(home);
  const outsideHome = freshHome();
  const outsidePhrase = bip39.entropyToMnemonic('a5'.repeat(16));
  ok(outsideHome, ['--add-wallet'], { name: 'Outside', password, phrase: outsidePhrase });
  const outside = readWallets(outsideHome);
  const cases = [
    ['a flipped bit in the key', (s) => flipBit(s.wallets[0].secret), password,
      'The wallet "Seed" is damaged: the password opens its recovery phrase but not its key.' + restore],
    ['a salt of 15 bytes', (s) => { s.wallets[0].secret.salt = Buffer.alloc(15).toString('base64'); }, password,
      'The wallet "Seed" is damaged: its key cannot be read (corrupt vault blob).' + restore],
    ['a key that is not base64', (s) => { s.wallets[0].secret.ciphertext += '!'; }, password,
      'The wallet "Seed" is damaged: its key cannot be read (invalid base64).' + restore],
    ['a wrong password', () => {}, 'not the password', wrongToExport],
    // Each phrase would restore the other wallet: withheld, naming it.
    ['the phrase blobs swapped', (s) => {
      [s.wallets[0].mnemonic, s.wallets[1].mnemonic] = [s.wallets[1].mnemonic, s.wallets[0].mnemonic];
    }, password, null, [{ phrase: null, phrase_error: movedFrom('Other') }, { phrase: null, phrase_error: movedFrom('Seed') }]],
    // A phrase no wallet of the vault gives its address with is shown, with the sentence.
    ['a phrase from outside the vault', (s) => { s.wallets[0].mnemonic = outside.wallets[0].mnemonic; }, password, null,
      [{ phrase: outsidePhrase, phrase_note: notAlone }, { phrase: otherPhrase }]],
    // Only a phrase that cannot be read is withheld, with the reason.
    ['a flipped bit in the phrase', (s) => flipBit(s.wallets[0].mnemonic), password, null,
      [{ phrase: null,
        phrase_error: 'The recovery phrase stored with this wallet is damaged: the password opens its key but not its phrase.' },
      { phrase: otherPhrase }]],
  ];
  for (const [what, edit, pw, error, phrases] of cases) {
    const store = structuredClone(original);
    edit(store);
    writeWallets(home, store);
    if (error) {
      fails(home, ['--export-keys'], { id: seed.id, password: pw }, error);
      continue;
    }
    // Each wallet's own key, and the phrase stored with it.
    [seed, other].forEach((w, i) => {
      const exported = ok(home, ['--export-keys'], { id: w.id, password: pw });
      assert.deepEqual({ phrase: exported.phrase, phrase_error: exported.phrase_error, phrase_note: exported.phrase_note },
        { phrase_error: undefined, phrase_note: undefined, ...phrases[i] }, what);
      assert.equal(Keypair.fromSecretKey(bs58.decode(exported.secret)).publicKey.toBase58(), w.address, what);
    });
  }
  writeWallets(home, original);
  assert.equal(ok(home, ['--export-keys'], { id: other.id, password }).phrase, otherPhrase);
});

// Adding to a vault checks the password on the wallets it holds, and says
// what failed: the password, a damaged wallet by name, or memory. Nothing is
// written for any of them.
test('adding or deriving a wallet says whether the password, a damaged wallet or memory failed', () => {
  const home = freshHome();
  ok(home, ['--add-wallet'], { name: 'First', password, phrase: bip39.entropyToMnemonic('00'.repeat(16)) });
  ok(home, ['--add-wallet'], { name: 'Second', password, secret: bs58.encode(Keypair.generate().secretKey) });
  const original = readWallets(home);
  const wrong = [wrongToAdd, wrongToDerive];
  const opensAnother = 'the password opens another wallet of this vault but not its key.';
  const cases = [
    ['a wrong password', () => {}, 'not the password', {}, wrong],
    ['a flipped bit in the first key', (s) => flipBit(s.wallets[0].secret), password, {},
      `The wallet "First" is damaged: ${opensAnother}${restore}`],
    ['a flipped bit in the second key', (s) => flipBit(s.wallets[1].secret), password, {},
      `The wallet "Second" is damaged: ${opensAnother}${restore}`],
    ['a flipped bit and a wrong password', (s) => flipBit(s.wallets[1].secret), 'not the password', {}, wrong],
    ['a salt of 7 bytes', (s) => { s.wallets[1].secret.salt = Buffer.alloc(7).toString('base64'); }, password, {},
      `The wallet "Second" is damaged: its key cannot be read (corrupt vault blob).${restore}`],
    ['memory that ran out', () => {}, password, { TARN_TEST_VAULT_NO_MEMORY: '1' }, noMemory],
  ];
  const phrase = bip39.entropyToMnemonic('7f'.repeat(16));
  for (const [what, edit, pw, env, error] of cases) {
    const store = structuredClone(original);
    edit(store);
    writeWallets(home, store);
    const before = snapshot(home);
    // A wrong password in each command's own words; the vault's faults alike.
    const [toAdd, toDerive] = Array.isArray(error) ? error : [error, error];
    fails(home, ['--add-wallet'], { name: 'New', password: pw, phrase }, toAdd, env);
    fails(home, ['--derive-account'], { name: 'New', password: pw }, toDerive, env);
    assert.deepEqual(snapshot(home), before, what);
  }
  // The first wallet of a vault is sealed with a derivation too.
  const empty = freshHome();
  fails(empty, ['--add-wallet'], { name: 'New', password, phrase }, noMemory, { TARN_TEST_VAULT_NO_MEMORY: '1' });
  assert.equal(snapshot(empty), null);
  writeWallets(home, original);
  fails(home, ['--export-keys'], { password }, noMemory, { TARN_TEST_VAULT_NO_MEMORY: '1' });
});

// The next account is made from the vault's first phrase only when that
// phrase gives its own wallet's address.
test('an account is derived only from the first wallet\'s own phrase', () => {
  const home = freshHome();
  const seedPhrase = bip39.entropyToMnemonic('00'.repeat(16));
  ok(home, ['--add-wallet'], { name: 'Seed', password, phrase: seedPhrase });
  ok(home, ['--add-wallet'], { name: 'Other', password, phrase: bip39.entropyToMnemonic('7f'.repeat(16)) });
  const original = readWallets(home);
  const cases = [
    ['the phrase blobs swapped', (s) => {
      [s.wallets[0].mnemonic, s.wallets[1].mnemonic] = [s.wallets[1].mnemonic, s.wallets[0].mnemonic];
    }, 'The recovery phrase stored with the wallet "Seed" does not give its address, so no account is derived from it.'],
    ['a flipped bit in the first phrase', (s) => flipBit(s.wallets[0].mnemonic),
      `The wallet "Seed" is damaged: the password opens its key but not its recovery phrase.${restore}`],
  ];
  for (const [what, edit, error] of cases) {
    const store = structuredClone(original);
    edit(store);
    writeWallets(home, store);
    const before = snapshot(home);
    fails(home, ['--derive-account'], { name: 'Derived', password }, error);
    assert.deepEqual(snapshot(home), before, what);
  }
  writeWallets(home, original);
  const derived = ok(home, ['--derive-account'], { name: 'Derived', password });
  assert.equal(derived.address, oracleAddress(seedPhrase, '', derived.path));
});

// A wallet added with a BIP-39 passphrase keeps its phrase, and the vault's
// next account is the phrase's own, without the passphrase; each oracle
// (bip39 + ed25519-hd-key + web3.js) derives what the command line answers.
test('a passphrase wallet shows its phrase, and derived accounts take the empty passphrase', () => {
  const phrase = bip39.entropyToMnemonic('5a'.repeat(16));
  const cases = [
    { passphrase: 'correct battery', path: '' },
    { passphrase: ' spaced \u00e4 ', path: "m/44'/501'/3'/0'" },
  ];
  for (const { passphrase, path } of cases) {
    const what = `passphrase ${JSON.stringify(passphrase)} at ${path || 'the default path'}`;
    const home = freshHome();
    const added = ok(home, ['--add-wallet'], { name: 'Pass', password, phrase, passphrase, path });
    const at = path || "m/44'/501'/0'/0'";
    assert.equal(added.address, oracleAddress(phrase, passphrase.normalize('NFKD'), at), what);
    const exported = ok(home, ['--export-keys'], { id: added.id, password });
    assert.equal(exported.phrase, phrase, what);
    assert.equal(exported.phrase_note, notAlone, what);
    assert.equal(exported.phrase_error, undefined, what);
    const key = Keypair.fromSecretKey(bs58.decode(exported.secret));
    assert.equal(key.publicKey.toBase58(), added.address, what);

    const derived = ok(home, ['--derive-account'], { name: 'Derived', password });
    const account = path ? 0 : 1;
    assert.equal(derived.phrase_note, withoutPassphrase('Pass'), what);
    assert.equal(derived.path, `m/44'/501'/${account}'/0'`, what);
    assert.equal(derived.address, oracleAddress(phrase, '', derived.path), what);
    const again = ok(home, ['--export-keys'], { id: derived.id, password });
    assert.equal(again.phrase, phrase, what);
    assert.equal(again.phrase_note, undefined, what);

    // A wrong password, in each command's words; nothing is written.
    const before = snapshot(home);
    fails(home, ['--add-wallet'], { name: 'x', password: 'not the password', phrase }, wrongToAdd);
    fails(home, ['--derive-account'], { name: 'x', password: 'not the password' }, wrongToDerive);
    fails(home, ['--export-keys'], { id: added.id, password: 'not the password' }, wrongToExport);
    assert.deepEqual(snapshot(home), before, what);
  }
});
