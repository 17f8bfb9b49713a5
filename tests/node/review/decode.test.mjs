// Instruction decoding on instructions that web3.js and spl-token build, and
// `tarn-vault --decode-tx` on transactions of the local chain (its
// "jsonParsed" answers) and on compiled messages given as base64.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import bs58 from 'bs58';
import {
  AddressLookupTableAccount, AddressLookupTableProgram, Authorized, ComputeBudgetProgram, Keypair, PublicKey,
  StakeAuthorizationLayout, StakeProgram, SystemProgram, Transaction, TransactionInstruction, TransactionMessage,
  VoteProgram,
} from '@solana/web3.js';
import * as spl from '@solana/spl-token';
import { startChain } from '../../chain/client.mjs';
import { tableData } from '../tx/v0tx.mjs';
import { b64, key, runJobs, short } from './fixtures.mjs';
import { freshHome, ok, fails, run } from '../store/vault_cli.mjs';

const [A, B, C, D, E] = Array.from({ length: 5 }, key);
const TOKEN = spl.TOKEN_PROGRAM_ID;
const T22 = spl.TOKEN_2022_PROGRAM_ID;
const MEMO = new PublicKey('MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr');
const JUPITER = new PublicKey('JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4');
const ARROW = '\u2192';

const first = (tx) => (tx instanceof Transaction ? tx.instructions[tx.instructions.length - 1] : tx);
const asJob = (ix) => ({
  program_id: ix.programId.toBase58(),
  accounts: ix.keys.map((k) => ({ pubkey: k.pubkey.toBase58(), is_signer: k.isSigner, is_writable: k.isWritable })),
  data: b64(ix.data),
});
// s(k) of the decoder: account k shortened, empty when missing.
const s = (ix, k) => (k < ix.keys.length ? short(ix.keys[k].pubkey) : '');

