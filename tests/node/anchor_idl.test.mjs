// Anchor IDL handling against Anchor's own code: the IDL account address,
// Borsh arguments encoded by BorshCoder, and IDL accounts packed with zlib.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { allTypes, coder, idlAccount, run, runJson } from './anchor_idl_fixtures.mjs';

const require = createRequire(import.meta.url);
const { idlAddress } = require('@coral-xyz/anchor/dist/cjs/idl.js');
const { PublicKey, Keypair } = require('@solana/web3.js');
const BN = require('bn.js');

const DEMO = allTypes.address;

function decode(data, accounts = []) {
  return runJson('decode', { idl: allTypes, program_id: DEMO, data: Buffer.from(data).toString('hex'), accounts });
}

const TEN = [
  'JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4',
  'CAMMCzo5YL8w4VFF8KVHrK22GGUsp5VTaW7grrKgrWqK',
  'CPMMoo8L3F4NbTegBCKVNunggL7H1ZpdTHKxQB5qKP1C',
  'LBUZKhRxPF3XUpBCjp4YzTKgLccjZhTSDM9YuVaPwxo',
  'dRiftyHA39MWEi3m9aunc5MzRF1JYuBsbn6VPcn33UH',
  'MarBmsSgKXdrN1egZf5sqe1TMai9K1rChYNDJgjq7aD',
  'TSWAPaqyCSx2KABk68Shruf4rp7CxcNi8hAsbdwmHbN',
  'M2mx93ekt1fmXSVkTrUL9xVFHkmME8HTUi5Cyc5aF7K',
  'SQDS4ep65T869zMMBKyuUq6aD6EgTu8psMjkvj52pCf',
  '6EF8rrecthR5Dkzon8Nwu78hRvfCKubJ14M5uBEwF6P',
];

test('IDL account addresses match Anchor for the known programs and random ids', async () => {
  const ids = [...TEN, ...Array.from({ length: 24 }, () => Keypair.generate().publicKey.toBase58())];
  const ours = run('address', '', ids).trim().split('\n');
  for (let i = 0; i < ids.length; i++) {
    const theirs = (await idlAddress(new PublicKey(ids[i]))).toBase58();
    assert.equal(ours[i], theirs, ids[i]);
  }
  assert.match(run('address', '', ['not-a-key']).trim(), /^error: invalid address$/);
});

test('every argument type decodes to its text', () => {
  const data = coder.instruction.encode('everything', {
    a_u8: 255, a_u16: 65535, a_u32: 4294967295, a_u64: new BN('18446744073709551615'),
    a_u128: new BN('340282366920938463463374607431768211455'),
    a_i8: -128, a_i16: -32768, a_i32: -2147483648, a_i64: new BN('-9223372036854775808'),
    a_i128: new BN('-170141183460469231731687303715884105728'),
    a_f32: 1.5, a_f64: -0.1, a_bool: true, a_bytes: Buffer.from([1, 2, 255]),
    a_string: 'héllo "x" \\', a_pubkey: new PublicKey(TEN[0]),
    a_some: new BN(7), a_none: null, a_vec: [1, 2, 3], a_vec_u8: Buffer.from([0xde, 0xad]),
    a_array: [-1, 0, 1], a_array_u8: [1, 2, 3, 4], a_struct: { x: new BN(-5), y: new BN(6) },
    a_tuple_struct: [7, 't'], a_enum_unit: { Idle: {} },
    a_enum_named: { Swap: { amount: new BN(5), min_out: new BN(4) } },
    a_enum_tuple: { Route: [3, true] }, a_alias: new BN(1000000000),
  });
  const payer = Keypair.generate().publicKey.toBase58();
  const vault = Keypair.generate().publicKey.toBase58();
  const extra = Keypair.generate().publicKey.toBase58();
  const out = decode(data, [payer, vault, DEMO, DEMO, extra]);
  assert.equal(out.matched, true);
  assert.deepEqual(Object.fromEntries(out.args), {
    a_u8: '255', a_u16: '65535', a_u32: '4294967295', a_u64: '18446744073709551615',
    a_u128: '340282366920938463463374607431768211455',
    a_i8: '-128', a_i16: '-32768', a_i32: '-2147483648', a_i64: '-9223372036854775808',
    a_i128: '-170141183460469231731687303715884105728',
    a_f32: '1.5', a_f64: '-0.1', a_bool: 'true', a_bytes: '0x0102ff',
    a_string: '"héllo \\"x\\" \\\\"', a_pubkey: TEN[0], a_some: '7', a_none: 'none',
    a_vec: '[1, 2, 3]', a_vec_u8: '0xdead', a_array: '[-1, 0, 1]', a_array_u8: '0x01020304',
    a_struct: '{x: -5, y: 6}', a_tuple_struct: '(7, "t")', a_enum_unit: 'Idle',
    a_enum_named: 'Swap{amount: 5, min_out: 4}', a_enum_tuple: 'Route(3, true)', a_alias: '1000000000',
  });
  // Slot 2 (pool.mint) holds the program id and is left out; slot 3 is "program".
  assert.deepEqual(out.accounts, [['payer', payer], ['pool.vault', vault], ['program', DEMO], ['remaining[0]', extra]]);
  assert.deepEqual(out.notes, []);
  assert.equal(out.lines[0], `#1 All Types Demo · everything — decoded from the on-chain IDL of program Ar11…1111 (display only; not checked by the vault)`);
  assert.equal(out.lines[2], `   accounts: payer = ${payer.slice(0, 4)}…${payer.slice(-4)}, pool.vault = ${vault.slice(0, 4)}…${vault.slice(-4)}, program = Ar11…1111, +1 more (full list in the vault decode)`);
});

