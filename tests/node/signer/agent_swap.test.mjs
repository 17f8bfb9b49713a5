// An agent's swap task through the real MCP SDK and the real window, over
// the swap service's answers: the task is "done" only when the chain shows
// the swap landed. An answer lost after the swap landed is looked up and the
// task gets the landed signature, also when strangers' transfers name the
// wallet many times before the look-up ends, and also in a window launched
// again after the first was killed during its look-up; a success that never
// reached the chain leaves the task undone with the sentence; a gasless
// execute that failed is settled once its lifetime is over, and the task's
// note is gone. A landing the node cannot tell (a status that stays
// "processed", a look-up that fails after the service's success) leaves the
// task undone, and Sign finds the swap once the node tells. Every row reads
// the chain: the wallet paid for one swap at most, and the activity log
// holds each landed swap once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, value, dataDir } from '../mcp/mcp_home.mjs';
import { adminOk } from '../mcp/agents_home.mjs';
import {
  OWNER, PASSWORD, WSOL, rig, useRoad, desktopEnv, setup, wrapper, pressSign, taskUntil, closeWindows, vaultsOf,
  windowsGone, vault,
} from './road.mjs';

useRoad();

const FAILED = { body: { status: 'Failed', error: 'route failed', code: -1000 } };
const LOOKING = 'it is looked up on the chain before anything is signed again';
const NOT_KNOWN = 'Nothing new is signed from this wallet until it is known whether its earlier transaction landed: press Sign to look again.';
const PAST_LIFETIME = { slots: 300 };

// An agent's approved swap of 2.5 of a new token for SOL, its window open:
// what the rows read and do.
async function swapTask({ payer, execute, lines = [] }) {
  const { home, key } = await setup({ caps: ['1', '2'], levels: {}, extraConfirm: false });
  const { mint } = await rig.chain.control('createMint', { decimals: 6 });
  const { account } = await rig.chain.control('mintTo', { mint, owner: OWNER, amount: 10_000_000 });
  // The hand-off's environment, kept so that a row can launch the window again.
  const bin = wrapper(home, [`export TARN_TEST_SWAP_HOST='${rig.services.url}'`, `export -p > '${home}/handoff.env'`, ...lines]);
  await rig.services.control('reset');
  await rig.chain.control('reset');
  await rig.services.control('setOrder', { shape: 'swap', feePayer: payer });
  await rig.services.control('setExecute', execute);
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: bin, ...desktopEnv() });
  const queued = await value(s.client, 'wallet_swap', { in_mint: mint, out_mint: WSOL, amount: '2.5' });
  await adminOk(home, 'approve', queued.task_id);
  assert.equal((await value(s.client, 'wallet_task_status', { task_id: queued.task_id })).status, 'opened');
  await pressSign(undefined, { ready: true });
  const tokens = async () => {
    const held = await rig.chain.rpc('getAccountInfo', [account, { encoding: 'base64' }]);
    return Buffer.from(held.result.value.data[0], 'base64').readBigUInt64LE(64);
  };
  const before = await tokens();
  return {
    home, s, id: queued.task_id, tokens, before,
    executes: async () => (await rig.services.control('log', { service: 'swap', path: '/swap/v2/execute' })).length,
    status: () => value(s.client, 'wallet_task_status', { task_id: queued.task_id }),
    until: (done) => taskUntil(s.client, queued.task_id, done),
    // The task's notes still waiting for the chain.
    notes: () => {
      const file = path.join(dataDir(home), 'outbound.json');
      if (!fs.existsSync(file)) return [];
      return JSON.parse(fs.readFileSync(file, 'utf8')).filter((n) => n.holder === `agent-task:${queued.task_id}`);
    },
    // The activity log's lines of swaps that sold this token.
    events: () => {
      const file = path.join(home, '.config', 'tarn-wallet', 'swap-events.jsonl');
      if (!fs.existsSync(file)) return [];
      return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((e) => e.in_mint === mint);
    },
    // The window launched again as the hand-off launched it.
    relaunch: () => {
      const child = spawn('/bin/sh', ['-c', `. '${home}/handoff.env'; exec '${vault}'`], { stdio: 'ignore', detached: true });
      child.unref();
    },
    close: async () => {
      closeWindows(home);
      await s.close();
    },
  };
}

