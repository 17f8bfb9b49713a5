// The admin command line of tarn-mcp as a person runs it: one command, one
// compact JSON line, exit status 0 or 1; agents created here talk to the
// server through the official MCP client.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { TOOL_NAMES } from '../../fixtures/mcp/tools.mjs';
import { freshHome, watchRecord, call, connect } from './mcp_home.mjs';
import { admin, adminOk, configDir, readAgents, readTasks } from './agents_home.mjs';

const MAIN = '9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin';
const OTHER = 'BobXbQ3sK2eX9qpmhwZrGQw1oHxKaK1XyV6X6P3ut8Gq';
const PAYEE = 'So11111111111111111111111111111111111111112';
const UNKNOWN_KEY = 'Unknown or revoked agent key. Create one with tarn-mcp admin create.';
const META = ['wallet_ping', 'wallet_task_status'];
const WRITE = new Set(['wallet_send_sol', 'wallet_swap', 'wallet_stake_create', 'wallet_nonce_create', 'wallet_token_create',
  'wallet_send_token', 'wallet_stake_deactivate', 'wallet_stake_withdraw', 'wallet_nonce_advance', 'wallet_nonce_withdraw',
  'wallet_nonce_close']);

const home = () => freshHome({
  rpcUrl: 'http://127.0.0.1:9',
  wallets: { version: 1, wallets: [watchRecord('w-main', MAIN, 'mnemonic'), watchRecord('w-other', OTHER)], active_id: 'w-main' },
});

test('create shows the key once; agents.json, owner-only, keeps only its salted hash', async () => {
  const h = home();
  const r = await admin(h, 'create', '  desk bot  ', MAIN, '2.5', '10');
  assert.equal(r.status, 0, r.stdout);
  assert.equal(r.stderr, '');
  assert.equal(r.stdout.indexOf('\n'), r.stdout.length - 1);
  const { agent, key } = r.json;
  assert.match(key, /^[\x21-\x7e]{8}[1-9A-HJ-NP-Za-km-z]{43,44}$/);
  assert.deepEqual(Object.keys(r.json), ['agent', 'key']);
  assert.deepEqual(Object.keys(agent), ['created', 'id', 'key_hint', 'last_used', 'levels', 'name', 'per_day_cap_sol',
    'per_tx_cap_sol', 'revoked', 'spent_24h_sol', 'wallet_address', 'wallet_id']);
  assert.match(agent.id, /^ag_[1-9A-HJ-NP-Za-km-z]+$/);
  assert.deepEqual({ ...agent, id: 0, created: 0, levels: 0 }, {
    id: 0, created: 0, levels: 0, name: 'desk bot', key_hint: `${key.slice(0, 12)}\u2026`, wallet_id: 'w-main', wallet_address: MAIN,
    per_tx_cap_sol: 2.5, per_day_cap_sol: 10, last_used: 0, revoked: false, spent_24h_sol: 0,
  });
  assert.ok(Math.abs(agent.created - Date.now() / 1000) < 60);
  // Every tool but the two meta tools, at its class default.
  assert.deepEqual(agent.levels, Object.fromEntries(TOOL_NAMES.filter((t) => !META.includes(t)).sort()
    .map((t) => [t, WRITE.has(t) ? 'approval' : 'allowed'])));

  const file = path.join(configDir(h), 'agents.json');
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  const text = fs.readFileSync(file, 'utf8');
  assert.ok(!text.includes(key.slice(8)), 'the key is not stored');
  const stored = JSON.parse(text);
  assert.equal(stored.version, 1);
  assert.deepEqual(Object.keys(stored.agents[0]), ['id', 'name', 'key_salt', 'key_hash', 'key_hint', 'wallet_id', 'wallet_address',
    'levels', 'per_tx_cap_sol', 'per_day_cap_sol', 'created', 'revoked', 'last_used']);
  assert.match(stored.agents[0].key_salt, /^[0-9a-f]{32}$/);
  assert.match(stored.agents[0].key_hash, /^[0-9a-f]{64}$/);
  assert.ok(text.includes('"per_day_cap_sol": 10.0'));

  // A second agent of the same name and wallet has its own key and salt.
  const twin = await adminOk(h, 'create', 'desk bot', 'w-main');
  assert.notEqual(twin.key, key);
  const [a, b] = readAgents(h).agents;
  assert.notEqual(a.key_salt, b.key_salt);
  assert.deepEqual([b.per_tx_cap_sol, b.per_day_cap_sol], [0, 0]);
  // list never shows a key again.
  const listed = await admin(h, 'list');
  assert.ok(!listed.stdout.includes(key.slice(8)) && !listed.stdout.includes(twin.key.slice(8)));

  // The key, with white space around it, is the agent's; one changed character is nobody's.
  const changed = key.slice(0, -1) + (key.endsWith('2') ? '3' : '2');
  for (const [presented, want] of [[`\n  ${key} \n`, { value: { address: MAIN } }], [changed, { error: UNKNOWN_KEY }]]) {
    const s = await connect(h, { TARN_AGENT_KEY: presented });
    const got = await call(s.client, 'wallet_address');
    assert.deepEqual(got.error ?? { value: got.value }, want.error ?? want);
    await s.close();
  }
  assert.ok(readAgents(h).agents[0].last_used > 0);
  assert.equal(readAgents(h).agents[1].last_used, 0);
});