test('long values are cut to their display limits', () => {
  const forty = Buffer.from(Array.from({ length: 40 }, (_, i) => i));
  const keys = Array.from({ length: 5 }, () => Keypair.generate().publicKey);
  const data = coder.instruction.encode('limits', {
    many: Array.from({ length: 40 }, (_, i) => i), blob: forty, blob_vec: forty,
    long_text: 'a'.repeat(100), tricky: 'pay\u202Eevil\u0007', keys,
  });
  const args = Object.fromEntries(decode(data).args);
  assert.equal(args.many, `[${Array.from({ length: 32 }, (_, i) => i).join(', ')}, …8 more]`);
  const hex32 = forty.subarray(0, 32).toString('hex');
  assert.equal(args.blob, `0x${hex32}…(40 bytes)`);
  assert.equal(args.blob_vec, `0x${hex32}…(40 bytes)`);
  assert.equal(args.long_text, `"${'a'.repeat(64)}…"`);
  assert.equal(args.tricky, '"pay\uFFFDevil\uFFFD"');
  const full = `[${keys.map((k) => k.toBase58()).join(', ')}]`;
  assert.equal(args.keys, [...full].slice(0, 160).join('') + '…');
});

test('nesting depth, work and short data stop decoding with a note', () => {
  // Twelve option layers around a u8 decode; thirteen are one too many.
  const deep = coder.instruction.encode('deep', { fine: 7, too_deep: 7 });
  let out = decode(deep);
  assert.deepEqual(out.args, [['fine', '7']]);
  assert.deepEqual(out.notes, ['arguments from “too_deep” on could not be decoded (type nesting too deep)']);

  const grid = Array.from({ length: 200 }, () => Array.from({ length: 200 }, () => ({})));
  out = decode(coder.instruction.encode('busy', { grid, padding: Buffer.alloc(100) }));
  assert.deepEqual(out.args, []);
  assert.deepEqual(out.notes, ['arguments from “grid” on could not be decoded (IDL types too complex to display)']);

  const full = coder.instruction.encode('short_amount', { flag: true, amount: new BN(5) });
  out = decode(full.subarray(0, full.length - 1));
  assert.deepEqual(out.args, [['flag', 'true']]);
  assert.deepEqual(out.notes, ['arguments from “amount” on could not be decoded (argument data ends early)']);
  out = decode(Buffer.concat([full, Buffer.from([1, 2, 3])]));
  assert.deepEqual(out.notes, ['3 trailing byte(s) not described by the IDL']);
});

