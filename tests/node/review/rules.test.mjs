// The vault rules on transactions that web3.js and spl-token build: every
// rule's exact (code, level, text), the finding order, batches, unresolvable
// lookup tables, and a whole-balance approval read from the local chain.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  AddressLookupTableAccount, AddressLookupTableProgram, ComputeBudgetProgram, Keypair, PublicKey, StakeAuthorizationLayout, StakeProgram,
  SystemProgram, TransactionInstruction,
} from '@solana/web3.js';
import {
  AuthorityType, createApproveCheckedInstruction, createApproveInstruction, createCloseAccountInstruction,
  createSetAuthorityInstruction, createTransferCheckedInstruction, createTransferInstruction, TOKEN_2022_PROGRAM_ID,
  TOKEN_PROGRAM_ID,
} from '@solana/spl-token';
import { startChain } from '../../chain/client.mjs';
import { tableData, buildV0 } from '../tx/v0tx.mjs';
import { b64, key, legacy, lookalike, runJobs, short, v0 } from './fixtures.mjs';

const W = key();
const w = W.toBase58();
const other = key();
const recipient = key();
const contact = lookalike(recipient);
const [A, B, C, D, N, S, X] = Array.from({ length: 7 }, key);
const ALL = 18446744073709551615n;
const SOL = 1_000_000_000;
const LOADER = new PublicKey('BPFLoaderUpgradeab1e11111111111111111111111');
const PENDING = ['PENDING', 0, 'Not checked yet by the vault: simulated balance changes (R8/R9), Token-2022 mint '
  + 'extensions (R12), first-payee USD delay (R17), Jupiter destination owner (R19).'];
const R4 = ['R4', 2, 'Changes the owner or size of your wallet account (System Assign/Allocate). Drainers use this to take over a wallet.'];

const baseContext = {
  wallet: w, contacts: [key().toBase58(), contact], max_sol_per_tx: 0, warn_fee_lamports: 10_000_000,
  max_fee_lamports: 50_000_000, show_pending: false, block_infinite_approve: true,
  // Paid before: SOL sent to them needs no acknowledgement.
  paid: [A, B, X].map((k) => k.toBase58()),
};

function review(wires, { context = {}, accounts, rpc } = {}) {
  const job = { op: 'review', wires: wires.map(b64), context: { ...baseContext, ...context } };
  if (accounts) job.accounts = accounts;
  if (rpc) job.rpc = rpc;
  return runJobs([job])[0];
}

const transfer = (from, to, lamports) => SystemProgram.transfer({ fromPubkey: from, toPubkey: to, lamports });
const ix = (programId, keys, data = Buffer.alloc(0)) => new TransactionInstruction({ programId, keys, data });
const meta = (pubkey, isSigner, isWritable) => ({ pubkey, isSigner, isWritable });
const u32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32LE(n); return b; };
const withSeed = PublicKey.createWithSeed;