test('every command answers one JSON line, and every failure is {"error"} with status 1', async () => {
  const h = home();
  const { agent } = await adminOk(h, 'create', 'bot', 'w-main', '1', '2');
  const AG = agent.id;
  const capError = (which) => `${which} cap must be a number of SOL from 0 to 1000000 (0 means every spend asks)`;
  const rows = [
    [[], 'unknown admin command ""'],
    [['LIST'], 'unknown admin command "LIST"'],
    [['fo"o\\\n'], 'unknown admin command "fo\\"o\\\\\\n"'],
    [['create', 'bot', 'nope'], 'pick a wallet from this vault'],
    [['create', '', 'nope'], 'pick a wallet from this vault'],
    [['create', '   ', 'w-main'], 'agent name must be 1\u201340 characters'],
    [['create', '\u00e9'.repeat(41), 'w-main'], 'agent name must be 1\u201340 characters'],
    [['create', 'bot', 'w-main', 'abc'], capError('per-transaction')],
    [['create', 'bot', 'w-main', '-1', '2'], capError('per-transaction')],
    [['create', 'bot', 'w-main', '1', 'inf'], capError('per-day')],
    [['create', 'bot', 'w-main', '1', ''], capError('per-day')],
    [['revoke', 'ag_none'], 'no such agent'],
    [['revoke'], 'no such agent'],
    [['approve', 'tk_none'], 'no such task'],
    [['reject'], 'no such task'],
    [['set-caps', AG], capError('per-transaction')],
    [['set-caps', AG, '1'], capError('per-day')],
    [['set-caps', AG, '', '2'], capError('per-transaction')],
    [['set-caps', AG, 'nan', '2'], capError('per-transaction')],
    [['set-caps', AG, '1', '2 SOL'], capError('per-day')],
    // Past the ceiling is refused, never quietly stored as the ceiling.
    [['set-caps', AG, '1e20', '2'], capError('per-transaction')],
    [['set-caps', AG, '1', '1000000.5'], capError('per-day')],
    [['create', 'bot', 'w-main', '1', '1e7'], capError('per-day')],
    [['set-caps', 'ag_none', '1', '1'], 'no such agent'],
    [['set-level', AG, 'wallet_send_sol', 'maybe'], 'level must be blocked, approval or allowed'],
    [['set-level', 'ag_none', 'wallet_nope', 'maybe'], 'level must be blocked, approval or allowed'],
    [['set-level', AG, 'wallet_task_status', 'on'], 'wallet_ping and wallet_task_status are always on'],
    [['set-level', AG, 'wallet_nope', 'on'], 'unknown tool wallet_nope'],
    [['set-level', 'ag_none', 'wallet_send_sol', 'on'], 'no such agent'],
  ];
  const before = fs.readFileSync(path.join(configDir(h), 'agents.json'), 'utf8');
  for (const [args, error] of rows) {
    const r = await admin(h, ...args);
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, `${JSON.stringify({ error })}\n`, ''], JSON.stringify(args));
  }
  assert.equal(fs.readFileSync(path.join(configDir(h), 'agents.json'), 'utf8'), before, 'no failure changed the registry');

  const caps = () => { const a = readAgents(h).agents[0]; return [a.per_tx_cap_sol, a.per_day_cap_sol]; };
  for (const [args, want] of [[['0.5', '3'], [0.5, 3]], [[' 1e6 ', '+2.'], [1000000, 2]], [['0', '0'], [0, 0]]]) {
    assert.deepEqual(await admin(h, 'set-caps', AG, ...args).then((r) => [r.status, r.stdout]), [0, '{"ok":true}\n']);
    assert.deepEqual(caps(), want, JSON.stringify(args));
  }
  const big = await adminOk(h, 'create', '\u00e9'.repeat(40), 'w-other', '1000000', '0.25');
  assert.deepEqual([big.agent.name.length, big.agent.wallet_id, big.agent.per_tx_cap_sol, big.agent.per_day_cap_sol],
    [40, 'w-other', 1000000, 0.25]);
});