// [instruction, program, title, details (a function of the instruction)]
const ixCases = [
  [SystemProgram.transfer({ fromPubkey: A, toPubkey: B, lamports: 1_000_000 }), 'System', 'Transfer SOL',
    (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 1)}  (1000000 lamports)`],
  [SystemProgram.createAccount({ fromPubkey: A, newAccountPubkey: B, lamports: 5, space: 0, programId: C }), 'System', 'Create account',
    (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 1)}  (5 lamports, owner ${short(C)})`],
  [SystemProgram.createAccountWithSeed({ fromPubkey: A, newAccountPubkey: B, basePubkey: A, seed: 'x', lamports: 6, space: 0, programId: C }),
    'System', 'Create account (seed)', (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 1)}  (6 lamports, owner ${short(C)})`],
  [SystemProgram.transfer({ fromPubkey: A, basePubkey: B, toPubkey: C, lamports: 100_000_000_000, seed: 'x', programId: D }),
    'System', 'Transfer SOL (seed)', (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 2)}  (100000000000 lamports)`],
  [SystemProgram.nonceAdvance({ noncePubkey: A, authorizedPubkey: B }), 'System', 'Advance nonce', (ix) => s(ix, 0)],
  [SystemProgram.nonceWithdraw({ noncePubkey: A, authorizedPubkey: B, toPubkey: C, lamports: 3 }), 'System', 'Withdraw nonce', (ix) => s(ix, 0)],
  [SystemProgram.nonceInitialize({ noncePubkey: A, authorizedPubkey: B }), 'System', 'Initialize nonce', (ix) => s(ix, 0)],
  [SystemProgram.nonceAuthorize({ noncePubkey: A, authorizedPubkey: B, newAuthorizedPubkey: C }), 'System', 'Authorize nonce', (ix) => s(ix, 0)],
  [SystemProgram.assign({ accountPubkey: A, programId: C }), 'System', 'System', () => 'ix 1'],
  [SystemProgram.allocate({ accountPubkey: A, space: 9 }), 'System', 'System', () => 'ix 8'],
  [ComputeBudgetProgram.setComputeUnitLimit({ units: 300_000 }), 'Compute Budget', 'Compute unit limit', () => '300000 CU'],
  [ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 18_446_744_073_709_551_615n }), 'Compute Budget', 'Compute unit price',
    () => '18446744073709551615 \u00b5-lamports/CU'],
  [ComputeBudgetProgram.requestHeapFrame({ bytes: 65_536 }), 'Compute Budget', 'Compute budget', () => ''],
  [new TransactionInstruction({ programId: MEMO, keys: [], data: Buffer.from(' \u00a0gm, caf\u00e9\n') }), 'Memo', 'Memo', () => 'gm, caf\u00e9'],
  [spl.createTransferInstruction(A, B, C, 5n), 'Token', 'Transfer', (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 1)}  (5 raw units)`],
  [spl.createApproveInstruction(A, B, C, 5n), 'Token', 'Approve', (ix) => s(ix, 0)],
  [spl.createRevokeInstruction(A, C), 'Token', 'Revoke', (ix) => s(ix, 0)],
  [spl.createSetAuthorityInstruction(A, C, spl.AuthorityType.AccountOwner, B), 'Token', 'Set authority', (ix) => s(ix, 0)],
  [spl.createMintToInstruction(A, B, C, 5n), 'Token', 'Mint to', (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 1)}  (5 raw units)`],
  [spl.createBurnInstruction(A, B, C, 5n), 'Token', 'Burn', (ix) => `${s(ix, 0)}  (5 raw units)`],
  [spl.createCloseAccountInstruction(A, B, C), 'Token', 'Close account', (ix) => s(ix, 0)],
  [spl.createFreezeAccountInstruction(A, B, C), 'Token', 'Freeze account', (ix) => s(ix, 0)],
  [spl.createThawAccountInstruction(A, B, C), 'Token', 'Thaw account', (ix) => s(ix, 0)],
  [spl.createTransferCheckedInstruction(A, B, C, D, 5n, 6, [], T22), 'Token-2022', 'Transfer checked',
    (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 2)}  (0.000005 tokens of mint ${s(ix, 1)})`],
  [spl.createApproveCheckedInstruction(A, B, C, D, 5n, 6), 'Token', 'Approve', (ix) => s(ix, 0)],
  [spl.createMintToCheckedInstruction(A, B, C, 5n, 6), 'Token', 'Mint to checked', (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 1)}  (0.000005 tokens)`],
  [spl.createBurnCheckedInstruction(A, B, C, 12_345_000n, 6), 'Token', 'Burn checked', (ix) => `${s(ix, 0)}  (12.345 tokens of mint ${s(ix, 1)})`],
  [spl.createInitializeMint2Instruction(A, 6, B, null), 'Token', 'Initialize mint', (ix) => s(ix, 0)],
  [spl.createInitializeMintInstruction(A, 6, B, null), 'Token', 'Token', (ix) => s(ix, 0)],
  [spl.createTransferCheckedWithFeeInstruction(A, B, C, D, 5n, 6, 1n, [], T22), 'Token-2022', 'Transfer fee', (ix) => s(ix, 0)],
  [spl.createAssociatedTokenAccountInstruction(A, B, C, D), 'Associated Token', 'Create token account', (ix) => `owner ${s(ix, 2)}`],
  [spl.createAssociatedTokenAccountIdempotentInstruction(A, B, C, D, T22), 'Associated Token', 'Create token account', (ix) => `owner ${s(ix, 2)}`],
  [StakeProgram.initialize({ stakePubkey: A, authorized: new Authorized(B, C) }), 'Stake', 'Initialize stake', (ix) => s(ix, 0)],
  [StakeProgram.authorize({ stakePubkey: A, authorizedPubkey: B, newAuthorizedPubkey: C, stakeAuthorizationType: StakeAuthorizationLayout.Staker }),
    'Stake', 'Authorize stake', (ix) => s(ix, 0)],
  [StakeProgram.delegate({ stakePubkey: A, authorizedPubkey: B, votePubkey: C }), 'Stake', 'Delegate stake',
    (ix) => `${s(ix, 0)} ${ARROW} validator ${s(ix, 1)}`],
  [StakeProgram.splitInstruction({ stakePubkey: A, authorizedPubkey: B, splitStakePubkey: C, lamports: 7 }), 'Stake', 'Split stake',
    (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 1)}`],
  [StakeProgram.withdraw({ stakePubkey: A, authorizedPubkey: B, toPubkey: C, lamports: 4_000_000_000 }), 'Stake', 'Withdraw stake',
    (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 1)}  (4000000000 lamports)`],
  [StakeProgram.deactivate({ stakePubkey: A, authorizedPubkey: B }), 'Stake', 'Deactivate stake', (ix) => s(ix, 0)],
  [StakeProgram.merge({ stakePubkey: A, sourceStakePubKey: B, authorizedPubkey: C }), 'Stake', 'Merge stake', (ix) => `${s(ix, 0)} ${ARROW} ${s(ix, 1)}`],
  [StakeProgram.authorizeWithSeed({
    stakePubkey: A, authorityBase: B, authoritySeed: 'x', authorityOwner: C, newAuthorizedPubkey: D,
    stakeAuthorizationType: StakeAuthorizationLayout.Withdrawer,
  }), 'Stake', 'Authorize stake (seed)', (ix) => s(ix, 0)],
  [VoteProgram.authorize({ votePubkey: A, authorizedPubkey: B, newAuthorizedPubkey: C, voteAuthorizationType: { index: 0 } }),
    'Vote', 'Vote', (ix) => `${ix.keys.length} accounts, ${ix.data.length} bytes`],
  [new TransactionInstruction({ programId: JUPITER, keys: [{ pubkey: A, isSigner: false, isWritable: true }], data: Buffer.alloc(17) }),
    'Jupiter', 'Jupiter', () => '1 accounts, 17 bytes'],
  [new TransactionInstruction({ programId: E, keys: [], data: Buffer.alloc(0) }), 'Program', 'Program', () => '0 accounts, 0 bytes'],
];