// Each case: a legacy transaction (payer W unless given), context changes, the expected findings.
const cases = [
  ['a plain transfer finds nothing', () => [[transfer(W, X, SOL)]], {}, []],
  ['not signed by the wallet: SIGNER, FEE and the other signer', () => [[transfer(other, X, 1)], other], {}, [
    ['SIGNER', 2, 'This wallet is not a required signer on this transaction.'],
    ['FEE', 0, `Fee payer is ${short(other)}, not this wallet.`],
    ['SIGNERS', 0, 'Other signers: 1.'],
  ]],
  ['another fee payer is counted among the other signers', () => [[transfer(W, X, 1)], other], {}, [
    ['FEE', 0, `Fee payer is ${short(other)}, not this wallet.`],
    ['SIGNERS', 0, 'Other signers: 1.'],
  ]],
  ['R16: SOL to a look-alike of a contact', () => [[transfer(W, recipient, 5)]], {}, [
    ['R16', 1, `Recipient ${recipient.toBase58()} looks like your contact ${contact} but is a different address.`],
    ['R16', 1, `Sends 0.000000005 SOL to ${recipient.toBase58()}, an address you've never paid.`],
  ]],
  ['R16: a contact itself is no look-alike', () => [[transfer(W, recipient, 5)]], { contacts: [recipient.toBase58()] }, []],
  ['R16: tokens to a look-alike, whoever owns the source', () => [[
    createTransferInstruction(A, recipient, other, 5n),
    createTransferCheckedInstruction(A, B, recipient, W, 5n, 6, [], TOKEN_2022_PROGRAM_ID),
  ], other], {}, [
    ['FEE', 0, `Fee payer is ${short(other)}, not this wallet.`],
    ['SIGNERS', 0, 'Other signers: 1.'],
    ['R16', 1, `Token destination ${recipient.toBase58()} looks like your contact ${contact} but is a different address.`],
    ['R16', 1, `Token destination ${recipient.toBase58()} looks like your contact ${contact} but is a different address.`],
    // The wallet's own send also goes to an address it never paid.
    ['R16', 1, `Token destination ${recipient.toBase58()} is an address you've never paid.`],
  ]],
  ['R2a: an unlimited approval', () => [[createApproveInstruction(S, D, W, ALL)]], {}, [
    ['R2a', 2, `Approves ${D.toBase58()} to spend all tokens in ${short(S)} (amount unlimited).`],
  ]],
  ['R2b: the same approval when unlimited approvals do not block', () => [[createApproveInstruction(S, D, W, ALL)]],
    { block_infinite_approve: false }, [
      ['R2b', 1, `Approves ${D.toBase58()} to spend up to 18446744073709551615 raw units from ${short(S)}.`],
    ]],
  ['R2b: a limited ApproveChecked', () => [[createApproveCheckedInstruction(S, B, D, W, 250n, 6)]], {}, [
    ['R2b', 1, `Approves ${D.toBase58()} to spend up to 250 raw units from ${short(S)}.`],
  ]],
  ['an approval to the wallet itself, or by another owner, finds nothing',
    () => [[createApproveInstruction(S, W, W, 7n), createApproveInstruction(S, D, A, ALL)]], {}, [
      ['SIGNERS', 0, 'Other signers: 1.'],
    ]],
  ['R1: token account ownership handed over blocks; a close authority removed or the mint authority handed on needs the eye', () => [[
    createSetAuthorityInstruction(A, W, AuthorityType.AccountOwner, N),
    createSetAuthorityInstruction(B, W, AuthorityType.CloseAccount, null),
    createSetAuthorityInstruction(C, W, AuthorityType.AccountOwner, W),
    createSetAuthorityInstruction(C, W, AuthorityType.MintTokens, N),
  ]], {}, [
    ['R1', 2, `Hands ownership of token account ${short(A)} to ${N.toBase58()}.`],
    ['R1', 1, `Removes the close authority of token account ${short(B)}.`],
    ['R1', 1, `Hands mint authority of mint ${short(C)} to ${N.toBase58()}: that key, not this wallet, can then mint more of this token.`],
  ]],
  ['R3: closing a token account to someone else', () => [[
    createCloseAccountInstruction(A, X, W), createCloseAccountInstruction(B, W, W),
  ]], {}, [
    ['R3', 2, `Closes token account ${short(A)} and sends its SOL to ${X.toBase58()}.`],
  ]],
  ['R5: stake authorities and withdrawals', () => [[
    StakeProgram.authorize({ stakePubkey: S, authorizedPubkey: W, newAuthorizedPubkey: N, stakeAuthorizationType: StakeAuthorizationLayout.Withdrawer }),
    StakeProgram.authorize({ stakePubkey: S, authorizedPubkey: W, newAuthorizedPubkey: W, stakeAuthorizationType: StakeAuthorizationLayout.Staker }),
    StakeProgram.withdraw({ stakePubkey: S, authorizedPubkey: W, toPubkey: X, lamports: 5 }),
    StakeProgram.withdraw({ stakePubkey: S, authorizedPubkey: W, toPubkey: W, lamports: 5 }),
    StakeProgram.authorizeWithSeed({
      stakePubkey: S, authorityBase: W, authoritySeed: 'seed', authorityOwner: SystemProgram.programId,
      newAuthorizedPubkey: N, stakeAuthorizationType: StakeAuthorizationLayout.Staker,
    }),
    // AuthorizeChecked: stake, clock, authority, new authority (signs).
    ix(StakeProgram.programId, [meta(S, false, true), meta(X, false, false), meta(W, true, false), meta(N, true, false)],
      Buffer.concat([u32(10), u32(0)])),
  ], W], {}, [
    ['SIGNERS', 0, 'Other signers: 1.'],
    ['R5', 2, `Hands stake authority to ${N.toBase58()}.`],
    ['R5', 2, `Withdraws stake to ${X.toBase58()}.`],
    ['R5', 2, `Hands stake authority (with seed) to ${N.toBase58()}.`],
    ['R5', 2, `Hands stake authority to ${N.toBase58()}.`],
  ]],
  // The checked forms put the signing authority and the clock in each other's
  // places (AuthorizeChecked: stake, clock, authority; with seed: stake, base,
  // clock): the wallet where either form reads the clock hands its stake on
  // too, and neither place holding the wallet finds nothing.
  ['R5: the wallet in the clock\'s place of either checked form', () => [[
    ix(StakeProgram.programId, [meta(S, false, true), meta(W, true, false), meta(X, false, false), meta(N, true, false)],
      Buffer.concat([u32(10), u32(0)])),
    ix(StakeProgram.programId, [meta(S, false, true), meta(X, false, false), meta(W, true, false), meta(N, true, false)],
      Buffer.concat([u32(11), u32(1)])),
    ix(StakeProgram.programId, [meta(S, false, true), meta(X, false, false), meta(A, false, false), meta(N, true, false)],
      Buffer.concat([u32(10), u32(1)])),
  ]], {}, [
    ['SIGNERS', 0, 'Other signers: 1.'],
    ['R5', 2, `Hands stake authority to ${N.toBase58()}.`],
    ['R5', 2, `Hands stake authority to ${N.toBase58()}.`],
  ]],
  ['R5b: a lockup set by the wallet', () => [[
    ix(StakeProgram.programId, [meta(S, false, true), meta(W, true, false)], Buffer.concat([u32(6), Buffer.alloc(3)])),
    ix(StakeProgram.programId, [meta(A, false, true), meta(W, true, false)], Buffer.concat([u32(12), Buffer.alloc(2)])),
  ]], {}, [
    ['R5b', 1, `Sets a lockup on stake account ${short(S)}: until it ends, only the lockup custodian can release it.`],
    ['R5b', 1, `Sets a lockup on stake account ${short(A)}: until it ends, only the lockup custodian can release it.`],
  ]],
  ['R18: upgrade authority handed over, or dropped', () => [[
    ix(LOADER, [meta(A, false, true), meta(W, true, false), meta(N, false, false)], u32(4)),
    ix(LOADER, [meta(B, false, true), meta(W, true, false)], u32(7)),
    ix(LOADER, [meta(C, false, true), meta(W, true, false), meta(W, true, false)], u32(4)),
  ]], {}, [
    ['R18', 2, `Hands the upgrade authority of ${short(A)} to ${N.toBase58()}.`],
    ['R18', 2, `Hands the upgrade authority of ${short(B)} to nobody (makes it immutable).`],
  ]],
  ['R4: assign and allocate on the wallet, plain and with seed', () => [[
    SystemProgram.assign({ accountPubkey: W, programId: X }),
    SystemProgram.allocate({ accountPubkey: W, space: 100 }),
    SystemProgram.allocate({ accountPubkey: A, basePubkey: W, seed: 's', space: 8, programId: X }),
    SystemProgram.assign({ accountPubkey: B, basePubkey: W, seed: 's', programId: X }),
    SystemProgram.assign({ accountPubkey: A, programId: X }),
  ]], {}, [
    ['SIGNERS', 0, 'Other signers: 1.'],
    R4, R4,
    ['R4', 2, 'Assign/Allocate with seed on your wallet account.'],
    ['R4', 2, 'Assign/Allocate with seed on your wallet account.'],
  ]],
  ['R13: a durable nonce as the first instruction, with pending findings on', () => [[
    SystemProgram.nonceAdvance({ noncePubkey: A, authorizedPubkey: W }), transfer(W, X, 1),
  ]], { show_pending: true }, [
    ['R13', 1, 'Durable nonce: this signed transaction never expires and can be submitted later.'],
    PENDING,
  ]],
  ['R13: not as the second instruction', () => [[transfer(W, X, 1), SystemProgram.nonceAdvance({ noncePubkey: A, authorizedPubkey: W })]],
    { show_pending: true }, [PENDING]],
  ['R13: not without pending findings', () => [[SystemProgram.nonceAdvance({ noncePubkey: A, authorizedPubkey: W })]], {}, []],
  ['R5: nonce withdrawal and authority', () => [[
    SystemProgram.nonceWithdraw({ noncePubkey: A, authorizedPubkey: W, toPubkey: X, lamports: 9 }),
    SystemProgram.nonceAuthorize({ noncePubkey: A, authorizedPubkey: W, newAuthorizedPubkey: N }),
    SystemProgram.nonceAuthorize({ noncePubkey: A, authorizedPubkey: W, newAuthorizedPubkey: W }),
  ]], {}, [
    ['R5', 2, `Withdraws your nonce account to ${X.toBase58()}.`],
    ['R5', 2, `Hands your nonce account authority to ${N.toBase58()}.`],
  ]],
  ['R6: one finding per unknown program, its writable accounts sorted', () => {
    const P = key();
    const Q = key();
    return [[
      ix(P, [meta(C, false, true), meta(A, false, false)]),
      ix(Q, [meta(B, false, false)]),
      ix(P, [meta(A, false, true), meta(C, false, true)]),
      ix(new PublicKey('JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4'), [meta(D, false, true)]),
      ix(new PublicKey('Memo1UhkJRfHyvLMcVucJwxXeuD728EqVDDwQDxFMNo'), []),
    ], W, (findings) => [
      ['R6', 1, `Unknown program ${P.toBase58()}: TARN can't tell what this does. Writable accounts: ${[short(A), short(C)].sort().join(', ')}.`],
      ['R6', 1, `Unknown program ${Q.toBase58()}: TARN can't tell what this does. Writable accounts: none.`],
    ]];
  }, {}, null],
  ['R7: exactly the cap passes', () => [[transfer(W, X, SOL)]], { max_sol_per_tx: 1 }, []],
  ['R7: transfers above the cap', () => [[transfer(W, X, 0.75 * SOL), transfer(W, A, 0.75 * SOL), transfer(other, A, 9 * SOL)]],
    { max_sol_per_tx: 1 }, [
      ['SIGNERS', 0, 'Other signers: 1.'],
      ['R7', 2, 'Vault rule: max 1 SOL per tx (this sends 1.5000 SOL).'],
    ]],
  ['R7: accounts created, plain and with seed, count too', () => [[
    SystemProgram.createAccount({ fromPubkey: W, newAccountPubkey: A, lamports: 0.2 * SOL, space: 0, programId: X }),
    SystemProgram.createAccountWithSeed({
      fromPubkey: W, newAccountPubkey: B, basePubkey: W, seed: 'vault seed', lamports: 0.4 * SOL, space: 10, programId: X,
    }),
  ], W], { max_sol_per_tx: 0.5 }, [
    ['SIGNERS', 0, 'Other signers: 1.'],
    ['R16', 1, `Funds new account ${A.toBase58()} with 0.2 SOL; this wallet does not control it (owner ${X.toBase58()}).`],
    ['R16', 1, `Funds new account ${B.toBase58()} with 0.4 SOL; this wallet does not control it (owner ${X.toBase58()}).`],
    ['R7', 2, 'Vault rule: max 0.5 SOL per tx (this sends 0.6000 SOL).'],
  ]],
  ['R7: a transfer out of a seed account of the wallet counts', () => [[
    SystemProgram.transfer({ fromPubkey: A, basePubkey: W, toPubkey: X, lamports: 0.3 * SOL, seed: 'x', programId: SystemProgram.programId }),
  ]], { max_sol_per_tx: 0.25 }, [
    ['R7', 2, 'Vault rule: max 0.25 SOL per tx (this sends 0.3000 SOL).'],
  ]],
  ['R14: a priority fee above the warning', () => [[
    ComputeBudgetProgram.setComputeUnitLimit({ units: 200_000 }),
    ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 60_000_000 }),
    transfer(W, X, 1),
  ]], {}, [['R14', 1, 'Priority fee is 0.0120 SOL.']]],
  ['R14b: without a limit, 200,000 units per other instruction', () => [[
    ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 100_000_000 }),
    transfer(W, X, 1), transfer(W, A, 1), transfer(W, B, 1),
  ]], {}, [['R14b', 2, 'Priority fee is 0.0600 SOL (100000000 \u00b5-lamports/CU). The vault maximum is 0.0500 SOL.']]],
  ['R14b: the caller\'s lower cap, and the last price given wins', () => [[
    ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 1 }),
    ComputeBudgetProgram.setComputeUnitLimit({ units: 100_000 }),
    ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 300_000_000 }),
    transfer(W, X, 1),
  ]], { max_fee_lamports: 20_000_000 }, [
    ['R14b', 2, 'Priority fee is 0.0300 SOL (300000000 \u00b5-lamports/CU). The vault maximum is 0.0200 SOL.'],
  ]],
  ['the finding order: message, instructions, programs, cap, fee, pending', () => {
    const P = key();
    return [[
      ComputeBudgetProgram.setComputeUnitLimit({ units: 1_000_000 }),
      ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 20_000_000 }),
      ix(P, [meta(A, false, true)]),
      SystemProgram.assign({ accountPubkey: W, programId: X }),
      transfer(W, recipient, 2 * SOL),
    ], other, () => [
      ['FEE', 0, `Fee payer is ${short(other)}, not this wallet.`],
      ['SIGNERS', 0, 'Other signers: 1.'],
      R4,
      ['R16', 1, `Recipient ${recipient.toBase58()} looks like your contact ${contact} but is a different address.`],
      ['R16', 1, `Sends 2 SOL to ${recipient.toBase58()}, an address you've never paid.`],
      ['R6', 1, `Unknown program ${P.toBase58()}: TARN can't tell what this does. Writable accounts: ${short(A)}.`],
      ['R7', 2, 'Vault rule: max 1.25 SOL per tx (this sends 2.0000 SOL).'],
      ['R14', 1, 'Priority fee is 0.0200 SOL.'],
      PENDING,
    ]];
  }, { max_sol_per_tx: 1.25, warn_fee_lamports: 19_999_999, show_pending: true }, null],
];

