// The local chain answers in the node's published shapes: web3.js's
// Connection validates every answer it reads against them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import web3 from '@solana/web3.js';

import { startChain } from '../../chain/client.mjs';

let chain;
let connection;
before(async () => {
  chain = await startChain();
  connection = new web3.Connection(chain.url, 'confirmed');
});
after(() => chain?.stop());

test('transfers land, are simulated, and show in history and statuses', async () => {
  const payer = web3.Keypair.generate();
  const to = web3.Keypair.generate().publicKey;
  await connection.requestAirdrop(payer.publicKey, 2e9);
  assert.equal(await connection.getBalance(payer.publicKey), 2e9);

  const { blockhash } = await connection.getLatestBlockhash();
  const tx = new web3.Transaction({ feePayer: payer.publicKey, recentBlockhash: blockhash }).add(
    web3.SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: to, lamports: 1e8 }),
  );
  tx.sign(payer);
  const sim = await connection.simulateTransaction(tx.compileMessage(), undefined, false);
  assert.equal(sim.value.err, null);
  const signature = await connection.sendRawTransaction(tx.serialize());
  assert.equal(await connection.getBalance(to), 1e8);

  const statuses = await connection.getSignatureStatuses([signature, '1'.repeat(88)]);
  assert.equal(statuses.value[0].err, null);
  assert.equal(statuses.value[1], null);
  const history = await connection.getSignaturesForAddress(to);
  assert.equal(history[0].signature, signature);
  const parsed = await connection.getParsedTransaction(signature, { maxSupportedTransactionVersion: 0 });
  assert.equal(parsed.transaction.message.instructions[0].parsed.type, 'transfer');
  assert.equal(parsed.meta.fee, 5000);

  // The same transaction again is refused by preflight and lands nowhere.
  await assert.rejects(connection.sendRawTransaction(tx.serialize()), /already been processed/);
  assert.equal(await chain.control('transactionCount') >= 2, true);
});

test('a failing transfer is refused by preflight with the node error', async () => {
  const payer = web3.Keypair.generate();
  await chain.control('fund', { address: payer.publicKey.toBase58(), lamports: 1e9 });
  const { blockhash } = await connection.getLatestBlockhash();
  const tx = new web3.Transaction({ feePayer: payer.publicKey, recentBlockhash: blockhash }).add(
    web3.SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: web3.Keypair.generate().publicKey, lamports: 5e9 }),
  );
  tx.sign(payer);
  await assert.rejects(connection.sendRawTransaction(tx.serialize()), /custom program error: 0x1/);
});

test('parsed token, stake and nonce accounts and validators', async () => {
  const { address: owner } = await chain.control('keypair');
  await chain.control('fund', { address: owner, lamports: 10e9 });
  const { mint } = await chain.control('createMint', { decimals: 3, program: 'token-2022' });
  await chain.control('mintTo', { mint, owner, amount: '12345' });
  const tokens = await connection.getParsedTokenAccountsByOwner(new web3.PublicKey(owner), {
    programId: new web3.PublicKey('TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb'),
  });
  assert.equal(tokens.value.length, 1);
  assert.equal(tokens.value[0].account.data.parsed.info.tokenAmount.uiAmountString, '12.345');
  const mintInfo = await connection.getParsedAccountInfo(new web3.PublicKey(mint));
  assert.equal(mintInfo.value.data.parsed.type, 'mint');

  const { votePubkey } = await chain.control('addValidator', { activatedStake: 42 });
  const votes = await connection.getVoteAccounts();
  assert.ok(votes.current.some((v) => v.votePubkey === votePubkey));
  const { address: stake } = await chain.control('createStake', { owner, lamports: 2e9, voter: votePubkey });
  const stakes = await connection.getParsedProgramAccounts(web3.StakeProgram.programId, {
    filters: [{ memcmp: { offset: 44, bytes: owner } }],
  });
  assert.deepEqual(stakes.map((s) => s.pubkey.toBase58()), [stake]);
  assert.equal(stakes[0].account.data.parsed.info.stake.delegation.voter, votePubkey);

  const nonce = await chain.control('createNonce', { authority: owner });
  const nonceAccount = await connection.getNonce(new web3.PublicKey(nonce.address));
  assert.equal(nonceAccount.authorizedPubkey.toBase58(), owner);
  assert.equal(nonceAccount.nonce, nonce.blockhash);
  const epoch = await connection.getEpochInfo();
  assert.ok(epoch.absoluteSlot > 0);
  assert.equal(typeof (await connection.getGenesisHash()), 'string');
});

test('faults are per node and per method, and the log records requests', async () => {
  await chain.control('reset');
  await chain.control('fault', { node: 'flaky', kind: 'status', status: 429, method: 'getSlot', times: 1 });
  assert.equal((await fetch(chain.nodeUrl('flaky'), { method: 'POST', body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'getSlot', params: [] }) })).status, 429);
  const again = await chain.rpc('getSlot', [], 'flaky');
  assert.equal(typeof again.result, 'number');
  await chain.control('fault', { node: 'broken', kind: 'rpcError', code: -32005, message: 'Node is unhealthy' });
  assert.equal((await chain.rpc('getHealth', [], 'broken')).error.code, -32005);
  await chain.control('setNode', { node: 'elsewhere', genesis: 'GH7ome3EiwEr7tu9JuTh2dpYWBJK3z69Xm1ZE3MEE6JC' });
  assert.equal((await chain.rpc('getGenesisHash', [], 'elsewhere')).result, 'GH7ome3EiwEr7tu9JuTh2dpYWBJK3z69Xm1ZE3MEE6JC');
  const log = await chain.control('log', { node: 'flaky' });
  assert.deepEqual(log.map((e) => e.method), ['getSlot', 'getSlot']);
});

