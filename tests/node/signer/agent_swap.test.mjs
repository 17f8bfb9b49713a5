// An agent's swap task through the real MCP SDK and the real window, over
// the swap service's answers: the task is "done" only when the chain shows
// the swap landed. An answer lost after the swap landed is looked up and the
// task gets the landed signature; a success that never reached the chain
// leaves the task undone with the sentence; a gasless execute that failed is
// settled once its lifetime is over, and the task's claim is released. The
// wallet's tokens show it paid for at most one swap.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { connect, value, dataDir } from '../mcp/mcp_home.mjs';
import { adminOk } from '../mcp/agents_home.mjs';
import { OWNER, WSOL, rig, useRoad, desktopEnv, setup, wrapper, pressSign, taskUntil, closeWindows } from './road.mjs';

useRoad();

const FAILED = { body: { status: 'Failed', error: 'route failed', code: -1000 } };
const cases = [
  { name: 'landed, then HTTP 502', payer: 'taker', execute: { lostAfterLanding: 502 }, done: true },
  {
    name: 'success claimed, nothing sent', payer: 'taker', execute: { claimWithoutSending: true }, done: false,
    error: /The transaction did not land and can no longer land; nothing moved\./,
  },
  {
    name: 'gasless execute failed', payer: 'service', execute: FAILED, done: false,
    error: /did not land and can no longer land; nothing was paid\./,
  },
];

for (const { name, payer, execute, done, error } of cases) {
  test(`an agent's swap task: ${name}`, async () => {
    const { home, key } = await setup({ caps: ['1', '2'], levels: {}, extraConfirm: false });
    const { mint } = await rig.chain.control('createMint', { decimals: 6 });
    const { account } = await rig.chain.control('mintTo', { mint, owner: OWNER, amount: 10_000_000 });
    const bin = wrapper(home, [`export TARN_TEST_SWAP_HOST='${rig.services.url}'`]);
    await rig.services.control('reset');
    await rig.services.control('setOrder', { shape: 'swap', feePayer: payer });
    await rig.services.control('setExecute', execute);
    const tokens = async () => {
      const held = await rig.chain.rpc('getAccountInfo', [account, { encoding: 'base64' }]);
      return Buffer.from(held.result.value.data[0], 'base64').readBigUInt64LE(64);
    };
    const executes = async () => (await rig.services.control('log', { service: 'swap', path: '/swap/v2/execute' })).length;
    const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: bin, ...desktopEnv() });
    try {
      const queued = await value(s.client, 'wallet_swap', { in_mint: mint, out_mint: WSOL, amount: '2.5' });
      await adminOk(home, 'approve', queued.task_id);
      assert.equal((await value(s.client, 'wallet_task_status', { task_id: queued.task_id })).status, 'opened');
      await pressSign(undefined, { ready: true });
      const before = await tokens();
      await pressSign();
      for (const end = Date.now() + 60_000; (await executes()) < 1 && Date.now() < end;) await new Promise((r) => setImmediate(r));
      assert.equal(await executes(), 1);
      // Past every lifetime noted: what may still land can no longer.
      await rig.chain.control('warp', { slots: 300 });
      const settled = await taskUntil(s.client, queued.task_id, (t) => t.status === 'done' || (error && error.test(t.error)));
      if (done) {
        assert.equal(settled.status, 'done', JSON.stringify(settled));
        assert.ok((await rig.chain.rpc('getTransaction', [settled.signature, { encoding: 'json' }])).result);
        assert.equal(await tokens(), before - 2_500_000n);
        return;
      }
      assert.notEqual(settled.status, 'done', JSON.stringify(settled));
      assert.match(settled.error, error);
      assert.equal(settled.signature, '');
      assert.equal(await tokens(), before);
      // Nothing may still land: the task holds no claim that keeps it from being signed again.
      const claims = JSON.parse(fs.readFileSync(path.join(dataDir(home), 'agent-runs.json'), 'utf8'));
      assert.ok(!claims.some((c) => c.task === queued.task_id && 'blockhash' in c), JSON.stringify(claims));
    } finally {
      closeWindows(home);
      await s.close();
    }
  });
}