test('IDL accounts packed with zlib are unpacked, and bad ones refused', () => {
  const ok = runJson('account', idlAccount(allTypes).toString('hex'));
  assert.equal(ok.ok, true);
  assert.deepEqual(ok.idl, allTypes);
  assert.equal(ok.instructions, allTypes.instructions.length);

  const big = '"' + ' '.repeat(4 * 1024 * 1024) + '"';
  const cases = [
    [idlAccount(big), 'IDL does not inflate (corrupt or larger than 4 MiB)'],
    [idlAccount(allTypes).subarray(0, 43), 'IDL account too short'],
    [idlAccount(allTypes, { disc: Buffer.alloc(8) }), 'not an Anchor IDL account'],
    [idlAccount(allTypes, { length: 0 }), 'bad IDL length'],
    [idlAccount(allTypes, { length: 2 * 1024 * 1024 + 1 }), 'bad IDL length'],
    [idlAccount(allTypes, { length: 1 << 20 }), 'bad IDL length'],
  ];
  for (const [data, error] of cases) {
    assert.deepEqual(runJson('account', data.toString('hex')), { ok: false, error });
  }
  const notJson = runJson('account', idlAccount('{"a":').toString('hex'));
  assert.equal(notJson.ok, false);
  assert.match(notJson.error, /^IDL is not JSON: /);
});

test('lookups read IDL accounts within the budget and remember them in the cache', async () => {
  const cache = mkdtempSync(join(tmpdir(), 'idl-cache-'));
  try {
    const program = Keypair.generate().publicKey.toBase58();
    const missing = Keypair.generate().publicKey.toBase58();
    const foreign = Keypair.generate().publicKey.toBase58();
    const addr = async (id) => (await idlAddress(new PublicKey(id))).toBase58();
    const accounts = {
      [await addr(program)]: { owner: program, data: idlAccount({ ...allTypes, address: program }).toString('hex') },
      [await addr(missing)]: null,
      [await addr(foreign)]: { owner: TEN[0], data: idlAccount(allTypes).toString('hex') },
    };
    let out = runJson('lookup', { cache_dir: cache, program_ids: [program, missing, foreign, TEN[0]], accounts });
    assert.deepEqual(out.results.map((r) => r.source), ['on-chain', null, null, 'bundled']);
    assert.equal(out.results[0].name, 'All Types Demo');
    assert.equal(out.fetched.length, 4);
    const file = JSON.parse(readFileSync(join(cache, `${program}.json`), 'utf8'));
    assert.deepEqual(Object.keys(file), ['fetched', 'idl', 'program', 'v']);
    assert.equal(file.program, program);
    assert.equal(file.v, 1);
    assert.equal(JSON.parse(readFileSync(join(cache, `${missing}.json`), 'utf8')).idl, null);
    assert.equal(existsSync(join(cache, `${foreign}.json`)), false);

    // A later process: the found IDL and the missing one come from the cache;
    // the account owned by another program is asked for again.
    out = runJson('lookup', { cache_dir: cache, program_ids: [program, missing, foreign], accounts });
    assert.deepEqual(out.results.map((r) => r.source), ['on-chain', null, null]);
    assert.deepEqual(out.fetched, [await addr(foreign)]);
  } finally {
    rmSync(cache, { recursive: true, force: true });
  }
});

test('the budget stops the 13th fetch and any after 8 s; a spent budget still gives bundled IDLs', () => {
  const ids = Array.from({ length: 13 }, () => Keypair.generate().publicKey.toBase58());
  let out = runJson('lookup', { program_ids: ids, accounts: {} });
  assert.equal(out.fetched.length, 12);
  out = runJson('lookup', { program_ids: ids.slice(0, 2), accounts: {}, budget_age: 8 });
  assert.deepEqual(out.fetched, []);
  out = runJson('lookup', { program_ids: [TEN[0], TEN[4]], accounts: {}, remaining: 0 });
  assert.deepEqual(out.fetched, []);
  assert.deepEqual(out.results.map((r) => [r.source, r.name]), [['bundled', 'Jupiter'], ['bundled', 'Drift']]);
  // All ten programs have a compiled-in IDL to fall back on.
  out = runJson('lookup', { program_ids: TEN, accounts: {}, remaining: 0 });
  assert.deepEqual(out.results.map((r) => r.source), TEN.map(() => 'bundled'));
  assert.equal(out.results[TEN.indexOf('CPMMoo8L3F4NbTegBCKVNunggL7H1ZpdTHKxQB5qKP1C')].name, 'Raydium Cp Swap');
  assert.equal(out.results[TEN.indexOf('M2mx93ekt1fmXSVkTrUL9xVFHkmME8HTUi5Cyc5aF7K')].name, 'M2');
});
