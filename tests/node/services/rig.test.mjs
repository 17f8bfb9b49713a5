// The service stand-ins themselves, checked with an independent signer
// (web3.js): an order's transaction signed outside our code lands through
// execute and through the relay; requests are recorded; faults and latency hold.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import web3 from '@solana/web3.js';
import bs58 from 'bs58';

import { startChain } from '../../chain/client.mjs';
import { startServices } from '../../services/client.mjs';

const USDC = 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v';
let chain;
let services;

before(async () => {
  chain = await startChain();
  services = await startServices({ chain: chain.url });
});
after(async () => {
  await services?.stop();
  await chain?.stop();
});

async function order(taker, amount, feePayer = 'taker') {
  await services.control('setOrder', { feePayer });
  const res = await fetch(`${services.url}/swap/v2/order?inputMint=So11111111111111111111111111111111111111112&outputMint=${USDC}&amount=${amount}&taker=${taker.publicKey.toBase58()}`);
  assert.equal(res.status, 200);
  return res.json();
}

// The taker's slot signed; a gasless order's fee payer signs at execute.
function signed(order, taker) {
  const tx = web3.Transaction.from(Buffer.from(order.transaction, 'base64'));
  tx.partialSign(taker);
  return tx.serialize({ requireAllSignatures: false }).toString('base64');
}

test('an order signed by web3.js executes on the chain, whoever pays the fee', async () => {
  for (const feePayer of ['taker', 'service']) {
    await services.control('reset');
    const taker = web3.Keypair.generate();
    await chain.control('fund', { address: taker.publicKey.toBase58(), lamports: 1e9 });
    const o = await order(taker, 1000, feePayer);
    assert.equal(o.gasless, feePayer === 'service');
    const res = await fetch(`${services.url}/swap/v2/execute`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ requestId: o.requestId, signedTransaction: signed(o, taker) }),
    });
    const done = await res.json();
    assert.equal(done.status, 'Success', JSON.stringify(done));
    assert.equal(done.code, 0);
    const status = await chain.rpc('getSignatureStatuses', [[done.signature]]);
    assert.notEqual(status.result.value[0], null);
    const { pool } = await services.control('info');
    assert.equal((await chain.rpc('getBalance', [pool])).result.value >= 1000, true);
  }
});

test('a held execute answers as if it landed, and releaseHeld sends it late: within its lifetime it lands, after it the chain refuses it', async () => {
  await services.control('reset');
  await services.control('setExecute', { hold: true });
  const taker = web3.Keypair.generate();
  await chain.control('fund', { address: taker.publicKey.toBase58(), lamports: 1e9 });
  const execute = async (o) => (await fetch(`${services.url}/swap/v2/execute`, {
    method: 'POST',
    body: JSON.stringify({ requestId: o.requestId, signedTransaction: signed(o, taker) }),
  })).json();
  const status = async (signature) => (await chain.rpc('getSignatureStatuses', [[signature], { searchTransactionHistory: true }])).result.value[0];

  const soon = await execute(await order(taker, 1000, 'service'));
  assert.equal(soon.status, 'Success');
  assert.equal(await status(soon.signature), null);
  assert.deepEqual(await services.control('releaseHeld'), [{ signature: soon.signature }]);
  assert.notEqual(await status(soon.signature), null);

  const late = await execute(await order(taker, 1000, 'service'));
  await chain.control('warp', { slots: 151 });
  const [refused] = await services.control('releaseHeld');
  assert.equal(refused.signature, late.signature);
  assert.match(refused.error, /Blockhash not found/);
  assert.equal(await status(late.signature), null);
  assert.deepEqual(await services.control('releaseHeld'), []);
});

