// An agent's swap task whose landing the node cannot tell, through the real
// MCP SDK and the real window: a status that stays "processed" past the
// swap's lifetime, a look-up that fails after the service said the swap
// went through, and a status that is "processed" for a while. The task is
// not done and says why, nothing new is signed, and Sign finds the one swap
// once the node tells; the activity log holds it once.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { rig, useRoad, pressSign } from './road.mjs';
import { PAST_LIFETIME, swapTask, until, paidOnce } from './swap_task.mjs';

useRoad();

const NOT_KNOWN =
  'Nothing new was signed: it is not known yet whether an earlier transaction of this wallet landed. Look again, or go on if you accept the risk.';

const untold = [
  {
    name: 'the node answers "processed" for ever',
    hide: () => rig.chain.control('setStatus', { all: true, status: 'processed', forever: true }),
    tell: () => rig.chain.control('setStatus', { all: true, status: 'finalized' }),
  },
  {
    name: "the look-up fails after the service's success",
    // Neither the status nor the transaction's record answers.
    hide: async () => {
      await rig.chain.control('fault', { kind: 'rpcError', code: -32005, method: 'getSignatureStatuses' });
      await rig.chain.control('fault', { kind: 'rpcError', code: -32005, method: 'getTransaction' });
    },
    tell: () => rig.chain.control('clearFaults', {}),
  },
];

for (const { name, hide, tell } of untold) {
  test(`an agent's swap task when ${name} is not done, and Sign finds it later`, async () => {
    const t = await swapTask({ payer: 'taker', execute: {} });
    try {
      await hide();
      await pressSign();
      await until(async () => (await t.executes()) >= 1, 'the execute');
      await rig.chain.control('warp', PAST_LIFETIME);
      await until(async () => (await t.status()).error.startsWith(NOT_KNOWN), 'the task to say it is not known');
      const task = await t.status();
      assert.notEqual(task.status, 'done', JSON.stringify(task));
      assert.equal(task.signature, '');
      assert.deepEqual(t.events(), []);
      assert.equal(t.notes().length, 1);
      await tell();
      // The sheet says so and closes at once: the task, the chain and the log tell.
      await pressSign();
      await paidOnce(t);
    } finally {
      await t.close();
    }
  });
}

test("an agent's swap held at \"processed\" is done only once the chain finalizes it", async () => {
  const t = await swapTask({ payer: 'taker', execute: {} });
  try {
    await rig.chain.control('setStatus', { all: true, status: 'processed' });
    await pressSign();
    await until(async () => (await t.tokens()) === t.before - 2_500_000n, 'the swap on the chain');
    const asked = async () => (await rig.chain.control('log', { method: 'getSignatureStatuses' })).length;
    const seen = await asked();
    await until(async () => (await asked()) >= seen + 2, 'two more looks at the processed swap');
    assert.notEqual((await t.status()).status, 'done');
    assert.deepEqual(t.events(), []);
    await rig.chain.control('warp', { slots: 40 });
    await paidOnce(t);
  } finally {
    await t.close();
  }
});