test('decoding: each known program by its published layout', () => {
  const ixs = ixCases.map(([tx]) => first(tx));
  const [decoded] = runJobs([{ op: 'decode_ix', ixs: ixs.map(asJob) }]);
  ixCases.forEach(([, program, title, details], i) => {
    assert.deepEqual(decoded[i], { details: details(ixs[i]), program, programId: ixs[i].programId.toBase58(), title }, `${program} ${title}`);
  });
});

let chain;
let info;
before(async () => {
  chain = await startChain();
  info = await chain.control('info');
});
after(async () => { await chain?.stop(); });

const decodeTx = (home, request) => ok(home, ['--decode-tx'], request);

test('--decode-tx: transactions of the local chain by signature, outer then inner', async () => {
  const home = freshHome();
  const holder = (await chain.control('keypair')).address;
  const to = key().toBase58();
  const { mint } = await chain.control('createMint', { decimals: 6 });
  await chain.control('mintTo', { mint, owner: holder, amount: 5000 });
  const moved = await chain.control('transferTokens', { mint, from: holder, to, amount: 1234 });

  const r = decodeTx(home, { signature: moved.signature, rpc: chain.url });
  assert.equal(r.kind, 'send');
  const [create, transfer, ...inner] = r.instructions;
  const ata = 'ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL';
  assert.deepEqual(create, {
    details: `source ${short(info.faucet)} \u00b7 mint ${short(mint)}`, program: 'Associated Token', programId: ata, title: 'Create token account',
  });
  assert.deepEqual(transfer, {
    details: `destination ${short(moved.destination)} \u00b7 source ${short(moved.source)} \u00b7 authority ${short(holder)} \u00b7 mint ${short(mint)}`,
    program: 'Token', programId: TOKEN.toBase58(), title: 'Transfer',
  });
  assert.ok(inner.length > 0);
  for (const i of inner) assert.match(i.title, /^inner \u00b7 /);
  const account = inner.find((i) => i.title === 'inner \u00b7 Create account');
  assert.match(account.details, new RegExp(`^lamports \\d+ \u00b7 source ${short(info.faucet)} \u00b7 newAccount ${short(moved.destination)}$`));

  const stakeOwner = (await chain.control('keypair')).address;
  const { votePubkey } = await chain.control('addValidator', {});
  const stake = await chain.control('createStake', { owner: stakeOwner, lamports: 3_000_000_000, voter: votePubkey });
  const staked = decodeTx(home, { signature: stake.signature, rpc: chain.url });
  assert.equal(staked.kind, 'stake');
  assert.deepEqual(staked.instructions.map((i) => [i.program, i.title, i.details]), [
    ['System', 'Create account', `lamports 3000000000 \u00b7 source ${short(info.faucet)} \u00b7 newAccount ${short(stake.address)}`],
    ['Stake', 'Instruction', `stakeAccount ${short(stake.address)}`],
    ['Stake', 'Delegate stake', `stakeAccount ${short(stake.address)}`],
  ]);
});

