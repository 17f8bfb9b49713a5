// Our instruction bytes, compiled legacy messages and derived addresses against
// @solana/web3.js and @solana/spl-token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes, randomInt } from 'node:crypto';
import {
  ComputeBudgetProgram, Keypair, NONCE_ACCOUNT_LENGTH, PublicKey, StakeProgram, SystemProgram,
  TransactionInstruction, TransactionMessage, Authorized, Lockup,
} from '@solana/web3.js';
import { getAssociatedTokenAddressSync, TOKEN_PROGRAM_ID, TOKEN_2022_PROGRAM_ID } from '@solana/spl-token';
import { b64, checkTable, runJobs } from './tool.mjs';

const key = () => Keypair.generate().publicKey;
const MEMO = new PublicKey('MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr');

test('instruction data and accounts match web3.js', () => {
  const [a, b, c, d] = [key(), key(), key(), key()];
  const big = 18446744073709551615n;
  const cases = [
    ['limit', { kind: 'compute_unit_limit', units: 200000 }, ComputeBudgetProgram.setComputeUnitLimit({ units: 200000 })],
    ['limit max', { kind: 'compute_unit_limit', units: 4294967295 }, ComputeBudgetProgram.setComputeUnitLimit({ units: 4294967295 })],
    ['price', { kind: 'compute_unit_price', micro_lamports: 25000 }, ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 25000 })],
    ['price max', { kind: 'compute_unit_price', micro_lamports: big.toString() }, ComputeBudgetProgram.setComputeUnitPrice({ microLamports: big })],
    ['transfer', { kind: 'transfer', from: a.toBase58(), to: b.toBase58(), lamports: 1000000000 },
      SystemProgram.transfer({ fromPubkey: a, toPubkey: b, lamports: 1000000000 })],
    ['transfer max', { kind: 'transfer', from: a.toBase58(), to: b.toBase58(), lamports: big.toString() },
      SystemProgram.transfer({ fromPubkey: a, toPubkey: b, lamports: big })],
    ['create', { kind: 'create_account', funder: a.toBase58(), new_account: b.toBase58(), lamports: 1447680, space: NONCE_ACCOUNT_LENGTH, owner: SystemProgram.programId.toBase58() },
      SystemProgram.createAccount({ fromPubkey: a, newAccountPubkey: b, lamports: 1447680, space: NONCE_ACCOUNT_LENGTH, programId: SystemProgram.programId })],
    ['nonce init', { kind: 'nonce_initialize', nonce: b.toBase58(), authority: c.toBase58() },
      SystemProgram.nonceInitialize({ noncePubkey: b, authorizedPubkey: c })],
    ['nonce advance', { kind: 'nonce_advance', nonce: b.toBase58(), authority: c.toBase58() },
      SystemProgram.nonceAdvance({ noncePubkey: b, authorizedPubkey: c })],
    ['nonce withdraw', { kind: 'nonce_withdraw', nonce: b.toBase58(), authority: c.toBase58(), recipient: d.toBase58(), lamports: 123456789 },
      SystemProgram.nonceWithdraw({ noncePubkey: b, authorizedPubkey: c, toPubkey: d, lamports: 123456789 })],
    ['stake init', { kind: 'stake_initialize', stake: b.toBase58(), staker: c.toBase58(), withdrawer: d.toBase58() },
      StakeProgram.initialize({ stakePubkey: b, authorized: new Authorized(c, d), lockup: new Lockup(0, 0, PublicKey.default) })],
    ['stake delegate', { kind: 'stake_delegate', stake: b.toBase58(), vote: c.toBase58(), authority: d.toBase58() },
      StakeProgram.delegate({ stakePubkey: b, votePubkey: c, authorizedPubkey: d }).instructions[0]],
    ['stake deactivate', { kind: 'stake_deactivate', stake: b.toBase58(), authority: d.toBase58() },
      StakeProgram.deactivate({ stakePubkey: b, authorizedPubkey: d }).instructions[0]],
    ['stake withdraw', { kind: 'stake_withdraw', stake: b.toBase58(), recipient: a.toBase58(), authority: d.toBase58(), lamports: 5 },
      StakeProgram.withdraw({ stakePubkey: b, toPubkey: a, authorizedPubkey: d, lamports: 5 }).instructions[0]],
    ['memo', { kind: 'memo', signer: a.toBase58(), text: 'gm ✓' },
      new TransactionInstruction({ programId: MEMO, keys: [{ pubkey: a, isSigner: true, isWritable: false }], data: Buffer.from('gm ✓') })],
  ];
  checkTable(cases);
});