test('the log numbers each request by the round trips answered before it', async () => {
  await chain.control('reset');
  await chain.control('setLatency', { ms: 200 });
  // Two requests side by side wait together; one sent after their answers waits again.
  await Promise.all([chain.rpc('getSlot', []), chain.rpc('getHealth', [])]);
  await chain.rpc('getSlot', []);
  await chain.control('setLatency', { ms: 0 });
  assert.deepEqual((await chain.control('log')).map((e) => e.wave).sort(), [1, 1, 2]);
  await chain.control('clearLog');
  await chain.rpc('getSlot', []);
  assert.deepEqual((await chain.control('log')).map((e) => e.wave), [1]);
});

test('an epoch warp moves the clock the stake program reads, and transfers still land', async () => {
  const before = await connection.getEpochInfo();
  const slot = await chain.control('warp', { epochs: 1 });
  const after = await connection.getEpochInfo();
  assert.equal(after.epoch, before.epoch + 1);
  assert.equal(after.slotIndex, 0);
  assert.equal(after.absoluteSlot, slot);
  const to = web3.Keypair.generate().publicKey;
  await connection.requestAirdrop(to, 1e9);
  assert.equal(await connection.getBalance(to), 1e9);
});

test('a blockhash is taken until its last valid height, and refused after it, unless a nonce holds it', async () => {
  const payer = web3.Keypair.generate();
  await chain.control('fund', { address: payer.publicKey.toBase58(), lamports: 1e9 });
  const transfer = (recentBlockhash, lamports) => {
    const tx = new web3.Transaction({ feePayer: payer.publicKey, recentBlockhash }).add(
      web3.SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: web3.Keypair.generate().publicKey, lamports }),
    );
    tx.sign(payer);
    return tx.serialize();
  };
  const { blockhash, lastValidBlockHeight } = await connection.getLatestBlockhash();
  const early = transfer(blockhash, 1e6);
  const late = transfer(blockhash, 2e6);
  const height = await connection.getBlockHeight();
  // Each slot has a blockhash of its own.
  await chain.control('warp', { slots: lastValidBlockHeight - height });
  assert.notEqual((await connection.getLatestBlockhash()).blockhash, blockhash);
  await connection.sendRawTransaction(early);  // at the last valid height
  await chain.control('warp', { slots: 1 });
  assert.ok((await connection.getBlockHeight()) > lastValidBlockHeight);
  await assert.rejects(connection.sendRawTransaction(late), /Blockhash not found/);
  const sim = await chain.rpc('simulateTransaction', [late.toString('base64'), { encoding: 'base64' }]);
  assert.equal(sim.result.value.err, 'BlockhashNotFound');
  await assert.rejects(connection.sendRawTransaction(transfer(web3.Keypair.generate().publicKey.toBase58(), 1e6)), /Blockhash not found/);

  // A durable nonce keeps a transaction valid whatever its age, once.
  const nonce = await chain.control('createNonce', { authority: payer.publicKey.toBase58() });
  await chain.control('warp', { slots: 400 });
  const onNonce = () => {
    const tx = new web3.Transaction({ feePayer: payer.publicKey, recentBlockhash: nonce.blockhash }).add(
      web3.SystemProgram.nonceAdvance({ noncePubkey: new web3.PublicKey(nonce.address), authorizedPubkey: payer.publicKey }),
      web3.SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: web3.Keypair.generate().publicKey, lamports: 1e6 }),
    );
    tx.sign(payer);
    return tx.serialize();
  };
  await connection.sendRawTransaction(onNonce());
  await assert.rejects(connection.sendRawTransaction(onNonce()), /Blockhash not found/);
});

test('a landed transaction can be held at "processed" or "confirmed", for a while or for ever', async () => {
  await chain.control('reset');
  const sendOne = async () => (await chain.control('airdrop', { address: web3.Keypair.generate().publicKey.toBase58(), lamports: 1e6 })).signature;
  const seen = async (signature) => {
    const status = (await chain.rpc('getSignatureStatuses', [[signature], { searchTransactionHistory: true }])).result.value[0];
    const finalized = (await chain.rpc('getTransaction', [signature, { encoding: 'json' }])).result;
    const confirmed = (await chain.rpc('getTransaction', [signature, { encoding: 'json', commitment: 'confirmed' }])).result;
    return [status.confirmationStatus, finalized !== null, confirmed !== null];
  };
  const one = await sendOne();
  await chain.control('setStatus', { signature: one, status: 'processed' });
  assert.deepEqual(await seen(one), ['processed', false, false]);
  const faucet = (await chain.control('info')).faucet;
  const listed = (await connection.getSignaturesForAddress(new web3.PublicKey(faucet), { limit: 5 }, 'confirmed')).find((s) => s.signature === one);
  assert.equal(listed.confirmationStatus, 'processed');
  await chain.control('warp', { slots: 31 });
  assert.deepEqual(await seen(one), ['processed', false, false]);
  await chain.control('warp', { slots: 1 });
  assert.deepEqual(await seen(one), ['finalized', true, true]);

  // `all` reaches the transactions that land later; `forever` outlasts any warp.
  await chain.control('setStatus', { all: true, status: 'confirmed', forever: true });
  const two = await sendOne();
  await chain.control('warp', { slots: 500 });
  assert.deepEqual(await seen(two), ['confirmed', false, true]);
  await chain.control('setStatus', { all: true, status: 'finalized' });
  assert.deepEqual(await seen(two), ['finalized', true, true]);
  await assert.rejects(chain.control('setStatus', { status: 'processed' }), /either a signature or all/);
});