test('set-level takes every level word, in any case and with spaces', async () => {
  const h = home();
  const { agent } = await adminOk(h, 'create', 'bot', 'w-main');
  const words = [
    ['blocked', 'blocked'], ['block', 'blocked'], ['off', 'blocked'], ['OFF', 'blocked'],
    ['approval', 'approval'], ['approve', 'approval'], ['ask', 'approval'], [' Ask ', 'approval'],
    ['allowed', 'allowed'], ['allow', 'allowed'], ['on', 'allowed'], ['\tAllow\n', 'allowed'],
  ];
  for (const [word, level] of words) {
    assert.deepEqual(await adminOk(h, 'set-level', agent.id, 'wallet_swap', word), { ok: true });
    assert.equal(readAgents(h).agents[0].levels.wallet_swap, level, JSON.stringify(word));
  }
  await adminOk(h, 'set-level', agent.id, 'wallet_get_balance', 'off');
  assert.deepEqual(readAgents(h).agents[0].levels, { wallet_get_balance: 'blocked', wallet_swap: 'allowed' });
  const { agents } = await adminOk(h, 'list');
  assert.equal(agents[0].levels.wallet_get_balance, 'blocked');
  assert.equal(agents[0].levels.wallet_send_sol, 'approval');
});

test('revoke rejects the open tasks of that agent only, and its key never works again', async () => {
  const h = home();
  const a = await adminOk(h, 'create', 'a', 'w-main');
  const b = await adminOk(h, 'create', 'b', 'w-main');
  const sa = await connect(h, { TARN_AGENT_KEY: a.key });
  const sb = await connect(h, { TARN_AGENT_KEY: b.key });
  const send = async (s) => JSON.parse((await call(s.client, 'wallet_send_sol', { to: PAYEE, amount: '0.1' })).text).task_id;
  const [waiting, approved, finished] = [await send(sa), await send(sa), await send(sa)];
  const others = await send(sb);
  await adminOk(h, 'approve', approved);
  await adminOk(h, 'reject', finished);

  assert.deepEqual(await admin(h, 'revoke', a.agent.id).then((r) => [r.status, r.stdout]), [0, '{"ok":true}\n']);
  const byId = Object.fromEntries(readTasks(h).map((t) => [t.id, t]));
  assert.deepEqual([byId[waiting].status, byId[waiting].reason], ['rejected', 'agent revoked']);
  assert.deepEqual([byId[approved].status, byId[approved].reason], ['rejected', 'agent revoked']);
  assert.deepEqual([byId[finished].status, byId[finished].reason], ['rejected', 'rejected on the desk']);
  assert.deepEqual([byId[others].status, byId[others].reason], ['pending_approval', 'wallet_send_sol needs approval']);

  assert.deepEqual((await call(sa.client, 'wallet_address')).error, UNKNOWN_KEY);
  assert.deepEqual((await call(sb.client, 'wallet_address')).value, { address: MAIN });
  const { agents } = await adminOk(h, 'list');
  assert.deepEqual(agents.map((x) => x.id), [b.agent.id]);
  // Revoking again is not an error; clearing the flag by hand does not revive the key.
  assert.deepEqual(await adminOk(h, 'revoke', a.agent.id), { ok: true });
  const reg = readAgents(h);
  assert.deepEqual([reg.agents[0].revoked, reg.agents[0].key_hash], [true, '']);
  reg.agents[0].revoked = false;
  fs.writeFileSync(path.join(configDir(h), 'agents.json'), JSON.stringify(reg));
  assert.deepEqual((await call(sa.client, 'wallet_address')).error, UNKNOWN_KEY);
  await sa.close();
  await sb.close();
});

