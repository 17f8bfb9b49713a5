// Agents calling tarn-mcp through the official MCP client: who may call, what
// the policy answers at once, what waits for a person, the caps and the
// open-task limit, the task an agent follows, and several servers and the
// admin command line changing one set of agent files at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import web3 from '@solana/web3.js';

import { environOf } from '../environ.mjs';
import { freshHome, watchRecord, call, value, error, connect } from './mcp_home.mjs';
import { admin, adminOk, chainWithOwner, configDir, installStandin, readAgents, readTasks, runs, waitRuns } from './agents_home.mjs';

const NEEDS_KEY = 'This tool needs an agent key. Create an agent with tarn-mcp admin create and put its key in TARN_AGENT_KEY.';
const TOO_MANY = 'too many open tasks for this agent; approve or reject some with tarn-mcp admin approve or tarn-mcp admin reject';
const UNREADABLE = 'the agent registry cannot be read, so no agent call is allowed: ';

let chain;
let owner;
let other;
let payee;

before(async () => {
  ({ chain, owner, payee } = await chainWithOwner());
  other = web3.Keypair.generate().publicKey.toBase58();
});

after(async () => {
  await chain?.stop();
});

// The agent's wallet is not the store's active one, so narrowing shows.
const home = () => freshHome({
  rpcUrl: chain.url,
  wallets: { version: 1, wallets: [watchRecord('w-other', other), watchRecord('w-main', owner, 'mnemonic')], active_id: 'w-other' },
});


async function agentIn(h, name = 'bot', ...caps) {
  const created = await adminOk(h, 'create', name, 'w-main', ...caps);
  const vault = installStandin(path.join(h, 'bin'));
  const s = await connect(h, { TARN_AGENT_KEY: created.key, TARN_VAULT_BIN: vault });
  return { id: created.agent.id, key: created.key, vault, ...s };
}

test('who may call: the key decides, and an unreadable registry lets nobody in', async () => {
  const h = home();
  const keyless = await connect(h);
  assert.deepEqual(await value(keyless.client, 'wallet_address'), { address: other });
  assert.equal(await error(keyless.client, 'wallet_send_sol', { to: payee, amount: '1' }), NEEDS_KEY);
  const bot = await agentIn(h);
  // One live agent closes the keyless door for every tool but the ping.
  assert.equal(await error(keyless.client, 'wallet_address'), NEEDS_KEY);
  assert.equal(await error(keyless.client, 'wallet_nope'), 'unknown tool wallet_nope');
  assert.deepEqual(await value(bot.client, 'wallet_address'), { address: owner });
  // The key was read once and taken out of the server's environment: the
  // block /proc shows other processes names neither it nor its variable.
  const environ = environOf(bot.pid);
  if (environ !== null) {
    assert.ok(environ.includes('TARN_VAULT_BIN='), 'the block is the server\'s');
    assert.ok(!environ.includes('TARN_AGENT_KEY') && !environ.includes(bot.key), 'the key is in the environment');
  }
  assert.deepEqual(await value(bot.client, 'wallet_list_wallets'),
    [{ address: owner, can_sign: true, id: 'w-main', key_type: 'mnemonic', name: 'w-main name' }]);
  const stranger = await connect(h, { TARN_AGENT_KEY: 'tarn_ag_not-a-key' });
  assert.equal(await error(stranger.client, 'wallet_address'), 'Unknown or revoked agent key. Create one with tarn-mcp admin create.');

  // A registry that cannot be read does not read as "no agents".
  const file = path.join(configDir(h), 'agents.json');
  const good = fs.readFileSync(file, 'utf8');
  const broken = JSON.parse(good);
  broken.agents[0].levels = { wallet_swap: 'ask' };
  for (const text of ['{"version": 1, "agents": [', JSON.stringify(broken)]) {
    fs.writeFileSync(file, text);
    for (const s of [keyless, bot, stranger]) {
      assert.ok((await error(s.client, 'wallet_address')).startsWith(UNREADABLE));
      assert.ok((await error(s.client, 'wallet_send_sol', { to: payee, amount: '1' })).startsWith(UNREADABLE));
      assert.deepEqual(await value(s.client, 'wallet_ping'), { name: 'tarn-mcp', ok: true });
    }
    assert.equal(fs.readFileSync(file, 'utf8'), text, 'the unreadable file is left for repair');
    assert.match((await admin(h, 'create', 'x', 'w-main')).json.error, /agents\.json cannot be read/);
  }
  fs.writeFileSync(file, good);
  assert.deepEqual(await value(bot.client, 'wallet_address'), { address: owner });
  for (const s of [keyless, bot, stranger]) await s.close();
});