test('--decode-tx: amounts from the node stay whole, addresses are shortened', async () => {
  const home = freshHome();
  const owner = Keypair.generate();
  const to = key();
  await chain.control('fund', { address: owner.publicKey.toBase58(), lamports: 1_000_000_000 });
  const { mint } = await chain.control('createMint', { decimals: 0 });
  const big = '12345678901234567';
  const { account: source } = await chain.control('mintTo', { mint, owner: owner.publicKey.toBase58(), amount: big });
  const { account: destination } = await chain.control('createTokenAccount', { mint, owner: to.toBase58() });
  const { blockhash } = (await chain.rpc('getLatestBlockhash')).result.value;
  const tx = new Transaction({ feePayer: owner.publicKey, recentBlockhash: blockhash })
    .add(spl.createTransferInstruction(new PublicKey(source), new PublicKey(destination), owner.publicKey, BigInt(big)));
  tx.sign(owner);
  const { signature, err } = await chain.control('submit', { transaction: b64(tx.serialize()) });
  assert.equal(err, null);
  const r = decodeTx(home, { signature, rpc: chain.url });
  assert.deepEqual(r, {
    instructions: [{
      details: `amount ${big} \u00b7 destination ${short(destination)} \u00b7 source ${short(source)} \u00b7 authority ${short(owner.publicKey)}`,
      program: 'Token', programId: TOKEN.toBase58(), title: 'Transfer',
    }],
    kind: 'send',
    ok: true,
  });
});

