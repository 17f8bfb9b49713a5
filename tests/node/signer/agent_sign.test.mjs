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
  closeWindows, sheetTexts,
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

// An agent's swap of a token, over the stand-in's order shapes: the sheet
// shows the order the service answered (the token's amount in its own
// decimals, the SOL it expects to buy and the least after slippage), and
// Sign executes exactly that order, or refuses an order that pays another
// key with nothing moved and nothing executed. An execute answer naming a
// made-up signature is no landing: the sheet says so, and once the chain
// shows the swap cannot land the task says that, with no signature.
const NOT_CONFIRMED = /The swap service did not confirm this swap\. Look at Activity before trying again\./;
for (const { shape, refusal, madeUp = false } of [
  { shape: 'swap' },
  { shape: 'transfer', refusal: /sends 0\.0025 SOL from your wallet to \w+, outside the swap\. Nothing was signed\./ },
  { shape: 'stranger', refusal: /sends 5 SOL from your wallet to \w+, outside the swap\. Nothing was signed\./ },
  { shape: 'swap', refusal: NOT_CONFIRMED, madeUp: true },
]) {
  test(`an approved swap of a token shows the service's order and ${madeUp ? 'keeps a made-up answer from counting' : refusal ? `refuses a "${shape}" order at Sign` : 'executes it'}`, async () => {
    // The local mint keeps its mint authority; the sheet's extra-confirm box has no accessible action to tick.
    const { home, key } = await setup({ caps: ['1', '2'], levels: {}, extraConfirm: false });
    const { mint } = await rig.chain.control('createMint', { decimals: 6 });
    const { account } = await rig.chain.control('mintTo', { mint, owner: OWNER, amount: 10_000_000 });
    // The wallet as tarn-mcp finds it, told where the swap service stand-in listens.
    const bin = wrapper(home, [`export TARN_TEST_SWAP_HOST='${rig.services.url}'`]);
    await rig.services.control('reset');
    await rig.services.control('setOrder', { shape });
    await rig.services.control('setExecute', { madeUp });
    const tokens = async () => {
      const held = await rig.chain.rpc('getAccountInfo', [account, { encoding: 'base64' }]);
      return Buffer.from(held.result.value.data[0], 'base64').readBigUInt64LE(64);
    };
    const sol = async () => (await rig.chain.rpc('getBalance', [OWNER])).result.value;
    const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: bin, ...desktopEnv() });
    try {
      const queued = await value(s.client, 'wallet_swap', { in_mint: mint, out_mint: WSOL, amount: '2.5' });
      assert.equal(queued.status, 'pending_approval');
      await adminOk(home, 'approve', queued.task_id);
      // The agent's next status call opens the window.
      assert.equal((await value(s.client, 'wallet_task_status', { task_id: queued.task_id })).status, 'opened');
      // Asked for before Sign is usable, in the token's own decimals; the sheet shows its answer (out = 2 × in).
      const texts = await sheetTexts({ sheet: true });
      const orders = await rig.services.control('log', { service: 'swap', path: '/swap/v2/order' });
      assert.equal(orders.length, 1);
      assert.equal(orders[0].params.amount, '2500000');
      assert.equal(orders[0].params.inputMint, mint);
      for (const line of ['2.5', '~ 0.005', '0.005 SOL', '0.004975 SOL, or the swap fails']) assert.ok(texts.includes(line), `${line} in ${JSON.stringify(texts)}`);
      const [tokensBefore, solBefore] = [await tokens(), await sol()];
      if (refusal) {
        assert.match(await pressSign(madeUp ? 'did not confirm this swap' : 'Nothing was signed'), refusal);
        // A made-up answer is looked up on the chain; past its lifetime it is known not to have landed.
        if (madeUp) await rig.chain.control('warp', { slots: 300 });
        const failed = await taskUntil(s.client, queued.task_id, (t) => t.error !== '');
        assert.equal(failed.status, 'opened', JSON.stringify(failed));
        assert.match(failed.error, madeUp ? /did not land and can no longer land; nothing moved/ : refusal);
        assert.equal(failed.signature, '');
        assert.equal((await rig.services.control('log', { service: 'swap', path: '/swap/v2/execute' })).length, madeUp ? 1 : 0);
        assert.deepEqual([await tokens(), await sol()], [tokensBefore, solBefore]);
        return;
      }
      await pressSign();
      const finished = await taskUntil(s.client, queued.task_id, (t) => t.status !== 'opened' && t.status !== 'approved');
      assert.equal(finished.status, 'done', JSON.stringify(finished));
      assert.ok((await rig.chain.rpc('getTransaction', [finished.signature, { encoding: 'json' }])).result);
      // The order shown is the one executed: 2.5 tokens out, 0.005 SOL in, less two signatures and the priority fee.
      assert.equal(await tokens(), tokensBefore - 2_500_000n);
      assert.equal(await sol(), solBefore + 5_000_000 - 10_000 - 200);
      assert.equal((await rig.services.control('log', { service: 'swap', path: '/swap/v2/order' })).length, 1);
      assert.ok(await windowsGone(home));
    } finally {
      closeWindows(home);
      await s.close();
    }
  });
}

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
