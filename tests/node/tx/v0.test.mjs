// Version-0 transactions with lookup tables placed in litesvm: our parsing
// and resolution against web3.js, our signature against the runtime.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Keypair, TransactionMessage, VersionedMessage } from '@solana/web3.js';
import { address, getTransactionDecoder } from '@solana/kit';
import { LiteSVM } from 'litesvm';
import { assertSucceeded, b64, run1, runJobs, sameIx, secret } from './tool.mjs';
import { buildV0, tableData } from './v0tx.mjs';

function placeTables(svm, tables, owner, authority) {
  for (const t of tables) {
    const data = tableData(t.state.addresses, authority);
    svm.setAccount({
      address: address(t.key.toBase58()), data, executable: false, programAddress: address(owner.toBase58()),
      lamports: svm.minimumBalanceForRentExemption(BigInt(data.length)), space: BigInt(data.length),
    });
  }
}

// The tables as the tool's fetch serves them, read back from the runtime.
function tablesFrom(svm, tables) {
  const out = {};
  for (const t of tables) {
    const acc = svm.getAccount(address(t.key.toBase58()));
    out[t.key.toBase58()] = { owner: acc.programAddress, data: b64(acc.data) };
  }
  return out;
}

function compareWithWeb3(ours, wire, tables) {
  const message = VersionedMessage.deserialize(wire.subarray(1 + 64 * wire[0]));
  const keys = message.getAccountKeys({ addressLookupTableAccounts: tables });
  const expectedKeys = [...keys.staticAccountKeys, ...keys.accountKeysFromLookups.writable, ...keys.accountKeysFromLookups.readonly];
  assert.deepEqual(ours.accounts.map((a) => a.key), expectedKeys.map((k) => k.toBase58()));
  ours.accounts.forEach((a, i) => {
    assert.equal(a.signer, message.isAccountSigner(i), `signer ${i}`);
    assert.equal(a.writable, message.isAccountWritable(i), `writable ${i}`);
  });
  assert.equal(ours.version, 0);
  assert.equal(ours.recent_blockhash, message.recentBlockhash);
  assert.equal(ours.from_lookups, keys.accountKeysFromLookups.writable.length + keys.accountKeysFromLookups.readonly.length);
  const decompiled = TransactionMessage.decompile(message, { addressLookupTableAccounts: tables });
  assert.equal(ours.fee_payer, decompiled.payerKey.toBase58());
  assert.equal(ours.instructions.length, decompiled.instructions.length);
  decompiled.instructions.forEach((ix, i) => sameIx(ours.instructions[i], ix, `instruction ${i}`));
}

test('a 64-account v0 transaction resolves as web3.js decompiles it', () => {
  const svm = new LiteSVM();
  const payer = Keypair.generate();
  const built = buildV0({ payer, n: 31, blockhash: svm.latestBlockhash() });
  placeTables(svm, built.tables, built.owner, payer.publicKey);
  const wire = Buffer.from(built.tx.serialize());
  const ours = run1({ op: 'parse', wire: b64(wire), tables: tablesFrom(svm, built.tables) });
  assert.equal(ours.accounts.length, 64);
  compareWithWeb3(ours, wire, built.tables);
});

test('a v0 transaction co-signed through tarn_core runs in litesvm', () => {
  const svm = new LiteSVM();
  const payer = Keypair.generate();
  const second = Keypair.generate();
  svm.airdrop(address(payer.publicKey.toBase58()), 100_000_000_000n);
  svm.airdrop(address(second.publicKey.toBase58()), 10_000_000_000n);
  const built = buildV0({ payer, second, n: 4, blockhash: svm.latestBlockhash() });
  placeTables(svm, built.tables, built.owner, payer.publicKey);
  svm.warpToSlot(5n);  // table addresses extended in the current slot are not yet usable
  built.tx.sign([payer]);  // slot 0 by web3.js; the wallet holds the second signer
  const wire = Buffer.from(built.tx.serialize());
  const signed = run1({ op: 'sign_wire', wire: b64(wire), signer: secret(second) });
  const signedWire = Buffer.from(signed.wire, 'base64');
  assert.deepEqual(signedWire.subarray(1, 65), wire.subarray(1, 65), 'slot 0 untouched');

  compareWithWeb3(run1({ op: 'parse', wire: signed.wire, tables: tablesFrom(svm, built.tables) }), signedWire, built.tables);
  assertSucceeded(svm.sendTransaction(getTransactionDecoder().decode(signedWire)));
  const dest = built.tables[0].state.addresses;
  for (let i = 0; i < 5; i++) assert.equal(svm.getBalance(address(dest[i].toBase58())), 1_000_000_000n);
});

test('missing and deactivated lookup tables are refused by name', () => {
  const svm = new LiteSVM();
  const payer = Keypair.generate();
  const built = buildV0({ payer, n: 2, blockhash: svm.latestBlockhash() });
  const wire = b64(built.tx.serialize());
  const [missingKey, otherKey] = built.tables.map((t) => t.key.toBase58());
  const one = {};
  const data = tableData(built.tables[1].state.addresses, payer.publicKey);
  data.writeBigUInt64LE(77n, 4);  // deactivation has begun
  one[otherKey] = { owner: built.owner.toBase58(), data: b64(data) };
  const short = (k) => `${k.slice(0, 4)}…${k.slice(-4)}`;
  const [missing, deactivated] = runJobs([
    { op: 'parse', wire, tables: one },
    { op: 'parse', wire, tables: { ...one, [missingKey]: { owner: built.owner.toBase58(), data: b64(tableData(built.tables[0].state.addresses, payer.publicKey)) } } },
  ]);
  assert.equal(missing.error, `lookup table ${short(missingKey)} does not exist`);
  assert.equal(deactivated.error, `lookup table ${short(otherKey)} is deactivated`);
});