for (const [name, build, context, expectedFixed] of cases) {
  test(`rules: ${name}`, () => {
    const [items, payer = W, expectedFn] = build();
    const expected = expectedFixed ?? expectedFn();
    const r = review([legacy(payer, ...items)], { context });
    const [only] = r.reviews;
    assert.deepEqual(only.findings, expected);
    assert.equal(only.version, 'legacy');
    assert.equal(only.blocked, expected.some((f) => f[1] === 2));
    assert.equal(only.needs_ack, expected.some((f) => f[1] === 1));
  });
}

test('R10: one blocked transaction of three blocks the others', () => {
  const wires = [
    legacy(W, transfer(W, X, 1)),
    legacy(W, SystemProgram.assign({ accountPubkey: W, programId: X })),
    legacy(W, createApproveInstruction(S, D, W, 5n)),
  ];
  const r = review(wires);
  const r10 = ['R10', 2, 'Transaction 2 in this batch is blocked, so the whole batch is blocked.'];
  assert.deepEqual(r.reviews.map((x) => x.findings), [
    [r10],
    [R4],
    [['R2b', 1, `Approves ${D.toBase58()} to spend up to 5 raw units from ${short(S)}.`], r10],
  ]);
});

test('a resolved v0 transaction: account lines, lookup count and summary', () => {
  const payer = Keypair.generate();
  const built = buildV0({ payer, n: 2, blockhash: key().toBase58() });
  const wire = Buffer.from(built.tx.serialize());
  const accounts = Object.fromEntries(built.tables.map((t) => [t.key.toBase58(),
    { owner: built.owner.toBase58(), data: b64(tableData(t.state.addresses, payer.publicKey)) }]));
  const paid = built.tables[0].state.addresses.map((k) => k.toBase58());
  const r = review([wire], { context: { wallet: payer.publicKey.toBase58(), paid }, accounts });
  const [t0, t1] = built.tables;
  const [wr, ro] = [t0.state.addresses, t1.state.addresses];
  const p = payer.publicKey.toBase58();
  const via = (t, i) => ` \u00b7 via lookup table ${short(t.key)} #${i}`;
  assert.deepEqual(r.reviews[0], {
    findings: [], version: 'v0', lookup_accounts: 4, blocked: false, needs_ack: false,
    accounts: [
      `#0 ${p} [signer, writable]`,
      `#1 ${SystemProgram.programId.toBase58()} [readonly]`,
      `#2 ${wr[0].toBase58()} [writable]${via(t0, 0)}`,
      `#3 ${wr[1].toBase58()} [writable]${via(t0, 1)}`,
      `#4 ${ro[0].toBase58()} [readonly]${via(t1, 0)}`,
      `#5 ${ro[1].toBase58()} [readonly]${via(t1, 1)}`,
    ],
    summary: [0, 1].map((i) => `System \u00b7 Transfer SOL \u2014 ${short(p)} \u2192 ${short(wr[i])}  (1000000000 lamports)`),
  });
  assert.deepEqual(r.fetched.sort(), built.tables.map((t) => t.key.toBase58()).sort(), 'one read per table');
});

