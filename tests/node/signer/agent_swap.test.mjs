// An agent's swap task through the real MCP SDK and the real window, over
// the swap service's answers: the task is "done" only when the chain shows
// the swap landed. An answer lost after the swap landed is looked up and the
// task gets the landed signature, also when strangers' transfers name the
// wallet many times before the look-up ends, and also in a window launched
// again after the first was killed during its look-up; a success that never
// reached the chain leaves the task undone with the sentence; a gasless
// execute that failed is settled once its lifetime is over, and the task's
// note is gone. Every row reads the chain: the wallet paid for one swap at
// most, and the activity log holds each landed swap once.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { OWNER, rig, useRoad, pressSign, sheetTexts, vaultsOf, windowsGone } from './road.mjs';
import { LANDED_BEFORE, LOOKING, PAST_LIFETIME, swapTask, until, paidOnce } from './swap_task.mjs';

useRoad();

const FAILED = { body: { status: 'Failed', error: 'route failed', code: -1000 } };
const NOT_LANDED = /did not land and can no longer land; nothing moved\./;
const cases = [
  { name: 'landed, then HTTP 502', payer: 'taker', execute: { lostAfterLanding: 502 }, done: true },
  { name: 'success claimed, nothing sent', payer: 'taker', execute: { claimWithoutSending: true }, done: false },
  { name: 'gasless execute failed', payer: 'service', execute: FAILED, done: false },
];

for (const { name, payer, execute, done } of cases) {
  test(`an agent's swap task: ${name}`, async () => {
    const t = await swapTask({ payer, execute });
    try {
      await pressSign();
      await until(async () => (await t.executes()) >= 1, 'the execute');
      assert.equal(await t.executes(), 1);
      // Past every lifetime noted: what may still land can no longer.
      await rig.chain.control('warp', PAST_LIFETIME);
      if (done) return await paidOnce(t);
      const settled = await t.until((x) => x.status === 'done' || NOT_LANDED.test(x.error));
      assert.notEqual(settled.status, 'done', JSON.stringify(settled));
      assert.match(settled.error, NOT_LANDED);
      assert.equal(settled.signature, '');
      assert.equal(await t.tokens(), t.before);
      assert.deepEqual(t.events(), []);
      // Nothing may still land: the task holds no note that keeps it from being signed again.
      assert.deepEqual(t.notes(), []);
    } finally {
      await t.close();
    }
  });
}

test("an agent's gasless swap found behind more than 40 transfers naming the wallet is done, paid once", async () => {
  const t = await swapTask({ payer: 'service', execute: { errorAfterLanding: true } });
  try {
    await pressSign(LOOKING);
    for (let i = 0; i < 45; i += 1) await rig.chain.control('airdrop', { address: OWNER, lamports: 20_000 + i });
    await rig.chain.control('warp', PAST_LIFETIME);
    await paidOnce(t);
  } finally {
    await t.close();
  }
});

// Launched again through the node the task was sent through spelled with a
// trailing "/", or through another endpoint of the same network: the note
// holds the wallet on the network, whatever the endpoint.
const relaunches = [
  { payer: 'taker', node: (url) => url, how: '' },
  { payer: 'service', node: (url) => `${url}/`, how: ' through the node with a trailing slash' },
  { payer: 'taker', node: () => rig.chain.nodeUrl('other'), how: ' through another endpoint of the network' },
];
for (const { payer, node, how } of relaunches) {
  test(`an agent's ${payer === 'service' ? 'gasless ' : ''}swap task killed during its look-up and launched again${how} is paid once`, async () => {
    // The service keeps the signed swap, answers 502, and sends it later.
    const t = await swapTask({ payer, execute: { hold: true, lostAfterLanding: 502 } });
    try {
      await pressSign(LOOKING);
      assert.equal(t.notes().length, 1);
      for (const pid of vaultsOf(t.home)) process.kill(pid, 'SIGKILL');
      assert.ok(await windowsGone(t.home));
      t.settings((s) => ({ ...s, custom_rpc: node(rig.chain.url) }));
      t.relaunch();
      // The new window's Sign looks the note up first, and signs nothing meanwhile.
      await pressSign('earlier transaction');
      assert.notEqual((await t.status()).status, 'done');
      assert.equal((await rig.services.control('releaseHeld')).length, 1);
      if (payer === 'service') await rig.chain.control('warp', PAST_LIFETIME);
      await paidOnce(t);
      // The sheet says so: it was told once, by that window.
      await sheetTexts({ wait: LANDED_BEFORE });
      assert.deepEqual(t.allNotes().map((n) => n.told), [true]);
    } finally {
      await t.close();
    }
  });
}
