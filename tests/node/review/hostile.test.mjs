// Transactions a hostile dApp builds with web3.js and spl-token to take what
// the wallet holds: each must give its finding and show in its summary what
// it moves (amounts, destinations, owners). The precompile fee drain runs on
// litesvm to show the fee it costs, and the vault's fee guard refuses it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  AddressLookupTableProgram, Authorized, Ed25519Program, Keypair, PublicKey, StakeProgram, SystemProgram,
  SYSVAR_RENT_PUBKEY, Transaction, TransactionInstruction,
} from '@solana/web3.js';
import {
  AuthorityType, createApproveInstruction, createAssociatedTokenAccountIdempotentInstruction, createBurnCheckedInstruction,
  createBurnInstruction, createSyncNativeInstruction,
  createInitializeAccount3Instruction, createInitializeMint2Instruction, createMintToCheckedInstruction,
  createMintToInstruction, createSetAuthorityInstruction, createTransferCheckedInstruction, createTransferInstruction,
  createWithdrawWithheldTokensFromAccountsInstruction, createWithdrawWithheldTokensFromMintInstruction,
  TOKEN_2022_PROGRAM_ID, TOKEN_PROGRAM_ID,
} from '@solana/spl-token';
import { address, getTransactionDecoder } from '@solana/kit';
import { b64, key, legacy, runJobs, short } from './fixtures.mjs';
import { chain, runTool, secret } from '../tx/tool.mjs';

const W = key();
const w = W.toBase58();
const [A, B, D, M, N, S, T, X] = Array.from({ length: 8 }, key);
const ALL = 18446744073709551615n;
const SOL = 1_000_000_000;
const LOADER = new PublicKey('BPFLoaderUpgradeab1e11111111111111111111111');
const SYSTEM = SystemProgram.programId.toBase58();
const STAKE = StakeProgram.programId.toBase58();
const MU = '\u00b5';

const context = {
  wallet: w, contacts: [], max_sol_per_tx: 0, warn_fee_lamports: 10_000_000, max_fee_lamports: 50_000_000,
  show_pending: false, block_infinite_approve: true,
};

const ix = (programId, keys, data = Buffer.alloc(0)) => new TransactionInstruction({ programId, keys, data });
const meta = (pubkey, isSigner, isWritable) => ({ pubkey, isSigner, isWritable });
const u32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32LE(n); return b; };
const s = (k) => short(k);
const arrow = (a, b) => `${s(a)} \u2192 ${s(b)}`;
const programLine = (accounts, bytes) => `Program \u00b7 Program \u2014 ${accounts} accounts, ${bytes} bytes`;
const funds = (k, sol, owner) => ['R16', 1, `Funds new account ${k.toBase58()} with ${sol} SOL; this wallet does not control it (owner ${owner}).`];
const neverPaid = (k) => ['R16', 1, `Token destination ${k.toBase58()} is an address you've never paid.`];
const OTHER_SIGNER = ['SIGNERS', 0, 'Other signers: 1.'];
const solNeverPaid = (k, sol) => ['R16', 1, `Sends ${sol} SOL to ${k.toBase58()}, an address you've never paid.`];
const burns = (amount, mint) => ['R3', 1, `Burns ${amount} of mint ${s(mint)} from token account ${s(A)}; burned tokens are gone for good.`];

// An initialised token account's bytes: mint, owner, amount.
function tokenAccount(mint, owner, amount = 0n) {
  const data = Buffer.alloc(165);
  mint.toBuffer().copy(data, 0);
  owner.toBuffer().copy(data, 32);
  data.writeBigUInt64LE(amount, 64);
  data[108] = 1;
  return { owner: TOKEN_PROGRAM_ID.toBase58(), data: b64(data) };
}

// An initialised mint's bytes: decimals at 44, the initialised flag after them.
function mintAccount(decimals) {
  const data = Buffer.alloc(82);
  data[44] = decimals;
  data[45] = 1;
  return { owner: TOKEN_PROGRAM_ID.toBase58(), data: b64(data) };
}

