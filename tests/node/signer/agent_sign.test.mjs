// An agent's spend end to end, as its host drives it: the MCP client asks
// tarn-mcp, which opens the real tarn-vault in signer mode on a private X
// server against the local chain; a person's part (the password and Sign)
// is played through the accessibility tree; the chain, the task file and the
// agent's own wallet_task_status show the outcome.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import web3 from '@solana/web3.js';
import { ExtensionType, TOKEN_2022_PROGRAM_ID, getExtensionData, unpackMint } from '@solana/spl-token';
import { unpack as unpackTokenMetadata } from '@solana/spl-token-metadata';

import { startChain } from '../../chain/client.mjs';
import { startServices } from '../../services/client.mjs';
import { freshHome, connect, value, dataDir } from '../mcp/mcp_home.mjs';
import { adminOk, readTasks } from '../mcp/agents_home.mjs';
import { startDisplay, startBus, vault } from '../window/desktop.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'correct horse';
const OWNER = 'HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk';
const WSOL = 'So11111111111111111111111111111111111111112';
const suppressions = path.join(here, '..', 'window', 'fontconfig.supp');
// Only a broken run takes this long: a loaded machine under the sanitizers needs seconds.
const BOUND_MS = 120_000;

let chain;
let services;
let display;
let bus;
const homes = [];

before(async () => {
  chain = await startChain();
  services = await startServices({ chain: chain.url });
  display = await startDisplay();
  bus = await startBus();
});

// Every wallet window started for these homes, whoever started it.
function vaultsOf(home) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (fs.readlinkSync(`/proc/${name}/exe`) !== vault) continue;
      if (fs.readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) out.push(Number(name));
    } catch { /* gone or not ours */ }
  }
  return out;
}

after(async () => {
  for (const home of homes) for (const pid of vaultsOf(home)) try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  await services?.stop();
  await chain?.stop();
});

const desktopEnv = () => ({
  DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus, GSK_RENDERER: 'cairo', LSAN_OPTIONS: `suppressions=${suppressions}`,
});

// A home with the wallet of the test phrase behind PASSWORD, funded on the chain, and one agent on it.
async function setup({ caps, levels, extraConfirm = true }) {
  const home = freshHome({ rpcUrl: chain.url });
  homes.push(home);
  const added = spawnSync(vault, ['--add-wallet'], {
    input: JSON.stringify({ name: 'Main', password: PASSWORD, phrase: PHRASE }),
    env: { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), ...sanitizerEnv() },
  });
  const reply = JSON.parse(added.stdout.toString());
  assert.equal(reply.address, OWNER, added.stderr.toString());
  if (!extraConfirm) {
    // The owner has turned off the extra confirm of risky mints for this wallet.
    const file = path.join(dataDir(home), 'wallets.json');
    const store = JSON.parse(fs.readFileSync(file, 'utf8'));
    for (const w of store.wallets) w.token2022_extra_confirm = false;
    fs.writeFileSync(file, JSON.stringify(store, null, 2));
  }
  await chain.control('fund', { address: OWNER, lamports: 3_000_000_000 });
  const { agent, key } = await adminOk(home, 'create', 'bot', reply.id, ...caps);
  for (const [tool, level] of Object.entries(levels)) await adminOk(home, 'set-level', agent.id, tool, level);
  return { home, agent, key, walletId: reply.id };
}

function sanitizerEnv() {
  const env = {};
  for (const k of ['ASAN_OPTIONS', 'UBSAN_OPTIONS']) if (process.env[k]) env[k] = process.env[k];
  return env;
}

// The person at the window: types the password and presses Sign once Sign
// is usable; with `ready`, only waits until it is.
function pressSign(expect, { ready = false } = {}) {
  const args = ready ? ['--ready'] : [PASSWORD, ...(expect ? [expect] : [])];
  return new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/python3', [path.join(here, 'press_sign.py'), ...args], {
      env: { PATH: '/usr/bin:/bin', HOME: process.env.HOME, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { out += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), BOUND_MS);
    child.on('close', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(out); else reject(new Error(`press_sign: ${code} ${out}`));
    });
  });
}

async function taskUntil(client, taskId, done) {
  const end = Date.now() + BOUND_MS;
  for (;;) {
    const task = await value(client, 'wallet_task_status', { task_id: taskId });
    if (done(task) || Date.now() > end) return task;
    await sleep(100);
  }
}

async function windowsGone(home) {
  const end = Date.now() + BOUND_MS;
  while (vaultsOf(home).length > 0 && Date.now() < end) await sleep(50);
  return vaultsOf(home).length === 0;
}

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
    assert.equal((await chain.rpc('getBalance', [payee])).result.value, 250_000_000);
    const landed = await chain.rpc('getTransaction', [finished.signature, { encoding: 'json' }]);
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
    await chain.control('fund', { address: OWNER, lamports: 500_000_000 });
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

test('an approved swap of a token is ordered in the token\'s own decimals and executed into the chain', async () => {
  // The local mint keeps its mint authority; the sheet's extra-confirm box has no accessible action to tick.
  const { home, key } = await setup({ caps: ['1', '2'], levels: {}, extraConfirm: false });
  const { mint } = await chain.control('createMint', { decimals: 6 });
  await chain.control('mintTo', { mint, owner: OWNER, amount: 10_000_000 });
  // The wallet as tarn-mcp finds it, told where the swap service stand-in listens.
  const wrapper = path.join(home, 'tarn-vault');
  fs.writeFileSync(wrapper, `#!/bin/sh\nTARN_TEST_SWAP_HOST='${services.url}' exec '${vault}' "$@"\n`, { mode: 0o755 });
  await services.control('reset');
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: wrapper, ...desktopEnv() });
  try {
    const queued = await value(s.client, 'wallet_swap', { in_mint: mint, out_mint: WSOL, amount: '2.5' });
    assert.equal(queued.status, 'pending_approval');
    await adminOk(home, 'approve', queued.task_id);
    // The agent's next status call opens the window.
    assert.equal((await value(s.client, 'wallet_task_status', { task_id: queued.task_id })).status, 'opened');
    await pressSign();
    const finished = await taskUntil(s.client, queued.task_id, (t) => t.status !== 'opened' && t.status !== 'approved');
    assert.equal(finished.status, 'done', JSON.stringify(finished));
    const orders = await services.control('log', { service: 'swap', path: '/swap/v2/order' });
    assert.equal(orders.length, 1);
    assert.equal(orders[0].params.amount, '2500000');
    assert.equal(orders[0].params.inputMint, mint);
    const executed = await services.control('log', { service: 'swap', path: '/swap/v2/execute' });
    assert.equal(executed.length, 1);
    assert.ok((await chain.rpc('getTransaction', [finished.signature, { encoding: 'json' }])).result);
    assert.ok(await windowsGone(home));
  } finally {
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
    assert.ok((await chain.rpc('getTransaction', [finished.signature, { encoding: 'json' }])).result);
    const nonce = await chain.rpc('getAccountInfo', [finished.address, { encoding: 'jsonParsed' }]);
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
    assert.ok((await chain.rpc('getTransaction', [finished.signature, { encoding: 'json' }])).result);
    const mint = await chain.rpc('getAccountInfo', [finished.address, { encoding: 'base64' }]);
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