test('list shows live agents, the 100 newest tasks, the wallets and the tools an admin can set', async () => {
  const h = home();
  const live = await adminOk(h, 'create', 'live', 'w-main');
  const gone = await adminOk(h, 'create', 'gone', 'w-other');
  await adminOk(h, 'revoke', gone.agent.id);
  const now = Math.floor(Date.now() / 1000);
  const tasks = Array.from({ length: 105 }, (_, i) => ({
    id: `tk_${i}`, agent_id: live.agent.id, agent_name: 'live', wallet_id: 'w-main', tool: 'wallet_get_balance', args: {},
    sol_out: null, status: 'done', reason: '', created: now, updated: now, signature: '', error: '', result: { n: i },
    approved_by_human: true,
  }));
  fs.writeFileSync(path.join(configDir(h), 'agent-tasks.json'), JSON.stringify({ tasks }));

  const out = await adminOk(h, 'list');
  assert.deepEqual(Object.keys(out), ['agents', 'tasks', 'tools', 'wallets']);
  assert.deepEqual(out.agents.map((a) => a.name), ['live']);
  assert.equal(out.tasks.length, 100);
  assert.deepEqual([out.tasks[0].task_id, out.tasks[99].task_id], ['tk_104', 'tk_5']);
  assert.deepEqual(out.tasks[0], {
    address: '', agent: 'live', args: {}, created: now, error: '', reason: '', result: { n: 104 }, signature: '', sol_out: null,
    status: 'done', task_id: 'tk_104', tool: 'wallet_get_balance', updated: now,
  });
  assert.deepEqual(out.wallets, [
    { address: MAIN, id: 'w-main', key_type: 'mnemonic', name: 'w-main name' },
    { address: OTHER, id: 'w-other', key_type: 'watch', name: 'w-other name' },
  ]);
  assert.deepEqual(out.tools.map((t) => t.name), TOOL_NAMES.filter((t) => !META.includes(t)));
  const kinds = Object.fromEntries(out.tools.map((t) => [t.name, t.kind]));
  assert.deepEqual([kinds.wallet_get_balance, kinds.wallet_send_sol, kinds.wallet_nonce_close], ['read', 'spend', 'selfwrite']);
  assert.equal(out.tools[0].description, 'Active vault address');

  // Only an unreadable wallets file fails list.
  fs.writeFileSync(path.join(h, '.local', 'share', 'tarn-wallet', 'wallets.json'), '{"version": 1, "wallets": [');
  const broken = await admin(h, 'list');
  assert.equal(broken.status, 1);
  assert.match(broken.json.error, /^json: /);
});
