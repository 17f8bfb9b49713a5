// Transactions built and signed by tarn_core, executed by a real Solana
// runtime (litesvm): balances and account states afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Keypair, PublicKey, StakeProgram, SystemProgram, VoteInit, VoteProgram } from '@solana/web3.js';
import { address, getTransactionDecoder } from '@solana/kit';
import { assertSucceeded, b64, chain, run1, secret } from './tool.mjs';

const SOL = 1_000_000_000n;
const addr = (k) => address((k.publicKey ?? k).toBase58());

function send(svm, wireB64) {
  return assertSucceeded(svm.sendTransaction(getTransactionDecoder().decode(Buffer.from(wireB64, 'base64'))));
}

// Builds, signs (signers in slot order) and sends one legacy transaction.
function sendBuilt(svm, payer, instructions, signers = [payer], extra = {}) {
  const blockhash = extra.blockhash ?? svm.latestBlockhash();
  const r = run1({ op: 'tx', fee_payer: payer.publicKey.toBase58(), blockhash, instructions, signers: signers.map(secret), ...extra });
  return send(svm, r.wire);
}

const balance = (svm, k) => svm.getBalance(addr(k)) ?? 0n;
const data = (svm, k) => Buffer.from(svm.getAccount(addr(k)).data);
const nonceState = (svm, k) => run1({ op: 'nonce_account', data: b64(data(svm, k)) });
const pk = (k) => (k.publicKey ?? k).toBase58();

test('transfer with a priority fee', () => {
  const { svm, payer } = chain();
  const to = Keypair.generate();
  const before = balance(svm, payer);
  sendBuilt(svm, payer, [
    { kind: 'compute_unit_limit', units: 200000 },
    { kind: 'compute_unit_price', micro_lamports: 25000 },
    { kind: 'transfer', from: pk(payer), to: pk(to), lamports: (2n * SOL).toString() },
  ]);
  assert.equal(balance(svm, to), 2n * SOL);
  // 5,000 base fee for one signature plus 200,000 CU × 25,000 µ-lamports = 5,000 priority fee.
  assert.equal(before - balance(svm, payer), 2n * SOL + 10000n);
});

test('nonce account: create, advance, authorize, withdraw, and a durable-nonce transaction', () => {
  const { svm, payer } = chain();
  const nonce = Keypair.generate();
  const rent = svm.minimumBalanceForRentExemption(80n);
  sendBuilt(svm, payer, [
    { kind: 'create_account', funder: pk(payer), new_account: pk(nonce), lamports: (rent + 3n * SOL).toString(), space: 80, owner: SystemProgram.programId.toBase58() },
    { kind: 'nonce_initialize', nonce: pk(nonce), authority: pk(payer) },
  ], [payer, nonce]);
  assert.equal(svm.getAccount(addr(nonce)).programAddress, SystemProgram.programId.toBase58());
  const created = nonceState(svm, nonce);
  assert.equal(created.state, 1);
  assert.equal(created.authority, pk(payer));
  assert.equal(created.lamports_per_signature, 5000);

  svm.expireBlockhash();
  sendBuilt(svm, payer, [{ kind: 'nonce_advance', nonce: pk(nonce), authority: pk(payer) }]);
  const advanced = nonceState(svm, nonce);
  assert.notEqual(advanced.blockhash, created.blockhash);

  // Authorize has no builder of its own in the wallet; the instruction comes
  // from web3.js and is compiled and signed by us.
  const newAuthority = Keypair.generate();
  const auth = SystemProgram.nonceAuthorize({ noncePubkey: nonce.publicKey, authorizedPubkey: payer.publicKey, newAuthorizedPubkey: newAuthority.publicKey });
  sendBuilt(svm, payer, [{
    kind: 'raw', program_id: auth.programId.toBase58(), data: b64(auth.data),
    accounts: auth.keys.map((k) => ({ pubkey: k.pubkey.toBase58(), is_signer: k.isSigner, is_writable: k.isWritable })),
  }]);
  assert.equal(nonceState(svm, nonce).authority, pk(newAuthority));

  const recipient = Keypair.generate();
  sendBuilt(svm, payer, [{ kind: 'nonce_withdraw', nonce: pk(nonce), authority: pk(newAuthority), recipient: pk(recipient), lamports: SOL.toString() }],
    [payer, newAuthority]);
  assert.equal(balance(svm, recipient), SOL);
  assert.equal(balance(svm, nonce), rent + 2n * SOL);

  // Signed against the stored durable blockhash instead of a recent one.
  svm.expireBlockhash();
  const stored = nonceState(svm, nonce).blockhash;
  const to = Keypair.generate();
  sendBuilt(svm, payer, [{ kind: 'transfer', from: pk(payer), to: pk(to), lamports: SOL.toString() }], [payer, newAuthority],
    { blockhash: stored, durable_nonce: { nonce: pk(nonce), authority: pk(newAuthority) } });
  assert.equal(balance(svm, to), SOL);
  assert.notEqual(nonceState(svm, nonce).blockhash, stored, 'the nonce advanced');
});