test('a read at approval level waits for a person, then runs once on the next status call', async () => {
  const h = home();
  const bot = await agentIn(h);
  await adminOk(h, 'set-level', bot.id, 'wallet_get_balance', 'approval');
  await adminOk(h, 'set-level', bot.id, 'wallet_get_blockhash', 'blocked');
  assert.equal(await error(bot.client, 'wallet_get_blockhash'), 'Denied by vault agent policy: wallet_get_blockhash is blocked for this agent');

  const queued = await value(bot.client, 'wallet_get_balance');
  assert.deepEqual([queued.status, queued.reason, queued.result, queued.sol_out], ['pending_approval', 'wallet_get_balance needs approval', null, null]);
  await chain.control('clearLog');
  assert.equal((await value(bot.client, 'wallet_task_status', { task_id: queued.task_id })).status, 'pending_approval');
  await adminOk(h, 'approve', queued.task_id);
  const done = await value(bot.client, 'wallet_task_status', { task_id: queued.task_id });
  assert.deepEqual([done.status, done.reason, done.result], ['done', 'approved on the desk', { address: owner, lamports: 5000000000, sol: '5' }]);
  assert.deepEqual(await value(bot.client, 'wallet_task_status', { task_id: queued.task_id }), done);
  assert.equal((await chain.control('log', { method: 'getBalance' })).length, 1);

  // Only the agent that asked can follow the task.
  const peer = await agentIn(h, 'peer');
  const asks = [[peer, { task_id: queued.task_id }], [bot, {}], [bot, { task_id: 7 }], [bot, { task_id: ` ${queued.task_id}` }]];
  for (const [who, args] of asks) {
    assert.equal(await error(who.client, 'wallet_task_status', args), 'no such task for this agent', JSON.stringify(args));
  }

  // A task file that cannot be read says so: the task may well exist.
  const tasksFile = path.join(configDir(h), 'agent-tasks.json');
  const kept = fs.readFileSync(tasksFile, 'utf8');
  fs.writeFileSync(tasksFile, kept.slice(0, kept.length / 2));
  const unreadable = await error(bot.client, 'wallet_task_status', { task_id: queued.task_id });
  assert.ok(unreadable.startsWith(`${tasksFile} cannot be read (`), unreadable);
  assert.equal(fs.readFileSync(tasksFile, 'utf8'), kept.slice(0, kept.length / 2), 'left as it was');
  fs.writeFileSync(tasksFile, kept);
  await bot.close();
  await peer.close();
});