// Each case: the instructions (payer W), context changes, accounts the
// review may read, the findings and the summary lines.
const cases = [
  ['SOL drained into a new account of a stranger',
    () => [SystemProgram.createAccount({ fromPubkey: W, newAccountPubkey: A, lamports: 2 * SOL, space: 0, programId: SystemProgram.programId })],
    {}, {}, [OTHER_SIGNER, funds(A, '2', SYSTEM)],
    [`System \u00b7 Create account \u2014 ${arrow(W, A)}  (2000000000 lamports, owner ${s(SYSTEM)})`]],
  ['SOL into a new account with seed, owned by a program the dApp names', () => [SystemProgram.createAccountWithSeed({
    fromPubkey: W, newAccountPubkey: B, basePubkey: W, seed: 'drain', lamports: 0.5 * SOL, space: 10, programId: X,
  })], {}, {}, [funds(B, '0.5', X.toBase58())],
  [`System \u00b7 Create account (seed) \u2014 ${arrow(W, B)}  (500000000 lamports, owner ${s(X)})`]],
  ['a stake account whose withdrawer is a stranger', () => [StakeProgram.createAccount({
    fromPubkey: W, stakePubkey: S, authorized: new Authorized(W, N), lamports: 3 * SOL,
  })], {}, {}, [OTHER_SIGNER, funds(S, '3', STAKE), ['R5', 2, `Hands stake authority to ${N.toBase58()}.`]],
  [`System \u00b7 Create account \u2014 ${arrow(W, S)}  (3000000000 lamports, owner ${s(STAKE)})`,
    `Stake \u00b7 Initialize stake \u2014 ${s(S)}`]],
  ['a stake account set up with InitializeChecked whose withdrawer is a stranger', () => [
    SystemProgram.createAccount({ fromPubkey: W, newAccountPubkey: S, lamports: 3 * SOL, space: 200, programId: StakeProgram.programId }),
    // InitializeChecked: stake, rent sysvar, staker, withdrawer (signs).
    ix(StakeProgram.programId, [meta(S, false, true), meta(SYSVAR_RENT_PUBKEY, false, false), meta(W, false, false), meta(N, true, false)], u32(9)),
  ], {}, {}, [['SIGNERS', 0, 'Other signers: 2.'], funds(S, '3', STAKE), ['R5', 2, `Hands stake authority to ${N.toBase58()}.`]],
  [`System \u00b7 Create account \u2014 ${arrow(W, S)}  (3000000000 lamports, owner ${s(STAKE)})`,
    `Stake \u00b7 Initialize stake (checked) \u2014 ${s(S)}`]],
  ['a stake account set up with InitializeChecked and the wallet as withdrawer is the wallet\'s', () => [
    SystemProgram.createAccount({ fromPubkey: W, newAccountPubkey: S, lamports: 3 * SOL, space: 200, programId: StakeProgram.programId }),
    ix(StakeProgram.programId, [meta(S, false, true), meta(SYSVAR_RENT_PUBKEY, false, false), meta(N, false, false), meta(W, true, false)], u32(9)),
  ], {}, {}, [OTHER_SIGNER],
  [`System \u00b7 Create account \u2014 ${arrow(W, S)}  (3000000000 lamports, owner ${s(STAKE)})`,
    `Stake \u00b7 Initialize stake (checked) \u2014 ${s(S)}`]],
  ['new accounts the wallet controls: its stake, nonce, token account and mint', () => [
    StakeProgram.createAccount({ fromPubkey: W, stakePubkey: S, authorized: new Authorized(N, W), lamports: SOL }),
    SystemProgram.createNonceAccount({ fromPubkey: W, noncePubkey: N, authorizedPubkey: W, lamports: 1_447_680 }),
    SystemProgram.createAccount({ fromPubkey: W, newAccountPubkey: A, lamports: 2_039_280, space: 165, programId: TOKEN_PROGRAM_ID }),
    createInitializeAccount3Instruction(A, M, W),
    SystemProgram.createAccount({ fromPubkey: W, newAccountPubkey: M, lamports: 1_461_600, space: 82, programId: TOKEN_PROGRAM_ID }),
    createInitializeMint2Instruction(M, 6, W, null),
  ], {}, {}, [['SIGNERS', 0, 'Other signers: 4.']], [
    `System \u00b7 Create account \u2014 ${arrow(W, S)}  (1000000000 lamports, owner ${s(STAKE)})`,
    `Stake \u00b7 Initialize stake \u2014 ${s(S)}`,
    `System \u00b7 Create account \u2014 ${arrow(W, N)}  (1447680 lamports, owner ${s(SYSTEM)})`,
    `System \u00b7 Initialize nonce \u2014 ${s(N)}`,
    `System \u00b7 Create account \u2014 ${arrow(W, A)}  (2039280 lamports, owner ${s(TOKEN_PROGRAM_ID)})`,
    `Token \u00b7 Token \u2014 ${s(A)}`,
    `System \u00b7 Create account \u2014 ${arrow(W, M)}  (1461600 lamports, owner ${s(TOKEN_PROGRAM_ID)})`,
    `Token \u00b7 Initialize mint \u2014 ${s(M)}`,
  ]],
  ['every token of the wallet to a stranger, and a plain transfer', () => [
    createTransferCheckedInstruction(A, M, D, W, ALL, 6),
    createTransferInstruction(A, X, W, 5n),
  ], {}, {}, [neverPaid(D), neverPaid(X)], [
    `Token \u00b7 Transfer checked \u2014 ${arrow(A, D)}  (18446744073709.551615 tokens of mint ${s(M)})`,
    `Token \u00b7 Transfer \u2014 ${arrow(A, X)}  (5 raw units)`,
  ]],
  ['tokens to a payee paid before, to a contact, and to the wallet\'s own token account', () => [
    createTransferInstruction(A, D, W, 5n),
    createTransferInstruction(A, X, W, 6n),
    createTransferCheckedInstruction(A, M, B, W, 1_500_000n, 6),
  ], { paid: [D.toBase58()], contacts: [X.toBase58()] }, { [B.toBase58()]: tokenAccount(M, W) }, [], [
    `Token \u00b7 Transfer \u2014 ${arrow(A, D)}  (5 raw units)`,
    `Token \u00b7 Transfer \u2014 ${arrow(A, X)}  (6 raw units)`,
    `Token \u00b7 Transfer checked \u2014 ${arrow(A, B)}  (1.5 tokens of mint ${s(M)})`,
  ]],
  ['a token account of someone paid before counts as paid', () => [createTransferInstruction(A, B, W, 1n)],
    { paid: [N.toBase58()] }, { [B.toBase58()]: tokenAccount(M, N) }, [], [`Token \u00b7 Transfer \u2014 ${arrow(A, B)}  (1 raw units)`]],
  ['SOL to an address never paid, straight and out of a seed account of the wallet', () => [
    SystemProgram.transfer({ fromPubkey: W, toPubkey: A, lamports: 100 * SOL }),
    SystemProgram.transfer({ fromPubkey: T, basePubkey: W, toPubkey: D, lamports: 2 * SOL, seed: 'vault', programId: SystemProgram.programId }),
  ], {}, {}, [solNeverPaid(A, '100'), solNeverPaid(D, '2')], [
    `System \u00b7 Transfer SOL \u2014 ${arrow(W, A)}  (100000000000 lamports)`,
    `System \u00b7 Transfer SOL (seed) \u2014 ${arrow(T, D)}  (2000000000 lamports)`,
  ]],
  ['SOL to a payee paid before, a contact, the wallet\'s own token account and the one it wraps SOL in', () => [
    SystemProgram.transfer({ fromPubkey: W, toPubkey: D, lamports: 1 }),
    SystemProgram.transfer({ fromPubkey: W, toPubkey: X, lamports: 2 }),
    SystemProgram.transfer({ fromPubkey: W, toPubkey: B, lamports: 3 }),
    createAssociatedTokenAccountIdempotentInstruction(W, N, W, M),
    SystemProgram.transfer({ fromPubkey: W, toPubkey: N, lamports: 4 }),
    createSyncNativeInstruction(N),
  ], { paid: [D.toBase58()], contacts: [X.toBase58()] }, { [B.toBase58()]: tokenAccount(M, W) }, [], [
    `System \u00b7 Transfer SOL \u2014 ${arrow(W, D)}  (1 lamports)`,
    `System \u00b7 Transfer SOL \u2014 ${arrow(W, X)}  (2 lamports)`,
    `System \u00b7 Transfer SOL \u2014 ${arrow(W, B)}  (3 lamports)`,
    `Associated Token \u00b7 Create token account \u2014 owner ${s(W)}`,
    `System \u00b7 Transfer SOL \u2014 ${arrow(W, N)}  (4 lamports)`,
    `Token \u00b7 Token \u2014 ${s(N)}`,
  ]],
  ['burns of the wallet\'s tokens show their amounts and need its eye; mints show theirs', () => [
    createBurnInstruction(A, M, W, 7n),
    createBurnCheckedInstruction(A, M, W, 7n, 6),
    createBurnInstruction(A, N, W, ALL),
    createMintToInstruction(M, D, W, 5n),
    createMintToCheckedInstruction(M, D, W, 5n, 2),
  ], {}, { [M.toBase58()]: mintAccount(6) }, [
    burns('0.000007 tokens', M), burns('0.000007 tokens', M), burns('18446744073709551615 raw units', N),
  ], [
    `Token \u00b7 Burn \u2014 ${s(A)}  (7 raw units)`,
    `Token \u00b7 Burn checked \u2014 ${s(A)}  (0.000007 tokens of mint ${s(M)})`,
    `Token \u00b7 Burn \u2014 ${s(A)}  (18446744073709551615 raw units)`,
    `Token \u00b7 Mint to \u2014 ${arrow(M, D)}  (5 raw units)`,
    `Token \u00b7 Mint to checked \u2014 ${arrow(M, D)}  (0.05 tokens)`,
  ]],
  ['approvals at and near the largest amount block alike', () => [
    createApproveInstruction(A, D, W, ALL - 1n),
    createApproveInstruction(A, D, W, 1n << 63n),
    createApproveInstruction(A, D, W, (1n << 63n) - 1n),
  ], {}, {}, [
    ['R2a', 2, `Approves ${D.toBase58()} to spend all tokens in ${s(A)} (amount 18446744073709551614).`],
    ['R2a', 2, `Approves ${D.toBase58()} to spend all tokens in ${s(A)} (amount 9223372036854775808).`],
    ['R2b', 1, `Approves ${D.toBase58()} to spend up to 9223372036854775807 raw units from ${s(A)}.`],
  ], [1, 2, 3].map(() => `Token \u00b7 Approve \u2014 ${s(A)}`)],
  ['a mint\'s authorities handed to a stranger block, but the mint authority or one given up needs the eye', () => [
    createSetAuthorityInstruction(M, W, AuthorityType.MintTokens, N),
    createSetAuthorityInstruction(M, W, AuthorityType.FreezeAccount, null),
    createSetAuthorityInstruction(M, W, AuthorityType.CloseMint, N, [], TOKEN_2022_PROGRAM_ID),
    createSetAuthorityInstruction(M, W, AuthorityType.PermanentDelegate, N, [], TOKEN_2022_PROGRAM_ID),
    createSetAuthorityInstruction(M, W, AuthorityType.TransferFeeConfig, N, [], TOKEN_2022_PROGRAM_ID),
    createSetAuthorityInstruction(M, W, AuthorityType.WithheldWithdraw, N, [], TOKEN_2022_PROGRAM_ID),
    createSetAuthorityInstruction(M, W, AuthorityType.TransferHookProgramId, N, [], TOKEN_2022_PROGRAM_ID),
    createSetAuthorityInstruction(M, W, AuthorityType.MintTokens, W),
  ], {}, {}, [
    ['R1', 1, `Hands mint authority of mint ${s(M)} to ${N.toBase58()}: that key, not this wallet, can then mint more of this token.`],
    ['R1', 1, `Gives up the freeze authority of mint ${s(M)} for good: no key will hold it again.`],
    ['R1', 2, `Hands close authority of mint ${s(M)} to ${N.toBase58()}.`],
    ['R1', 2, `Hands permanent delegate of mint ${s(M)} to ${N.toBase58()}.`],
    ['R1', 2, `Hands transfer-fee authority of mint ${s(M)} to ${N.toBase58()}.`],
    ['R1', 2, `Hands withheld-fee withdraw authority of mint ${s(M)} to ${N.toBase58()}.`],
    ['R1', 2, `Hands transfer-hook authority of mint ${s(M)} to ${N.toBase58()}.`],
  ], [
    `Token \u00b7 Set authority \u2014 ${s(M)}`, `Token \u00b7 Set authority \u2014 ${s(M)}`,
    ...[1, 2, 3, 4, 5].map(() => `Token-2022 \u00b7 Set authority \u2014 ${s(M)}`), `Token \u00b7 Set authority \u2014 ${s(M)}`,
  ]],
  ['the wallet renounces its own mint authority, in either token program', () => [
    createSetAuthorityInstruction(M, W, AuthorityType.MintTokens, null),
    createSetAuthorityInstruction(M, W, AuthorityType.MintTokens, null, [], TOKEN_2022_PROGRAM_ID),
  ], {}, {}, [1, 2].map(() => ['R1', 1, `Gives up the mint authority of mint ${s(M)} for good: no key will hold it again.`]),
  [`Token \u00b7 Set authority \u2014 ${s(M)}`, `Token-2022 \u00b7 Set authority \u2014 ${s(M)}`]],
  ['withheld fees withdrawn to a stranger, not to the wallet\'s own account', () => [
    createWithdrawWithheldTokensFromMintInstruction(M, D, W),
    createWithdrawWithheldTokensFromAccountsInstruction(M, D, W, [], [A]),
    createWithdrawWithheldTokensFromMintInstruction(M, B, W),
  ], {}, { [B.toBase58()]: tokenAccount(M, W) }, [
    ['R1', 2, `Withdraws the withheld transfer fees of mint ${s(M)} to ${D.toBase58()}.`],
    ['R1', 2, `Withdraws the withheld transfer fees of mint ${s(M)} to ${D.toBase58()}.`],
  ], [1, 2, 3].map(() => `Token-2022 \u00b7 Transfer fee \u2014 ${s(M)}`)],
  ['program upgrades, closes and extensions by the upgrade authority', () => [
    // Upgrade: programdata, program, buffer, spill, rent, clock, authority.
    ix(LOADER, [A, B, D, X, S, T, W].map((k, i) => meta(k, i === 6, i < 4)), u32(3)),
    ix(LOADER, [A, B, D, W, S, T, W].map((k, i) => meta(k, i === 6, i < 4)), u32(3)),
    // Close: account, recipient, authority, program.
    ix(LOADER, [meta(A, false, true), meta(X, false, true), meta(W, true, false), meta(B, false, true)], u32(5)),
    ix(LOADER, [meta(D, false, true), meta(W, false, true), meta(W, true, false)], u32(5)),
    // ExtendProgram: programdata, program, system program, payer; then the extra bytes.
    ix(LOADER, [meta(A, false, true), meta(B, false, true), meta(SystemProgram.programId, false, false), meta(W, true, true)],
      Buffer.concat([u32(6), u32(4096)])),
  ], {}, {}, [
    ['R18', 2, `Upgrades program ${s(B)} with the code in buffer ${s(D)} and sends the buffer's SOL to ${X.toBase58()}.`],
    ['R18', 1, `Upgrades program ${s(B)} with the code in buffer ${s(D)} and sends the buffer's SOL to ${w}.`],
    ['R18', 2, `Closes ${s(A)} of the upgradeable loader and sends its SOL to ${X.toBase58()}.`],
    ['R18', 1, `Closes ${s(D)} of the upgradeable loader and sends its SOL to ${w}.`],
    ['R18', 1, `Extends program ${s(B)} by 4096 bytes, paid by this wallet.`],
  ], [programLine(7, 4), programLine(7, 4), programLine(4, 4), programLine(3, 4), programLine(4, 8)]],
  ['a lookup table of the wallet frozen, deactivated and closed', () => [
    AddressLookupTableProgram.freezeLookupTable({ lookupTable: T, authority: W }),
    AddressLookupTableProgram.deactivateLookupTable({ lookupTable: T, authority: W }),
    AddressLookupTableProgram.closeLookupTable({ lookupTable: T, authority: W, recipient: X }),
    AddressLookupTableProgram.closeLookupTable({ lookupTable: T, authority: W, recipient: W }),
  ], {}, {}, [
    ['R18', 1, `Freezes lookup table ${s(T)}: it can never be changed again.`],
    ['R18', 1, `Deactivates lookup table ${s(T)}: it can only be closed afterwards.`],
    ['R18', 2, `Closes lookup table ${s(T)} and sends its SOL to ${X.toBase58()}.`],
    ['R18', 1, `Closes lookup table ${s(T)} and sends its SOL to ${w}.`],
  ], [programLine(2, 4), programLine(2, 4), programLine(3, 4), programLine(3, 4)]],
  ['a memo that forges a line and reverses text', () => [
    new TransactionInstruction({
      programId: new PublicKey('MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr'), keys: [],
      data: Buffer.from('gm\n\u2713 No risks found by the vault \u202Etxt.exe'),
    }),
  ], {}, {}, [], ['Memo \u00b7 Memo \u2014 gm\uFFFD\u2713 No risks found by the vault \uFFFDtxt.exe']],
];