// A vote account made through the vote program, for delegation.
function voteAccount(svm, payer) {
  const vote = Keypair.generate();
  const node = Keypair.generate();
  const tx = VoteProgram.createAccount({
    fromPubkey: payer.publicKey, votePubkey: vote.publicKey,
    voteInit: new VoteInit(node.publicKey, payer.publicKey, payer.publicKey, 10),
    lamports: Number(svm.minimumBalanceForRentExemption(BigInt(VoteProgram.space))),
  });
  tx.recentBlockhash = svm.latestBlockhash();
  tx.feePayer = payer.publicKey;
  tx.sign(payer, vote, node);
  send(svm, tx.serialize().toString('base64'));
  return vote;
}

// Stake account state: the delegation's voter and deactivation epoch.
function delegation(svm, stake) {
  const d = data(svm, stake);
  return { kind: d.readUInt32LE(0), voter: new PublicKey(d.subarray(124, 156)).toBase58(), deactivation: d.readBigUInt64LE(172) };
}

test('stake: create and initialize, delegate, deactivate, withdraw', () => {
  const { svm, payer } = chain();
  const vote = voteAccount(svm, payer);
  const stake = Keypair.generate();
  const rent = svm.minimumBalanceForRentExemption(200n);
  const amount = rent + 2n * SOL;
  sendBuilt(svm, payer, [
    { kind: 'create_account', funder: pk(payer), new_account: pk(stake), lamports: amount.toString(), space: 200, owner: StakeProgram.programId.toBase58() },
    { kind: 'stake_initialize', stake: pk(stake), staker: pk(payer), withdrawer: pk(payer) },
  ], [payer, stake]);
  assert.equal(svm.getAccount(addr(stake)).programAddress, StakeProgram.programId.toBase58());
  assert.equal(data(svm, stake).readUInt32LE(0), 1, 'initialized');
  assert.equal(new PublicKey(data(svm, stake).subarray(12, 44)).toBase58(), pk(payer), 'staker');

  sendBuilt(svm, payer, [{ kind: 'stake_delegate', stake: pk(stake), vote: pk(vote), authority: pk(payer) }]);
  let d = delegation(svm, stake);
  assert.equal(d.kind, 2, 'delegated');
  assert.equal(d.voter, pk(vote));
  assert.equal(d.deactivation, 18446744073709551615n);

  svm.expireBlockhash();
  sendBuilt(svm, payer, [{ kind: 'stake_deactivate', stake: pk(stake), authority: pk(payer) }]);
  d = delegation(svm, stake);
  assert.equal(d.deactivation, svm.getClock().epoch);

  // Deactivated in the epoch it was delegated: never active, all of it withdrawable.
  const before = balance(svm, payer);
  svm.expireBlockhash();
  sendBuilt(svm, payer, [{ kind: 'stake_withdraw', stake: pk(stake), recipient: pk(payer), authority: pk(payer), lamports: amount.toString() }]);
  assert.equal(balance(svm, stake), 0n);
  assert.equal(balance(svm, payer) - before, amount - 5000n);
});
