// What the person reads on the real signer sheet is what the chain receives:
// an agent's request goes through tarn-mcp into the real window (on a private
// X server, against the local chain); the sheet is read through the
// accessibility tree, then signed, and the chain shows the amount, token,
// recipient and paying wallet the sheet showed. Requests that would read two
// ways are refused before any window opens; a lost answer is looked up, not
// signed again; the USD cap is valued at the wallet's own market prices.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import web3 from '@solana/web3.js';
import bs58 from 'bs58';

import { connect, value, error } from '../mcp/mcp_home.mjs';
import { adminOk } from '../mcp/agents_home.mjs';
import {
  OWNER, OTHER_PHRASE, WSOL, vault, rig, useRoad, vaultsOf, closeWindows, desktopEnv, editWallets, setup, wrapper,
  pressSign, sheetTexts, taskUntil, windowsGone,
} from './road.mjs';

useRoad();

const lamports = async (address) => (await rig.chain.rpc('getBalance', [address])).result.value;
const sends = async () => (await rig.chain.control('log', { method: 'sendTransaction' })).length;

async function tokenBalance(owner, mint) {
  const found = await rig.chain.rpc('getTokenAccountsByOwner', [owner, { mint }, { encoding: 'jsonParsed' }]);
  const accounts = found.result.value;
  return accounts.length === 0 ? 0n : BigInt(accounts[0].account.data.parsed.info.tokenAmount.amount);
}

// Opens an approved task's window: the agent's next status call starts it.
async function approveAndOpen(home, client, task) {
  assert.equal(task.status, 'pending_approval', JSON.stringify(task));
  await adminOk(home, 'approve', task.task_id);
  assert.equal((await value(client, 'wallet_task_status', { task_id: task.task_id })).status, 'opened');
}

test('the sheet shows the amount, token, recipient and payer that reach the chain; two-way amounts never open it', async () => {
  const { home, key } = await setup({ caps: ['1', '2'], levels: { wallet_send_sol: 'allowed' }, extraConfirm: false });
  const { mint } = await rig.chain.control('createMint', { decimals: 6 });
  await rig.chain.control('mintTo', { mint, owner: OWNER, amount: 5_000_000_000 });
  const payee = web3.Keypair.generate().publicKey.toBase58();
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault, ...desktopEnv() });
  try {
    // Refused by the tool server: no task, no window, nothing sent.
    const before = await sends();
    const refused = [
      ['wallet_send_token', { to: payee, mint: WSOL, amount: '0.001', decimals: 12 }],
      ['wallet_send_token', { to: payee, mint, amount: '1', decimals: 12 }],
      ['wallet_send_token', { to: payee, mint, amount: '0,5' }],
      ['wallet_send_sol', { to: payee, amount: `${'0'.repeat(62)}02` }],
      ['wallet_send_sol', { to: payee, amount: '0,5' }],
    ];
    for (const [tool, args] of refused) assert.ok(await error(s.client, tool, args), JSON.stringify(args));
    assert.equal(vaultsOf(home).length, 0);

    // A SOL send: the parsed amount, SOL, the recipient and the payer, whole.
    const sol = await value(s.client, 'wallet_send_sol', { to: payee, amount: '0.250' });
    assert.equal(sol.status, 'opened');
    const solSheet = await sheetTexts({ sheet: true });
    for (const text of ['0.25', 'SOL', payee, 'Main', OWNER]) assert.ok(solSheet.includes(text), `${text} in ${solSheet}`);
    assert.ok(!solSheet.includes('0.250'), 'the request\'s own text is not shown');
    await pressSign();
    assert.equal((await taskUntil(s.client, sol.task_id, (t) => t.status !== 'opened')).status, 'done');
    assert.equal(await lamports(payee), 250_000_000);
    assert.ok(await windowsGone(home));

    // A token send: the amount in the mint's decimals, the mint whole, never SOL.
    const token = await value(s.client, 'wallet_send_token', { to: payee, mint, amount: '1,234.500' });
    await approveAndOpen(home, s.client, token);
    const tokenSheet = await sheetTexts({ sheet: true });
    for (const text of ['1234.5', mint, payee, 'Main', OWNER]) assert.ok(tokenSheet.includes(text), `${text} in ${tokenSheet}`);
    assert.ok(!tokenSheet.includes('SOL'), `a token send never reads as SOL: ${tokenSheet}`);
    await pressSign();
    assert.equal((await taskUntil(s.client, token.task_id, (t) => t.status !== 'opened' && t.status !== 'approved')).status, 'done');
    assert.equal(await tokenBalance(payee, mint), 1_234_500_000n);
    assert.equal(await sends(), before + 2);
    assert.ok(await windowsGone(home));
  } finally {
    closeWindows(home);
    await s.close();
  }
});

