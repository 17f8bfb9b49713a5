// One agent sending oversize calls must not fill the task file: the calls are
// refused before anything is written, and every other agent and the admin
// command line keep working.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { freshHome, watchRecord, call, connect, value } from './mcp_home.mjs';
import { adminOk, configDir, readTasks } from './agents_home.mjs';

const MAIN = '9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin';
const PAYEE = 'So11111111111111111111111111111111111111112';

function nested(depth) {
  let v = 'x';
  for (let i = 0; i < depth; i++) v = [v];
  return v;
}

test('twelve oversize calls leave the task file small and the others working', async () => {
  const h = freshHome({
    rpcUrl: 'http://127.0.0.1:9',
    wallets: { version: 1, wallets: [watchRecord('w-main', MAIN, 'mnemonic')], active_id: 'w-main' },
  });
  const flood = await adminOk(h, 'create', 'flood', 'w-main');
  const calm = await adminOk(h, 'create', 'calm', 'w-main');
  const bad = await connect(h, { TARN_AGENT_KEY: flood.key });

  // Each well under the protocol's 4 MiB line, together far over any sane file.
  const kinds = [
    [{ to: PAYEE, amount: '0.1', memo: 'm'.repeat(3 << 20) }, /^the arguments are larger than 64 KiB; nothing was queued$/],
    [{ to: PAYEE, amount: '1'.repeat(20000) }, /^argument amount is longer than 4096 bytes; nothing was queued$/],
    [{ to: PAYEE, amount: '0.1', extra: nested(100) }, /^the arguments are nested more than 8 levels deep; nothing was queued$/],
    [{ to: { deep: [PAYEE] }, amount: '0.1' }, /^argument to must be a single value; nothing was queued$/],
  ];
  for (let i = 0; i < 12; i++) {
    const [args, says] = kinds[i % kinds.length];
    const r = await call(bad.client, 'wallet_send_sol', args);
    assert.match(r.error ?? `answered ${r.text}`, says);
  }
  const file = path.join(configDir(h), 'agent-tasks.json');
  assert.ok(!fs.existsSync(file) || fs.statSync(file).size < 4096);

  // A call with a little junk beside its arguments is queued without the junk.
  const queued = await value(bad.client, 'wallet_send_sol', { to: PAYEE, amount: '0.1', memo: 'j'.repeat(20000) });
  assert.equal(queued.status, 'pending_approval');
  assert.deepEqual(queued.args, { amount: '0.1', to: PAYEE });
  await bad.close();
  assert.ok(fs.statSync(file).size < 4096, `${fs.statSync(file).size} bytes`);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);

  const good = await connect(h, { TARN_AGENT_KEY: calm.key });
  const mine = await value(good.client, 'wallet_send_sol', { to: PAYEE, amount: '0.2' });
  assert.equal(mine.status, 'pending_approval');
  await good.close();

  const listed = await adminOk(h, 'list');
  assert.deepEqual(listed.tasks.map((t) => [t.task_id, t.agent]), [[mine.task_id, 'calm'], [queued.task_id, 'flood']]);
  const rejected = await adminOk(h, 'reject', queued.task_id);
  assert.equal(rejected.task.status, 'rejected');
  assert.deepEqual(readTasks(h).map((t) => t.status), ['rejected', 'pending_approval']);
});
