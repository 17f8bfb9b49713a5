// Anchor IDL lookups against the local chain: IDL accounts packed in Node
// with pako are placed in litesvm and read through the JSON-RPC client, and
// the fetch budget is counted by the requests the server receives.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { startChain } from '../chain/client.mjs';
import { allTypes, coder, idlAccount, runJson } from './anchor_idl_fixtures.mjs';
import { tableData } from './tx/v0tx.mjs';

const require = createRequire(import.meta.url);
const { idlAddress } = require('@coral-xyz/anchor/dist/cjs/idl.js');
const {
  AddressLookupTableAccount, AddressLookupTableProgram, Keypair, PublicKey, SystemProgram, TransactionInstruction,
  TransactionMessage, VersionedTransaction,
} = require('@solana/web3.js');
const BN = require('bn.js');

const JUPITER = 'JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4';

let chain;
before(async () => { chain = await startChain(); });
after(async () => { await chain.stop(); });

const newKey = () => Keypair.generate().publicKey.toBase58();
const short = (k) => `${k.slice(0, 4)}…${k.slice(-4)}`;
const addressOf = async (program) => (await idlAddress(new PublicKey(program))).toBase58();

// The demo IDL as published by `program`; its short_amount names two accounts.
function idlOf(program) {
  const named = [{ name: 'payer', writable: true, signer: true }, { name: 'pool', accounts: [{ name: 'vault', writable: true }, { name: 'mint' }] }];
  const instructions = allTypes.instructions.map((i) => (i.name === 'short_amount' ? { ...i, accounts: named } : i));
  return JSON.stringify({ ...allTypes, address: program, instructions });
}

async function placeIdl(program, text, owner = program) {
  const address = await addressOf(program);
  await chain.control('setAccount', { address, lamports: 1_000_000_000, owner, data: idlAccount(text, { pad: 0 }).toString('base64') });
  return address;
}

// getAccountInfo requests the server received, by address.
async function reads() {
  const counts = {};
  for (const e of await chain.control('log', { method: 'getAccountInfo' })) counts[e.params[0]] = (counts[e.params[0]] ?? 0) + 1;
  return counts;
}
const total = (counts) => Object.values(counts).reduce((a, b) => a + b, 0);

function withCache(body) {
  return async () => {
    const cache = mkdtempSync(join(tmpdir(), 'idl-chain-'));
    try {
      await body(cache);
    } finally {
      rmSync(cache, { recursive: true, force: true });
    }
  };
}

test('IDL accounts on the chain are read through the client, cached, and an oversized one refused', withCache(async (cache) => {
  const found = newKey();
  const missing = newKey();
  const huge = newKey();
  const foundAt = await placeIdl(found, JSON.stringify({ ...allTypes, address: found }));
  const hugeAt = await placeIdl(huge, `"${' '.repeat(4 * 1024 * 1024)}"`);
  await chain.control('clearLog');

  const ask = () => runJson('lookup', { rpc_url: chain.url, cache_dir: cache, program_ids: [found, missing, huge] });
  let out = ask();
  assert.deepEqual(out.results.map((r) => r.source), ['on-chain', null, null]);
  assert.equal(out.results[0].name, 'All Types Demo');
  assert.equal(out.results[0].instructions, allTypes.instructions.length);
  assert.deepEqual(await reads(), { [foundAt]: 1, [await addressOf(missing)]: 1, [hugeAt]: 1 });
  assert.deepEqual(JSON.parse(readFileSync(join(cache, `${found}.json`), 'utf8')).idl, { ...allTypes, address: found });
  assert.equal(JSON.parse(readFileSync(join(cache, `${missing}.json`), 'utf8')).idl, null);
  assert.equal(existsSync(join(cache, `${huge}.json`)), false, 'a refused account is not remembered');

  // A later review: the found IDL and the missing one come from the cache,
  // the refused one is asked for again.
  await chain.control('clearLog');
  out = ask();
  assert.deepEqual(out.results.map((r) => r.source), ['on-chain', null, null]);
  assert.deepEqual(await reads(), { [hugeAt]: 1 });

  // Once the negative entry is a day and a second old, the chain is asked again.
  const file = join(cache, `${missing}.json`);
  const entry = JSON.parse(readFileSync(file, 'utf8'));
  entry.fetched = Math.floor(Date.now() / 1000) - 86_401;
  writeFileSync(file, JSON.stringify(entry));
  await chain.control('clearLog');
  ask();
  assert.equal((await reads())[await addressOf(missing)], 1);
}));

test('an IDL account owned by another program is not used', withCache(async (cache) => {
  const program = newKey();
  await placeIdl(program, JSON.stringify({ ...allTypes, address: program }), SystemProgram.programId.toBase58());
  const out = runJson('lookup', { rpc_url: chain.url, cache_dir: cache, program_ids: [program] });
  assert.deepEqual(out.results.map((r) => r.source), [null]);
  assert.equal(existsSync(join(cache, `${program}.json`)), false);
}));