// Instruction as web3.js takes it and as the tool's "raw" kind takes it.
function rawPair(programId, metas, data) {
  return {
    theirs: new TransactionInstruction({
      programId, data: Buffer.from(data),
      keys: metas.map(([pubkey, isSigner, isWritable]) => ({ pubkey, isSigner, isWritable })),
    }),
    ours: {
      kind: 'raw', program_id: programId.toBase58(), data: b64(data),
      accounts: metas.map(([k, s, w]) => ({ pubkey: k.toBase58(), is_signer: s, is_writable: w })),
    },
  };
}

function compileBoth(payer, pairs) {
  const recentBlockhash = key().toBase58();
  const theirs = new TransactionMessage({ payerKey: payer, recentBlockhash, instructions: pairs.map((p) => p.theirs) })
    .compileToLegacyMessage().serialize();
  const job = { op: 'message', fee_payer: payer.toBase58(), blockhash: recentBlockhash, instructions: pairs.map((p) => p.ours) };
  return { theirs, job };
}

test('compiled legacy messages match compileToLegacyMessage', () => {
  const [payer, a, b, c, prog, prog2] = [key(), key(), key(), key(), key(), key()];
  const cases = {
    'duplicate keys with mixed flags': [
      rawPair(prog, [[a, false, false], [b, true, false], [a, false, true]], [1]),
      rawPair(prog, [[b, false, true], [c, false, false], [payer, false, false]], [2, 3]),
    ],
    'program id also an account': [
      rawPair(prog, [[prog2, false, true], [a, false, false]], []),
      rawPair(prog2, [[prog, false, false], [a, true, true]], [9]),
    ],
    'two signers': [
      rawPair(SystemProgram.programId, [[payer, true, true], [a, false, true]], [2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0]),
      rawPair(prog, [[b, true, false], [c, false, false]], [7]),
    ],
    'payer listed read-only elsewhere': [rawPair(prog, [[payer, false, false], [a, false, false]], [])],
  };
  // Random instruction sets drawn from a small key pool, so keys repeat with all flag mixes.
  const pool = [payer, a, b, c, prog, prog2, key(), key()];
  for (let n = 0; n < 40; n++) {
    const ixs = [];
    for (let i = randomInt(1, 5); i > 0; i--) {
      const metas = [];
      for (let m = randomInt(0, 6); m > 0; m--) metas.push([pool[randomInt(pool.length)], randomInt(2) === 1, randomInt(2) === 1]);
      ixs.push(rawPair(pool[randomInt(pool.length)], metas, [...randomBytes(randomInt(0, 20))]));
    }
    cases[`random ${n}`] = ixs;
  }
  const names = Object.keys(cases);
  const built = names.map((n) => compileBoth(payer, cases[n]));
  const results = runJobs(built.map((b) => b.job));
  names.forEach((name, i) => {
    assert.equal(results[i].error, undefined, `${name}: ${results[i].error}`);
    assert.equal(results[i].message, b64(built[i].theirs), name);
  });
});

test('program-derived and associated token addresses match on random inputs', () => {
  const jobs = [];
  const expected = [];
  for (let i = 0; i < 150; i++) {
    const program = key();
    const seeds = [];
    for (let n = randomInt(0, 4); n > 0; n--) seeds.push(randomBytes(randomInt(0, 33)));
    const [addr, bump] = PublicKey.findProgramAddressSync(seeds, program);
    jobs.push({ op: 'pda', program: program.toBase58(), seeds: seeds.map(b64) });
    expected.push({ address: addr.toBase58(), bump });
  }
  for (let i = 0; i < 100; i++) {
    const owner = key();
    const mint = key();
    for (const program of [TOKEN_PROGRAM_ID, TOKEN_2022_PROGRAM_ID]) {
      jobs.push({ op: 'ata', owner: owner.toBase58(), mint: mint.toBase58(), program: program.toBase58() });
      expected.push({ address: getAssociatedTokenAddressSync(mint, owner, true, program).toBase58() });
    }
  }
  const results = runJobs(jobs);
  results.forEach((r, i) => assert.deepEqual(r, expected[i], JSON.stringify(jobs[i])));
});

test('keys that do not decode are refused by the compiler', () => {
  const payer = key().toBase58();
  const [r] = runJobs([{ op: 'message', fee_payer: payer, blockhash: key().toBase58(),
    instructions: [{ kind: 'transfer', from: payer, to: 'not-base58-0OIl', lamports: 1 }] }]);
  assert.equal(r.error, 'invalid address');
});