test('R15: lookup tables that cannot be read block, with the static keys and UNRESOLVED lines', () => {
  const table = key();
  const [l0, l1, l2] = [key(), key(), key()];
  const lookup = new AddressLookupTableAccount({
    key: table,
    state: { deactivationSlot: 18446744073709551615n, lastExtendedSlot: 0, lastExtendedSlotStartIndex: 0, addresses: [l0, l1, l2] },
  });
  const ixs = [transfer(W, l0, 1), ix(X, [meta(l1, false, false), meta(l2, false, false)])];
  const wire = v0(W, ixs, [lookup]);
  const statics = [w, X.toBase58(), SystemProgram.programId.toBase58()];
  const lines = (keys) => [...keys.map((k, i) => `#${i} ${k} [static]`),
    `1 writable + 2 readonly account(s) from lookup table ${table.toBase58()} \u2014 UNRESOLVED`];
  const failed = (why) => ['R15', 2, `TARN can't show what this transaction touches: lookup table ${short(table)} ${why}. Signing is blocked.`];
  const data = tableData([l0, l1], W);
  const variants = [
    [{}, 'does not exist'],
    [{ [table.toBase58()]: { error: 'node down' } }, 'could not be fetched: rpc: node down'],
    [{ [table.toBase58()]: { owner: X.toBase58(), data: b64(data) } }, 'is not owned by the lookup-table program'],
    [{ [table.toBase58()]: { owner: AddressLookupTableProgram.programId.toBase58(), data: b64(data) } }, 'has no entry 2 (it has 2)'],
  ];
  for (const [accounts, why] of variants) {
    const [r] = review([wire], { accounts }).reviews;
    const staticKeys = r.accounts.slice(0, -1).map((l) => l.split(' ')[1]);
    assert.deepEqual(new Set(staticKeys), new Set(statics));
    assert.deepEqual(r, {
      findings: [failed(why)], accounts: lines(staticKeys), summary: [], version: 'v0', lookup_accounts: 0, blocked: true, needs_ack: false,
    }, why);
  }
  const [garbage] = review([Buffer.from([1, 2, 3])]).reviews;
  assert.deepEqual(garbage.findings, [['R15', 2, "TARN can't read this transaction: transaction truncated."]]);
  assert.equal(garbage.version, '');
});