test('a send waits for approval, opens on the next status call, and is approved only once', async () => {
  const h = home();
  const bot = await agentIn(h);
  // Addresses are checked before anything is queued, "to" first.
  assert.equal(await error(bot.client, 'wallet_send_token', { to: 'x', mint: 'y', amount: '1' }), 'to must be a Solana address');
  assert.equal(await error(bot.client, 'wallet_swap', { out_mint: `${payee}0`, amount: '1' }), 'out_mint must be a Solana address');
  assert.equal(fs.existsSync(path.join(configDir(h), 'agent-tasks.json')), false);

  const queued = await value(bot.client, 'wallet_send_sol', { to: payee, amount: '0.25' });
  assert.deepEqual([queued.status, queued.reason, queued.sol_out], ['pending_approval', 'wallet_send_sol needs approval', 0.25]);
  assert.equal((await value(bot.client, 'wallet_task_status', { task_id: queued.task_id })).status, 'pending_approval');
  assert.deepEqual(runs(h), []);

  const approved = await adminOk(h, 'approve', queued.task_id);
  assert.deepEqual([approved.task.status, approved.task.reason], ['approved', 'approved on the desk']);
  const again = await admin(h, 'approve', queued.task_id);
  assert.deepEqual([again.status, again.stdout], [1, '{"error":"task is Approved, not pending"}\n']);

  const opened = await value(bot.client, 'wallet_task_status', { task_id: queued.task_id });
  assert.equal(opened.status, 'opened');
  const [run] = await waitRuns(h, 1);
  assert.deepEqual([run.env.TARN_AGENT_TASK, run.env.TARN_SEND_AMOUNT, run.env.TARN_SEND_DEST], [queued.task_id, '0.25', payee]);
  assert.equal((await value(bot.client, 'wallet_task_status', { task_id: queued.task_id })).status, 'opened');
  assert.equal(runs(h).length, 1);
  assert.equal((await admin(h, 'approve', queued.task_id)).json.error, 'task is Opened, not pending');
  assert.equal((await adminOk(h, 'reject', queued.task_id)).task.status, 'rejected');
  assert.equal((await admin(h, 'reject', queued.task_id)).json.error, 'task already finished');
  await bot.close();
});

test('spends above the per-transaction or the 24-hour cap wait for a person; blocked ones are refused', async () => {
  const h = home();
  const bot = await agentIn(h, 'bot', '1', '1.5');
  await adminOk(h, 'set-level', bot.id, 'wallet_send_sol', 'allowed');
  const send = (amount) => value(bot.client, 'wallet_send_sol', { to: payee, amount });
  const steps = [
    ['1', 'opened', "within this agent's level and caps"],
    ['1.2', 'pending_approval', '1.2 SOL is above the per-tx cap of 1 SOL'],
    // Waiting tasks count towards the day as well.
    ['0.25', 'pending_approval', "0.25 SOL would take today's total to 2.4500 SOL, above the per-day cap of 1.5 SOL"],
  ];
  const ids = [];
  for (const [amount, status, reason] of steps) {
    const t = await send(amount);
    assert.deepEqual([t.status, t.reason], [status, reason], amount);
    ids.push(t.task_id);
  }
  await adminOk(h, 'reject', ids[1]);
  await adminOk(h, 'reject', ids[2]);
  assert.equal((await send('0.5')).status, 'opened');
  assert.equal((await waitRuns(h, 2)).length, 2);
  assert.equal((await adminOk(h, 'list')).agents[0].spent_24h_sol, 1.5);

  await adminOk(h, 'set-caps', bot.id, '0', '0');
  assert.deepEqual(await send('0.1').then((t) => [t.status, t.reason]),
    ['pending_approval', 'no per-tx / per-day cap set, so every spend needs approval']);
  await adminOk(h, 'set-level', bot.id, 'wallet_send_sol', 'off');
  const before = readTasks(h).length;
  assert.equal(await error(bot.client, 'wallet_send_sol', { to: payee, amount: '0.1' }),
    'Denied by vault agent policy: wallet_send_sol is blocked for this agent');
  assert.equal(readTasks(h).length, before);
  // A waiting task whose tool has since been blocked is not approved.
  const waiting = readTasks(h).find((t) => t.status === 'pending_approval');
  assert.equal((await admin(h, 'approve', waiting.id)).json.error, 'agent policy changed since this was queued; reject it');
  assert.equal(readTasks(h).find((t) => t.id === waiting.id).status, 'pending_approval');
  await bot.close();
});