test('a padded wallet id signs with the wallet that was checked; an unknown one signs nothing', async () => {
  const { home, key, agent, others } = await setup({
    caps: ['1', '2'], levels: { wallet_send_sol: 'allowed' }, more: [['Second', OTHER_PHRASE]],
  });
  const second = others[0];
  assert.equal(agent.wallet_id, second.id);
  const payee = web3.Keypair.generate().publicKey.toBase58();
  const [mainBefore, secondBefore] = [await lamports(OWNER), await lamports(second.address)];

  // The launcher hands the id over with a space after it.
  const padded = wrapper(home, ['export TARN_ACTIVE_ID="$TARN_ACTIVE_ID "']);
  let s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: padded, ...desktopEnv() });
  try {
    const task = await value(s.client, 'wallet_send_sol', { to: payee, amount: '0.1' });
    const shown = await sheetTexts({ sheet: true });
    assert.ok(shown.includes('Second') && shown.includes(second.address), `the payer in ${shown}`);
    assert.ok(!shown.includes(OWNER), `the other wallet is not on the sheet: ${shown}`);
    await pressSign();
    assert.equal((await taskUntil(s.client, task.task_id, (t) => t.status !== 'opened')).status, 'done');
    assert.equal(await lamports(payee), 100_000_000);
    assert.equal(await lamports(OWNER), mainBefore);
    assert.ok(secondBefore - (await lamports(second.address)) > 100_000_000);
    assert.ok(await windowsGone(home));
  } finally {
    closeWindows(home);
    await s.close();
  }

  // An id no wallet has: the sheet says so and never offers Sign.
  const unknown = wrapper(home, ['export TARN_ACTIVE_ID=nobody']);
  s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: unknown, ...desktopEnv() });
  try {
    const before = await sends();
    await value(s.client, 'wallet_send_sol', { to: payee, amount: '0.2' });
    const shown = await sheetTexts({ wait: 'No wallet in this vault' });
    assert.ok(shown.some((t) => t.includes('\u201cnobody\u201d')), JSON.stringify(shown));
    assert.equal(await sends(), before);
    assert.equal(await lamports(payee), 100_000_000);
    assert.equal(await lamports(OWNER), mainBefore);
  } finally {
    closeWindows(home);
    await s.close();
  }
});

test('a send whose answer is lost is looked up, not signed again, and the task is done with its signature', async () => {
  const { home, key } = await setup({ caps: ['1', '2'], levels: { wallet_send_sol: 'allowed' } });
  const payee = web3.Keypair.generate().publicKey.toBase58();
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault, ...desktopEnv() });
  try {
    const task = await value(s.client, 'wallet_send_sol', { to: payee, amount: '0.3' });
    await pressSign(undefined, { ready: true });
    await rig.chain.control('clearLog');
    // The node carries the first send out; its answer never comes back.
    await rig.chain.control('fault', { kind: 'drop', method: 'sendTransaction', process: true, times: 1 });
    await pressSign();
    const finished = await taskUntil(s.client, task.task_id, (t) => t.status !== 'opened');
    assert.equal(finished.status, 'done', JSON.stringify(finished));
    const sent = await rig.chain.control('log', { method: 'sendTransaction' });
    assert.equal(new Set(sent.map((r) => r.params[0])).size, 1, 'one signed transaction left the window');
    const wire = Buffer.from(sent[0].params[0], 'base64');
    assert.equal(finished.signature, bs58.encode(web3.VersionedTransaction.deserialize(wire).signatures[0]));
    assert.ok((await rig.chain.rpc('getTransaction', [finished.signature, { encoding: 'json' }])).result);
    assert.equal(await lamports(payee), 300_000_000);
    assert.ok(await windowsGone(home));
  } finally {
    await rig.chain.control('clearFaults');
    closeWindows(home);
    await s.close();
  }
});

test('a USD cap is tested at the market\'s price; without a price the sheet blocks and says why', async () => {
  const { home, key } = await setup({ caps: ['2', '5'], levels: { wallet_send_sol: 'allowed' } });
  editWallets(home, (w) => { w.max_usd_per_tx = 100; });
  await rig.services.control('reset');
  await rig.services.control('setMarkets', { coins: [{ id: 'solana', symbol: 'sol', name: 'Solana', current_price: 150 }] });
  const bin = wrapper(home, [`export TARN_TEST_MARKET_HOST='${rig.services.url}'`]);
  const payee = web3.Keypair.generate().publicKey.toBase58();
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: bin, ...desktopEnv() });
  try {
    // 1 SOL at $150 is over a $100 cap, whatever the launcher claims.
    await value(s.client, 'wallet_send_sol', { to: payee, amount: '1' });
    const shown = await sheetTexts({ wait: 'max $100 per tx' });
    assert.ok(shown.some((t) => t.includes('this is about $150.00')), JSON.stringify(shown));
    closeWindows(home);
    assert.ok(await windowsGone(home));

    // No price: blocked with the reason.
    await rig.services.control('fault', { service: 'market', kind: 'status', status: 500 });
    await value(s.client, 'wallet_send_sol', { to: payee, amount: '0.5' });
    await sheetTexts({ wait: 'could not be valued in US dollars' });
    closeWindows(home);
    assert.ok(await windowsGone(home));
    await rig.services.control('clearFaults');

    // Under the cap at the market's price: signed.
    const task = await value(s.client, 'wallet_send_sol', { to: payee, amount: '0.5' });
    await pressSign();
    assert.equal((await taskUntil(s.client, task.task_id, (t) => t.status !== 'opened')).status, 'done');
    assert.equal(await lamports(payee), 500_000_000);
    assert.ok(await windowsGone(home));
  } finally {
    closeWindows(home);
    await s.close();
  }
});