let chain;
before(async () => { chain = await startChain(); });
after(async () => { await chain?.stop(); });

// The balance is a token account's: the same bytes under another owner, or
// a token program's account that is no token account, hold no balance.
test('R2a reads the balance only from a token account', () => {
  const data = Buffer.alloc(165);
  data.writeBigUInt64LE(5000n, 64);
  data[108] = 1;
  const approval = createApproveInstruction(S, D, W, 5000n);
  const whole = ['R2a', 2, `Approves ${D.toBase58()} to spend all tokens in ${short(S)} (amount 5000).`];
  const upTo = ['R2b', 1, `Approves ${D.toBase58()} to spend up to 5000 raw units from ${short(S)}.`];
  const uninitialised = Buffer.from(data);
  uninitialised[108] = 0;
  for (const [owner, bytes, finding] of [
    [TOKEN_PROGRAM_ID, data, whole],
    [SystemProgram.programId, data, upTo],
    [StakeProgram.programId, data, upTo],
    [TOKEN_PROGRAM_ID, uninitialised, upTo],
    [TOKEN_PROGRAM_ID, Buffer.concat([data, Buffer.from([2])]), upTo],
  ]) {
    const accounts = { [S.toBase58()]: { owner: owner.toBase58(), lamports: 2_039_280, data: bytes.toString('base64') } };
    assert.deepEqual(review([legacy(W, approval)], { accounts }).reviews[0].findings, [finding], owner.toBase58());
  }
});