test('the server sees no 13th fetch and none after 8 seconds; a spent budget still gives bundled IDLs', async () => {
  const ids = Array.from({ length: 13 }, newKey);
  await chain.control('clearLog');
  let out = runJson('lookup', { rpc_url: chain.url, program_ids: ids });
  assert.equal(total(await reads()), 12);
  assert.equal(out.fetched.length, 12);

  await chain.control('clearLog');
  runJson('lookup', { rpc_url: chain.url, program_ids: ids.slice(0, 3), budget_age: 8 });
  assert.equal(total(await reads()), 0);

  await chain.control('clearLog');
  out = runJson('lookup', { rpc_url: chain.url, program_ids: [JUPITER], remaining: 0 });
  assert.deepEqual(out.results.map((r) => [r.source, r.name]), [['bundled', 'Jupiter']]);
  assert.equal(total(await reads()), 0);
});

// A version-0 transaction whose instruction of `program` takes its accounts
// from a lookup table placed on the chain.
async function v0WithTable(program, data) {
  const payer = Keypair.generate().publicKey;
  const addresses = Array.from({ length: 3 }, () => Keypair.generate().publicKey);
  const table = new AddressLookupTableAccount({
    key: Keypair.generate().publicKey,
    state: { deactivationSlot: 18446744073709551615n, lastExtendedSlot: 1, lastExtendedSlotStartIndex: 0, authority: payer, addresses },
  });
  const tableBytes = tableData(addresses, payer);
  await chain.control('setAccount', {
    address: table.key.toBase58(), lamports: 1_000_000_000, owner: AddressLookupTableProgram.programId.toBase58(),
    data: tableBytes.toString('base64'),
  });
  const ix = new TransactionInstruction({
    programId: new PublicKey(program), data,
    keys: [
      { pubkey: payer, isSigner: true, isWritable: true },
      { pubkey: addresses[0], isSigner: false, isWritable: true },
      { pubkey: addresses[1], isSigner: false, isWritable: false },
    ],
  });
  const message = new TransactionMessage({
    payerKey: payer, recentBlockhash: Keypair.generate().publicKey.toBase58(),
    instructions: [ix, SystemProgram.transfer({ fromPubkey: payer, toPubkey: addresses[2], lamports: 1 })],
  }).compileToV0Message([table]);
  const wire = Buffer.from(new VersionedTransaction(message).serialize()).toString('base64');
  return { wire, table: table.key.toBase58(), payer: payer.toBase58(), addresses: addresses.map((a) => a.toBase58()) };
}

test('a wire transaction is described with its lookup tables read within the same budget', withCache(async (cache) => {
  const program = newKey();
  const idlAt = await placeIdl(program, idlOf(program));
  const data = coder.instruction.encode('short_amount', { flag: true, amount: new BN(42) });
  const tx = await v0WithTable(program, data);

  await chain.control('clearLog');
  let out = runJson('describe', { rpc_url: chain.url, cache_dir: cache, wire: tx.wire });
  assert.deepEqual(out.lines, [
    `#1 All Types Demo · short_amount — decoded from the on-chain IDL of program ${short(program)} (display only; not checked by the vault)`,
    '   args: flag = true, amount = 42',
    `   accounts: payer = ${short(tx.payer)}, pool.vault = ${short(tx.addresses[0])}, pool.mint = ${short(tx.addresses[1])}`,
  ]);
  assert.deepEqual(await reads(), { [tx.table]: 1, [idlAt]: 1 });
  assert.equal(out.remaining, 10);

  // One unit left: the table takes it, the IDL account is never asked for.
  const other = newKey();
  const otherAt = await placeIdl(other, idlOf(other));
  const second = await v0WithTable(other, data);
  await chain.control('clearLog');
  out = runJson('describe', { rpc_url: chain.url, cache_dir: cache, wire: second.wire, remaining: 1 });
  assert.deepEqual(out.lines, []);
  assert.deepEqual(await reads(), { [second.table]: 1 });
  assert.equal((await reads())[otherAt], undefined);

  // No unit at all: the table cannot be read, so nothing is described.
  await chain.control('clearLog');
  out = runJson('describe', { rpc_url: chain.url, cache_dir: cache, wire: tx.wire, remaining: 0 });
  assert.deepEqual(out.lines, []);
  assert.equal(total(await reads()), 0);

  // Bytes that are no transaction give no lines and read nothing.
  out = runJson('describe', { rpc_url: chain.url, cache_dir: cache, wire: Buffer.from('not a transaction').toString('base64') });
  assert.deepEqual(out.lines, []);
  assert.equal(total(await reads()), 0);
}));