test('an agent holds at most 20 open tasks; finished ones and other agents\' do not count', async () => {
  const h = home();
  const bot = await agentIn(h);
  const peer = await agentIn(h, 'peer');
  const ids = [];
  for (let i = 0; i < 20; i += 1) ids.push((await value(bot.client, 'wallet_send_sol', { to: payee, amount: '0.01' })).task_id);
  assert.equal(new Set(ids).size, 20);
  assert.equal(await error(bot.client, 'wallet_send_sol', { to: payee, amount: '0.01' }), TOO_MANY);
  assert.equal((await value(bot.client, 'wallet_get_balance')).lamports, 5000000000, 'reads that need no task still answer');
  assert.equal((await value(peer.client, 'wallet_send_sol', { to: payee, amount: '0.01' })).status, 'pending_approval');
  await adminOk(h, 'reject', ids[0]);
  assert.equal((await value(bot.client, 'wallet_send_sol', { to: payee, amount: '0.01' })).status, 'pending_approval');
  assert.equal(await error(bot.client, 'wallet_nonce_create'), TOO_MANY);
  assert.equal(readTasks(h).length, 22);
  await bot.close();
  await peer.close();
});

// The agent lock waits a bounded time and then answers "agent store is busy",
// which changes nothing; on a loaded machine that can happen to any caller,
// so such a refusal is asked again. What must never happen is a change that
// was accepted and then lost.
async function untilFree(attempt) {
  for (let tries = 1; ; tries++) {
    try {
      return await attempt();
    } catch (e) {
      if (tries >= 20 || !String(e.message).includes('agent store is busy')) throw e;
    }
  }
}

test('several servers and the admin command line at once lose no change', async () => {
  const h = home();
  const bots = [];
  for (const name of ['a', 'b', 'c']) bots.push(await agentIn(h, name));
  const sends = (bot, n) => Promise.all(Array.from({ length: n }, (_, i) =>
    untilFree(() => value(bot.client, 'wallet_send_sol', { to: payee, amount: `0.0${i + 1}` })).then((t) => t.task_id)));
  const change = (...args) => untilFree(() => adminOk(h, ...args));

  // Tasks queued by three servers, while the admin changes every agent and
  // each call notes its agent's last use in the same registry.
  const [queued] = await Promise.all([
    Promise.all(bots.map((b) => sends(b, 8))),
    ...bots.flatMap((b) => [
      change('set-level', b.id, 'wallet_get_balance', 'blocked'),
      change('set-level', b.id, 'wallet_swap', 'allowed'),
      change('set-caps', b.id, '1', '2'),
    ]),
  ]);
  let tasks = readTasks(h);
  assert.deepEqual(tasks.map((t) => t.id).sort(), queued.flat().sort());
  for (const a of readAgents(h).agents) {
    assert.deepEqual([a.levels, a.per_tx_cap_sol, a.per_day_cap_sol], [{ wallet_get_balance: 'blocked', wallet_swap: 'allowed' }, 1, 2], a.name);
    assert.ok(a.last_used > 0, a.name);
  }

  // Approvals and rejections while the servers queue more.
  const [approve, reject] = [queued.map((ids) => ids.slice(0, 4)).flat(), queued.map((ids) => ids.slice(4)).flat()];
  const [more] = await Promise.all([
    Promise.all(bots.map((b) => sends(b, 4))),
    ...approve.map((id) => change('approve', id)),
    ...reject.map((id) => change('reject', id)),
  ]);
  tasks = Object.fromEntries(readTasks(h).map((t) => [t.id, t.status]));
  assert.equal(Object.keys(tasks).length, 36);
  for (const id of approve) assert.equal(tasks[id], 'approved');
  for (const id of reject) assert.equal(tasks[id], 'rejected');
  for (const id of more.flat()) assert.equal(tasks[id], 'pending_approval');
  assert.equal(fs.existsSync(path.join(configDir(h), 'agents.lock')), false);
  for (const b of bots) await b.close();
});