test('R2a: an approval of the whole balance, read from the chain; one less is R2b', async () => {
  const { mint } = await chain.control('createMint', { decimals: 6 });
  const { account } = await chain.control('mintTo', { mint, owner: w, amount: 5000 });
  const source = new PublicKey(account);
  const mintKey = new PublicKey(mint);
  const approvals = [
    [createApproveInstruction(source, D, W, 5000n), ['R2a', 2, `Approves ${D.toBase58()} to spend all tokens in ${short(source)} (amount 5000).`]],
    [createApproveCheckedInstruction(source, mintKey, D, W, 7000n, 6), ['R2a', 2, `Approves ${D.toBase58()} to spend all tokens in ${short(source)} (amount 7000).`]],
    [createApproveInstruction(source, D, W, 4999n), ['R2b', 1, `Approves ${D.toBase58()} to spend up to 4999 raw units from ${short(source)}.`]],
  ];
  for (const [approval, finding] of approvals) {
    const r = review([legacy(W, approval)], { rpc: chain.url });
    assert.deepEqual(r.reviews[0].findings, [finding]);
    assert.deepEqual(r.fetched, [account], 'one read of the source account');
  }
  // An account with no balance, or none at all, leaves only the all-bits test.
  const { account: empty } = await chain.control('createTokenAccount', { mint, owner: X.toBase58() });
  for (const src of [new PublicKey(empty), key()]) {
    const r = review([legacy(W, createApproveInstruction(src, D, W, 0n))], { rpc: chain.url });
    assert.deepEqual(r.reviews[0].findings, [['R2b', 1, `Approves ${D.toBase58()} to spend up to 0 raw units from ${short(src)}.`]]);
  }
});
