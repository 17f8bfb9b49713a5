// Both programs against a node that answers with hostile JSON, an endpoint
// that carries a login, and the process limits that keep secrets out of
// core dumps.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import web3 from '@solana/web3.js';

import { startChain } from '../../chain/client.mjs';
import { freshHome, connect, call, value, watchRecord, binary as mcpBinary, serverEnv } from '../mcp/mcp_home.mjs';
import { binary as vaultBinary, freshHome as vaultHome, cliEnv, run } from '../store/vault_cli.mjs';

let chain;
let owner;

before(async () => {
  chain = await startChain();
  ({ address: owner } = await chain.control('keypair'));
  await chain.control('fund', { address: owner, lamports: 2_000_000_000 });
});

after(async () => {
  await chain?.stop();
});

const nested = (levels) => `${'['.repeat(levels)}${']'.repeat(levels)}`;
const answer = (result) => `{"jsonrpc":"2.0","id":1,"result":${result}}`;

test('a deeply nested answer is an error of the one call, never a crash of the tool server', async () => {
  await chain.control('reset');
  const home = freshHome({
    rpcUrl: chain.url,
    wallets: { version: 1, wallets: [watchRecord('w-main', owner)], active_id: 'w-main' },
  });
  const { client, close } = await connect(home);
  try {
    // 30,000 levels fit a balance answer's size cap, so the depth limit is what stops it.
    for (const body of [answer(nested(30_000)), answer(`{"context":{"slot":1},"value":${nested(20_000)}}`)]) {
      await chain.control('clearFaults');
      await chain.control('fault', { kind: 'body', method: 'getBalance', body });
      const r = await call(client, 'wallet_get_balance');
      assert.equal(r.error, 'rpc: bad JSON: nested deeper than 64 levels');
    }
    await chain.control('clearFaults');
    assert.equal((await value(client, 'wallet_get_balance')).lamports, 2_000_000_000);
  } finally {
    await close();
  }
});

test('decoding a transaction whose answer is nested 150,000 deep fails with a reply', async () => {
  await chain.control('reset');
  await chain.control('fault', { kind: 'body', method: 'getTransaction', body: answer(nested(150_000)) });
  const signature = web3.Keypair.generate().publicKey.toBase58() + web3.Keypair.generate().publicKey.toBase58();
  const r = run(vaultHome(), ['--decode-tx'], { signature, rpc: chain.url });
  assert.deepEqual([r.status, r.signal ?? null, r.reply], [1, null, { error: 'rpc: bad JSON: nested deeper than 64 levels', ok: false }]);
});

test('the login and query of a custom endpoint never reach the agent', async () => {
  await chain.control('reset');
  const port = new URL(chain.url).port;
  const home = freshHome({
    rpcUrl: `http://agent:hunter2@127.0.0.1:${port}/?api-key=sekrit`,
    wallets: { version: 1, wallets: [watchRecord('w-main', owner)], active_id: 'w-main' },
  });
  const { client, close } = await connect(home);
  try {
    const info = await value(client, 'wallet_info');
    assert.equal(info.rpc, `127.0.0.1:${port}`);
    // The endpoint itself still works with its login.
    assert.equal((await value(client, 'wallet_get_balance')).lamports, 2_000_000_000);
  } finally {
    await close();
  }
});

// Whether the child sits in a read (of its request), or its /proc files are
// closed to us, which a process that turned dumps off also causes.
function waitingForInput(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/syscall`, 'utf8').split(' ')[0] === '0';
  } catch (e) {
    return e.code === 'EACCES' || e.code === 'EPERM';
  }
}

// Waits until the child waits for its request, reads its core size limit,
// then lets it end.
async function coreLimitOf(child) {
  const exited = new Promise((resolve) => child.on('close', (status, signal) => resolve({ status, signal })));
  try {
    while (!waitingForInput(child.pid)) {
      assert.ok(child.exitCode === null && child.signalCode === null, 'ended before it read its input');
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    const limits = fs.readFileSync(`/proc/${child.pid}/limits`, 'utf8');
    return limits.split('\n').find((l) => l.startsWith('Max core file size')) ?? '';
  } finally {
    child.stdin.end();
    const end = await exited;
    assert.equal(end.signal, null);
  }
}

test('both programs turn core dumps off before they read a request', async () => {
  const vault = spawn(vaultBinary, ['--add-wallet'], { env: cliEnv(vaultHome()), stdio: ['pipe', 'ignore', 'ignore'] });
  assert.match(await coreLimitOf(vault), /^Max core file size\s+0\s+0\s+bytes/);
  const mcp = spawn(mcpBinary, [], { env: serverEnv(freshHome()), stdio: ['pipe', 'ignore', 'ignore'] });
  assert.match(await coreLimitOf(mcp), /^Max core file size\s+0\s+0\s+bytes/);
});