async function until(probe, what) {
  for (const end = Date.now() + 120_000; Date.now() < end;) {
    if (await probe()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`gave up waiting for ${what}`);
}

// Done with a signature the chain has, the tokens paid once, the swap logged once, no note left.
async function paidOnce(t) {
  const done = await t.until((x) => x.status === 'done');
  assert.equal(done.status, 'done', JSON.stringify(done));
  assert.equal(done.error, '');
  assert.ok((await rig.chain.rpc('getTransaction', [done.signature, { encoding: 'json' }])).result);
  assert.equal(await t.tokens(), t.before - 2_500_000n);
  assert.equal(await t.executes(), 1);
  const events = t.events();
  assert.equal(events.length, 1, JSON.stringify(events));
  assert.equal(events[0].signature, done.signature);
  assert.deepEqual(t.notes(), []);
}

const cases = [
  { name: 'landed, then HTTP 502', payer: 'taker', execute: { lostAfterLanding: 502 }, done: true },
  {
    name: 'success claimed, nothing sent', payer: 'taker', execute: { claimWithoutSending: true }, done: false,
    error: /did not land and can no longer land; nothing moved\./,
  },
  {
    name: 'gasless execute failed', payer: 'service', execute: FAILED, done: false,
    error: /did not land and can no longer land; nothing moved\./,
  },
];

for (const { name, payer, execute, done, error } of cases) {
  test(`an agent's swap task: ${name}`, async () => {
    const t = await swapTask({ payer, execute });
    try {
      await pressSign();
      await until(async () => (await t.executes()) >= 1, 'the execute');
      assert.equal(await t.executes(), 1);
      // Past every lifetime noted: what may still land can no longer.
      await rig.chain.control('warp', PAST_LIFETIME);
      if (done) return await paidOnce(t);
      const settled = await t.until((x) => x.status === 'done' || error.test(x.error));
      assert.notEqual(settled.status, 'done', JSON.stringify(settled));
      assert.match(settled.error, error);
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
    await pressSign(PASSWORD, LOOKING);
    for (let i = 0; i < 45; i += 1) await rig.chain.control('airdrop', { address: OWNER, lamports: 20_000 + i });
    await rig.chain.control('warp', PAST_LIFETIME);
    await paidOnce(t);
  } finally {
    await t.close();
  }
});

for (const payer of ['taker', 'service']) {
  test(`an agent's ${payer === 'service' ? 'gasless ' : ''}swap task killed during its look-up and launched again is paid once`, async () => {
    // The service keeps the signed swap, answers 502, and sends it later.
    const t = await swapTask({ payer, execute: { hold: true, lostAfterLanding: 502 } });
    try {
      await pressSign(PASSWORD, LOOKING);
      assert.equal(t.notes().length, 1);
      for (const pid of vaultsOf(t.home)) process.kill(pid, 'SIGKILL');
      assert.ok(await windowsGone(t.home));
      t.relaunch();
      await pressSign(PASSWORD, 'earlier transaction');
      assert.notEqual((await t.status()).status, 'done');
      assert.equal((await rig.services.control('releaseHeld')).length, 1);
      if (payer === 'service') await rig.chain.control('warp', PAST_LIFETIME);
      await paidOnce(t);
    } finally {
      await t.close();
    }
  });
}

// The node cannot tell whether the swap landed: the task is not done, and
// Sign looks again once the node tells.
const untold = [
  {
    name: 'the node answers "processed" for ever',
    hide: () => rig.chain.control('setStatus', { all: true, status: 'processed', forever: true }),
    tell: () => rig.chain.control('setStatus', { all: true, status: 'finalized' }),
  },
  {
    name: "the look-up fails after the service's success",
    hide: () => rig.chain.control('fault', { kind: 'rpcError', code: -32005, method: 'getSignatureStatuses' }),
    tell: () => rig.chain.control('clearFaults', {}),
  },
];

for (const { name, hide, tell } of untold) {
  test(`an agent's swap task when ${name} is not done, and is found by Sign later`, async () => {
    const t = await swapTask({ payer: 'taker', execute: {} });
    try {
      await hide();
      await pressSign();
      await until(async () => (await t.executes()) >= 1, 'the execute');
      await rig.chain.control('warp', PAST_LIFETIME);
      const untoldTask = await t.until((x) => x.error.includes(NOT_KNOWN));
      assert.notEqual(untoldTask.status, 'done', JSON.stringify(untoldTask));
      assert.equal(untoldTask.signature, '');
      assert.deepEqual(t.events(), []);
      assert.equal(t.notes().length, 1);
      await tell();
      await pressSign(PASSWORD, 'Confirmed on Solana');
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
