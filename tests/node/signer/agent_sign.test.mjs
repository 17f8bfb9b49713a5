// An agent's spend end to end, as its host drives it: the MCP client asks
// tarn-mcp, which opens the real tarn-vault in signer mode on a private X
// server against the local chain; a person's part (the password and Sign)
// is played through the accessibility tree; the chain, the task file and the
// agent's own wallet_task_status show the outcome.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import web3 from '@solana/web3.js';
import { ExtensionType, TOKEN_2022_PROGRAM_ID, getExtensionData, unpackMint } from '@solana/spl-token';
import { unpack as unpackTokenMetadata } from '@solana/spl-token-metadata';

import { connect, value } from '../mcp/mcp_home.mjs';
import { adminOk, readTasks } from '../mcp/agents_home.mjs';
import {
  OWNER, WSOL, vault, rig, useRoad, vaultsOf, desktopEnv, setup, wrapper, pressSign, taskUntil, windowsGone,
} from './road.mjs';

useRoad();

test('an allowed SOL send is signed in the window and its signature reaches the agent', async () => {
  const { home, key } = await setup({ caps: ['1', '2'], levels: { wallet_send_sol: 'allowed' } });
  const payee = web3.Keypair.generate().publicKey.toBase58();
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault, ...desktopEnv() });
  try {
    const task = await value(s.client, 'wallet_send_sol', { to: payee, amount: '0.25' });
    assert.equal(task.status, 'opened');
    await pressSign();
    const finished = await taskUntil(s.client, task.task_id, (t) => t.status !== 'opened');
    assert.equal(finished.status, 'done', JSON.stringify(finished));
    assert.match(finished.signature, /^[1-9A-HJ-NP-Za-km-z]{64,88}$/);
    assert.equal((await rig.chain.rpc('getBalance', [payee])).result.value, 250_000_000);
    const landed = await rig.chain.rpc('getTransaction', [finished.signature, { encoding: 'json' }]);
    assert.ok(landed.result, 'the task signature is on the chain');
    assert.equal(readTasks(home).find((t) => t.id === task.task_id).signature, finished.signature);
    // The window closes itself after the confirmation.
    assert.ok(await windowsGone(home));
  } finally {
    await s.close();
  }
});

test('a run the simulation refuses shows its error, keeps Sign usable and records the task failed', async () => {
  const { home, key } = await setup({ caps: ['100', '100'], levels: { wallet_send_sol: 'allowed' } });
  const payee = web3.Keypair.generate().publicKey.toBase58();
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault, ...desktopEnv() });
  try {
    const task = await value(s.client, 'wallet_send_sol', { to: payee, amount: '1' });
    // The review passed with the funds there; they are gone by the time Sign is pressed.
    await pressSign(undefined, { ready: true });
    await rig.chain.control('fund', { address: OWNER, lamports: 500_000_000 });
    const shown = await pressSign('custom program error: 0x1');
    assert.match(shown, /custom program error: 0x1/);
    const failed = await taskUntil(s.client, task.task_id, (t) => t.error !== '');
    assert.equal(failed.status, 'opened');
    assert.match(failed.error, /custom program error: 0x1/);
    assert.equal(failed.signature, '');
    // Sign is usable again: a second press runs again and fails the same way.
    await pressSign('custom program error: 0x1');
    assert.equal(vaultsOf(home).length, 1);
  } finally {
    for (const pid of vaultsOf(home)) try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ }
    await s.close();
  }
});