test('a swap-shaped order pays the input to the pool and the output back; a hostile one also pays the stranger', async () => {
  await services.control('reset');
  const { stranger, pool } = await services.control('info');
  const taker = web3.Keypair.generate();
  await chain.control('fund', { address: taker.publicKey.toBase58(), lamports: 8e9 });
  const ata = (owner, mint) => web3.PublicKey.findProgramAddressSync(
    [new web3.PublicKey(owner).toBuffer(), new web3.PublicKey('TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA').toBuffer(),
      new web3.PublicKey(mint).toBuffer()],
    new web3.PublicKey('ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL'))[0].toBase58();
  const WSOL = 'So11111111111111111111111111111111111111112';
  const wrapped = ata(taker.publicKey, WSOL);
  const bought = ata(taker.publicKey, USDC);
  const amountOf = (account) => Buffer.from(account.data[0], 'base64').readBigUInt64LE(64);
  for (const shape of ['swap', 'stranger']) {
    await services.control('setOrder', { shape });
    const res = await fetch(`${services.url}/swap/v2/order?inputMint=${WSOL}&outputMint=${USDC}&amount=1000000&taker=${taker.publicKey.toBase58()}`);
    const o = await res.json();
    const tx = web3.Transaction.from(Buffer.from(o.transaction, 'base64'));
    const transfers = tx.instructions
      .filter((ix) => ix.programId.equals(web3.SystemProgram.programId))
      .map((ix) => web3.SystemInstruction.decodeTransfer(ix))
      .map((t) => [t.toPubkey.toBase58(), Number(t.lamports)]);
    const expected = [[wrapped, 1000000]];
    if (shape === 'stranger') expected.push([stranger, 5e9]);
    assert.deepEqual(transfers, expected);
    assert.equal(tx.feePayer.toBase58(), taker.publicKey.toBase58());
    // The pool signs its side; the taker's slot is left to the wallet.
    assert.deepEqual(tx.signatures.map((sig) => [sig.publicKey.toBase58(), sig.signature !== null]),
      [[taker.publicKey.toBase58(), false], [pool, true]]);
    // The trial run reports the states it leaves: the input gone to the pool, the output in.
    const sim = await chain.rpc('simulateTransaction', [o.transaction, {
      encoding: 'base64', replaceRecentBlockhash: true,
      accounts: { encoding: 'base64', addresses: [taker.publicKey.toBase58(), wrapped, bought, stranger] },
    }]);
    assert.equal(sim.result.value.err, null);
    const [after, account, out, paid] = sim.result.value.accounts;
    const rent = 2039280;
    const taken = 1000000 + 2 * rent + 10000 + 200 + (shape === 'stranger' ? 5e9 : 0);
    assert.equal(after.lamports, 8e9 - taken);
    assert.equal(account.lamports, rent);
    assert.equal(account.owner, 'TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA');
    assert.equal(amountOf(out), 2000000n);
    assert.equal(shape === 'stranger' ? paid.lamports : paid, shape === 'stranger' ? 5e9 : null);
  }
});

test('an unsigned order is refused by the chain, and the relay lands a signed one', async () => {
  await services.control('reset');
  const taker = web3.Keypair.generate();
  await chain.control('fund', { address: taker.publicKey.toBase58(), lamports: 1e9 });
  const o = await order(taker, 500);
  const refused = await (await fetch(`${services.url}/swap/v2/execute`, {
    method: 'POST',
    body: JSON.stringify({ requestId: o.requestId, signedTransaction: o.transaction }),
  })).json();
  assert.equal(refused.status, 'Failed');
  assert.equal(refused.code, -1000);

  const wire = signed(o, taker);
  const relayed = await (await fetch(`${services.url}/api/v1/transactions`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ id: 1, jsonrpc: '2.0', method: 'sendTransaction', params: [wire, { encoding: 'base64' }] }),
  })).json();
  assert.equal(relayed.result, bs58.encode(web3.Transaction.from(Buffer.from(wire, 'base64')).signature));
});

test('requests are recorded with method, path, query, headers and body', async () => {
  await services.control('reset');
  await fetch(`${services.url}/api/v3/coins/markets?vs_currency=usd&ids=a%2Cb`, { headers: { 'x-cg-demo-api-key': 'k' } });
  await fetch(`${services.url}/api/v1/transactions`, { method: 'POST', body: '{"x":1}' });
  const log = await services.control('log', {});
  assert.equal(log.length, 2);
  assert.deepEqual(
    { service: log[0].service, method: log[0].method, path: log[0].path, query: log[0].query, ids: log[0].params.ids, key: log[0].headers['x-cg-demo-api-key'] },
    { service: 'market', method: 'GET', path: '/api/v3/coins/markets', query: 'vs_currency=usd&ids=a%2Cb', ids: 'a,b', key: 'k' },
  );
  assert.equal(log[1].service, 'relay');
  assert.equal(log[1].body, '{"x":1}');
  assert.equal((await services.control('log', { service: 'market' })).length, 1);
});

test('faults answer as told, a given number of times, and latency delays answers', async () => {
  await services.control('reset');
  await services.control('fault', { service: 'market', path: '/api/v3/simple', kind: 'status', status: 429, body: 'slow down', times: 1 });
  const url = `${services.url}/api/v3/simple/price?ids=solana&vs_currencies=usd`;
  const first = await fetch(url);
  assert.equal(first.status, 429);
  assert.equal(await first.text(), 'slow down');
  assert.equal((await fetch(url)).status, 200);

  await services.control('fault', { service: 'swap', kind: 'hang', ms: 100 });
  await assert.rejects(fetch(`${services.url}/swap/v2/order`));
  await services.control('clearFaults');

  await services.control('setLatency', { ms: 120 });
  const started = Date.now();
  await fetch(url);
  assert.ok(Date.now() - started >= 110);
});