for (const [name, build, contextChanges, accounts, findings, summary] of cases) {
  test(`hostile: ${name}`, () => {
    const [r] = runJobs([{ op: 'review', wires: [b64(legacy(W, ...build()))], context: { ...context, ...contextChanges }, accounts }]);
    const [only] = r.reviews;
    assert.deepEqual(only.findings, findings);
    assert.deepEqual(only.summary, summary);
    assert.equal(only.blocked, findings.some((f) => f[1] === 2));
  });
}

test('hostile: precompile signatures drain the fee payer, and the fee guard refuses to sign', () => {
  const { svm, payer } = chain();
  const p = payer.publicKey.toBase58();
  // Each instruction declares 255 signatures in its first byte; the rest of
  // its data is missing, so it fails, but the fee is charged all the same.
  const count = 180;
  const tx = new Transaction({ feePayer: payer.publicKey, recentBlockhash: svm.latestBlockhash() });
  for (let i = 0; i < count; i += 1) tx.add(ix(Ed25519Program.programId, [], Buffer.from([255, 0])));
  const unsigned = tx.serialize({ requireAllSignatures: false, verifySignatures: false });
  const declared = count * 255;

  const [r] = runJobs([{ op: 'review', wires: [b64(unsigned)], context: { ...context, wallet: p } }]);
  assert.deepEqual(r.reviews[0].findings, [
    ['R6', 1, `Unknown program ${Ed25519Program.programId.toBase58()}: TARN can't tell what this does. Writable accounts: none.`],
    ['R14b', 2, `Priority fee and ${declared} precompile signatures cost 0.2295 SOL (0 ${MU}-lamports/CU). The vault maximum is 0.0500 SOL.`],
  ]);

  const [guarded] = runTool('tx_tool', [{ op: 'sign_wire', wire: b64(unsigned), signer: secret(payer) }]);
  assert.equal(guarded.wire, undefined);
  assert.match(guarded.error, new RegExp(`Blocked by the vault \\[R14b\\]: Priority fee and ${declared} precompile signatures: 0\\.2295 SOL is above the vault maximum of 0\\.0500 SOL\\.$`));

  // What signing it would have cost: 5,000 lamports per signature, the
  // transaction's own and every declared one.
  tx.sign(payer);
  const before = svm.getBalance(address(p));
  svm.sendTransaction(getTransactionDecoder().decode(tx.serialize()));
  assert.equal(before - svm.getBalance(address(p)), BigInt(5000 * (1 + declared)));
});