test('--decode-tx: compiled messages, lookup tables read from the chain, and the request rules', async () => {
  const home = freshHome();
  const payer = Keypair.generate();
  const [to, ro] = [key(), key()];
  const table = key();
  const data = tableData([to, ro], payer.publicKey);
  await chain.control('setAccount', {
    address: table.toBase58(), lamports: 10_000_000_000, owner: AddressLookupTableProgram.programId.toBase58(), data: b64(data),
  });
  const lookup = new AddressLookupTableAccount({
    key: table, state: { deactivationSlot: 18446744073709551615n, lastExtendedSlot: 0, lastExtendedSlotStartIndex: 0, addresses: [to, ro] },
  });
  const nonce = key();
  const instructions = [
    SystemProgram.nonceAdvance({ noncePubkey: nonce, authorizedPubkey: payer.publicKey }),
    ComputeBudgetProgram.setComputeUnitLimit({ units: 50_000 }),
    SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: to, lamports: 42 }),
    new TransactionInstruction({ programId: MEMO, keys: [{ pubkey: ro, isSigner: false, isWritable: false }], data: Buffer.from('hi') }),
  ];
  const message = new TransactionMessage({ payerKey: payer.publicKey, recentBlockhash: key().toBase58(), instructions }).compileToV0Message([lookup]);
  const messageB64 = b64(message.serialize());
  const expected = {
    instructions: [
      { details: short(nonce), program: 'System', programId: SystemProgram.programId.toBase58(), title: 'Advance nonce' },
      { details: '50000 CU', program: 'Compute Budget', programId: ComputeBudgetProgram.programId.toBase58(), title: 'Compute unit limit' },
      { details: `${short(payer.publicKey)} ${ARROW} ${short(to)}  (42 lamports)`, program: 'System', programId: SystemProgram.programId.toBase58(), title: 'Transfer SOL' },
      { details: 'hi', program: 'Memo', programId: MEMO.toBase58(), title: 'Memo' },
    ],
    kind: 'nonce',
    ok: true,
  };
  assert.deepEqual(decodeTx(home, { message_b64: `${messageB64}\n`, rpc: chain.url }), expected);
  assert.deepEqual(decodeTx(home, { signature: 7, message_b64: messageB64, rpc: chain.url }), expected);

  // A whole signed transaction decodes as its message.
  const wire = new Uint8Array(1 + 64 + message.serialize().length);
  wire[0] = 1;
  wire.set(message.serialize(), 65);
  assert.deepEqual(decodeTx(home, { message_b64: b64(wire), rpc: chain.url }), expected);

  // Without "rpc", the endpoint of the stored settings.
  const dataDir = path.join(home, '.local', 'share', 'tarn-wallet');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'settings.json'), JSON.stringify({ cluster: 'Custom', custom_rpc: chain.url }));
  assert.deepEqual(decodeTx(home, { message_b64: messageB64 }), expected);

  // A table the node does not have: the decoding still answers, with placeholders.
  const missing = new AddressLookupTableAccount({ key: key(), state: lookup.state });
  const unresolved = new TransactionMessage({ payerKey: payer.publicKey, recentBlockhash: key().toBase58(), instructions })
    .compileToV0Message([missing]);
  const u = decodeTx(home, { message_b64: b64(unresolved.serialize()), rpc: chain.url });
  assert.deepEqual(u.instructions[0], {
    details: `lookup table ${short(missing.key)} does not exist`, program: 'TARN', programId: '', title: 'Unresolved lookup table',
  });
  assert.equal(u.instructions.length, 5);
  assert.equal(u.instructions[3].details, `${short(payer.publicKey)} ${ARROW} <unr\u2026y 0>  (42 lamports)`);
  assert.equal(u.kind, 'nonce');
});

test('--decode-tx: failures', async () => {
  const home = freshHome();
  const unknown = bs58.encode(Buffer.alloc(64, 7));
  const { signature } = await chain.control('airdrop', { address: key().toBase58(), lamports: 2_000_000_000 });
  // The signature wins over the message.
  const both = decodeTx(home, { signature, message_b64: '%%%', rpc: chain.url });
  assert.equal(both.kind, 'send');
  assert.equal(both.instructions[0].details.split(' \u00b7 ')[0], 'lamports 2000000000');

  fails(home, ['--decode-tx'], { signature: unknown, rpc: chain.url }, 'not found');
  fails(home, ['--decode-tx'], {}, 'Need signature or message_b64');
  fails(home, ['--decode-tx'], { signature: 5, message_b64: null }, 'Need signature or message_b64');
  fails(home, ['--decode-tx'], 'not json', 'Invalid payload');
  fails(home, ['--decode-tx'], { message_b64: 'AA==', rpc: chain.url }, 'header truncated');
  const empty = run(home, ['--decode-tx'], { signature, rpc: '' });
  assert.equal(empty.status, 1);
  assert.match(empty.reply.error, /^rpc: /);
  const down = run(home, ['--decode-tx'], { signature, rpc: 'http://127.0.0.1:9' });
  assert.equal(down.status, 1);
  assert.match(down.reply.error, /^rpc: /);
});
