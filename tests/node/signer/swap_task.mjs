// An agent's approved swap task with its window open, for the signer's swap
// tests: what a row reads of the chain, the service, the task, the record of
// what left and the activity log, and how it launches the window again.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { connect, value, dataDir } from '../mcp/mcp_home.mjs';
import { adminOk } from '../mcp/agents_home.mjs';
import { OWNER, WSOL, rig, desktopEnv, setup, wrapper, pressSign, taskUntil, closeWindows, vault } from './road.mjs';

export const LOOKING = 'it is looked up on the chain before anything is signed again';
// What a sheet says that finds its request landed before (words::already_landed).
export const LANDED_BEFORE = 'This was sent before, and its transaction ';
export const PAST_LIFETIME = { slots: 300 };

// An agent's approved swap of 2.5 of a new token for SOL, its window open:
// what the rows read and do.
export async function swapTask({ payer, execute, lines = [] }) {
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
    // The task's notes still waiting for the chain, and every one of them.
    notes: () => taskNotes(home, queued.task_id).filter((n) => !n.end),
    allNotes: () => taskNotes(home, queued.task_id),
    settings: (change) => {
      const file = path.join(dataDir(home), 'settings.json');
      fs.writeFileSync(file, JSON.stringify(change(JSON.parse(fs.readFileSync(file, 'utf8')))));
    },
    // The activity log's lines of swaps that sold this token.
    events: () => {
      const file = path.join(home, '.config', 'tarn-wallet', 'swap-events.jsonl');
      if (!fs.existsSync(file)) return [];
      return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((e) => e.in_mint === mint);
    },
    // The window launched again as the hand-off launched it.
    relaunch: () => {
      // Only what the hand-off gave: the test's own variables are no part of the task.
      const child = spawn('/bin/sh', ['-c', `. '${home}/handoff.env'; exec '${vault}'`], { env: {}, stdio: 'ignore', detached: true });
      child.unref();
    },
    close: async () => {
      closeWindows(home);
      await s.close();
    },
  };
}

// The record's notes of a task (ended ones stay a day, with their end).
function taskNotes(home, taskId) {
  const file = path.join(dataDir(home), 'outbound.json');
  if (!fs.existsSync(file)) return [];
  return JSON.parse(fs.readFileSync(file, 'utf8')).filter((n) => n.holder === `agent-task:${taskId}`);
}

// Polls until `probe` holds; a look-up that waits out a lifetime and a bounded
// time more takes a minute or two under the sanitizers.
export async function until(probe, what, ms = 240_000) {
  for (const end = Date.now() + ms; Date.now() < end;) {
    if (await probe()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`gave up waiting for ${what}`);
}

// Done with a signature the chain has, the tokens paid once, the swap logged once, no note left open.
export async function paidOnce(t) {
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