test('an approved swap of a token is ordered in the token\'s own decimals, and an order that pays another key is not signed', async () => {
  // The local mint keeps its mint authority; the sheet's extra-confirm box has no accessible action to tick.
  const { home, key } = await setup({ caps: ['1', '2'], levels: {}, extraConfirm: false });
  const { mint } = await rig.chain.control('createMint', { decimals: 6 });
  await rig.chain.control('mintTo', { mint, owner: OWNER, amount: 10_000_000 });
  // The wallet as tarn-mcp finds it, told where the swap service stand-in listens.
  const bin = wrapper(home, [`export TARN_TEST_SWAP_HOST='${rig.services.url}'`]);
  await rig.services.control('reset');
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: bin, ...desktopEnv() });
  try {
    const queued = await value(s.client, 'wallet_swap', { in_mint: mint, out_mint: WSOL, amount: '2.5' });
    assert.equal(queued.status, 'pending_approval');
    await adminOk(home, 'approve', queued.task_id);
    // The agent's next status call opens the window.
    assert.equal((await value(s.client, 'wallet_task_status', { task_id: queued.task_id })).status, 'opened');
    await pressSign();
    // The stand-in's default order pays SOL from the wallet to its pool: the
    // wallet reads it before signing and refuses it; the task stays open.
    const finished = await taskUntil(s.client, queued.task_id, (t) => t.status !== 'opened' && t.status !== 'approved');
    assert.equal(finished.status, 'opened', JSON.stringify(finished));
    const orders = await rig.services.control('log', { service: 'swap', path: '/swap/v2/order' });
    assert.ok(orders.length >= 1);
    assert.equal(orders[0].params.amount, '2500000');
    assert.equal(orders[0].params.inputMint, mint);
    const executed = await rig.services.control('log', { service: 'swap', path: '/swap/v2/execute' });
    assert.equal(executed.length, 0);
  } finally {
    for (const pid of vaultsOf(home)) try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ }
    await s.close();
  }
});

test('an approved nonce account is created in the window; the agent gets its signature and its address apart', async () => {
  const { home, key } = await setup({ caps: ['1', '2'], levels: { wallet_nonce_create: 'allowed' } });
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault, ...desktopEnv() });
  try {
    // A spend the vault can't value in SOL always waits for the owner's approval.
    const task = await value(s.client, 'wallet_nonce_create', {});
    assert.equal(task.status, 'pending_approval');
    await adminOk(home, 'approve', task.task_id);
    assert.equal((await value(s.client, 'wallet_task_status', { task_id: task.task_id })).status, 'opened');
    await pressSign();
    const finished = await taskUntil(s.client, task.task_id, (t) => t.status !== 'opened' && t.status !== 'approved');
    assert.equal(finished.status, 'done', JSON.stringify(finished));
    assert.match(finished.signature, /^[1-9A-HJ-NP-Za-km-z]{64,88}$/);
    assert.ok((await rig.chain.rpc('getTransaction', [finished.signature, { encoding: 'json' }])).result);
    const nonce = await rig.chain.rpc('getAccountInfo', [finished.address, { encoding: 'jsonParsed' }]);
    assert.equal(nonce.result.value.data.parsed.type, 'initialized');
    assert.equal(nonce.result.value.data.parsed.info.authority, OWNER);
    assert.ok(await windowsGone(home));
  } finally {
    await s.close();
  }
});

test('an approved token is minted in the window with its supply; the agent gets the mint in its own field', async () => {
  const { home, key } = await setup({ caps: ['1', '2'], levels: { wallet_token_create: 'allowed' } });
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault, ...desktopEnv() });
  try {
    // A spend the vault can't value in SOL always waits for the owner's approval.
    const task = await value(s.client, 'wallet_token_create', { name: 'Agent Token', symbol: 'AGT', supply: '1000', decimals: 2 });
    assert.equal(task.status, 'pending_approval');
    await adminOk(home, 'approve', task.task_id);
    assert.equal((await value(s.client, 'wallet_task_status', { task_id: task.task_id })).status, 'opened');
    await pressSign();
    const finished = await taskUntil(s.client, task.task_id, (t) => t.status !== 'opened');
    assert.equal(finished.status, 'done', JSON.stringify(finished));
    assert.match(finished.signature, /^[1-9A-HJ-NP-Za-km-z]{64,88}$/);
    assert.ok((await rig.chain.rpc('getTransaction', [finished.signature, { encoding: 'json' }])).result);
    const mint = await rig.chain.rpc('getAccountInfo', [finished.address, { encoding: 'base64' }]);
    const info = { data: Buffer.from(mint.result.value.data[0], 'base64'), owner: TOKEN_2022_PROGRAM_ID, lamports: 0, executable: false };
    const read = unpackMint(new web3.PublicKey(finished.address), info, TOKEN_2022_PROGRAM_ID);
    assert.equal(read.decimals, 2);
    assert.equal(read.supply, 100_000n);
    assert.equal(read.mintAuthority.toBase58(), OWNER);
    const meta = unpackTokenMetadata(getExtensionData(ExtensionType.TokenMetadata, read.tlvData));
    assert.deepEqual([meta.name, meta.symbol], ['Agent Token', 'AGT']);
    assert.ok(await windowsGone(home));
  } finally {
    await s.close();
  }
});
