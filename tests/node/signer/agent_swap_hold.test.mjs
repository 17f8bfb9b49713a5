// What holds an agent's swap task and what frees it, through the real MCP
// SDK and the real windows: the task's note ended by another window's Sign
// (a person's send from the same wallet) frees the task once it expired,
// and the task is signed again and paid once; a note the chain cannot tell
// is the person's to let go on the task's sheet (the agent never chooses),
// after which the sheet signs the same order on, and the swap is paid and
// recorded once; a gasless swap whose answer was lost holds the task until
// the task's sheet, opened again after a stranger's flood of transfers,
// finds it landed through a few pages of history. Every row reads the chain
// and the activity log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import web3 from '@solana/web3.js';

import { OWNER, rig, useRoad, pressSign, sheetTexts, desktopEnv, sanitizerEnv, vault, vaultsOf, windowsGone } from './road.mjs';
import { LANDED_BEFORE, LOOKING, PAST_LIFETIME, swapTask, until, paidOnce } from './swap_task.mjs';

useRoad();

const NOT_KNOWN =
  'Nothing new was signed: it is not known yet whether an earlier transaction of this wallet landed. Look again, or go on if you accept the risk.';
const GO_ON = 'Go on anyway';
// A stranger's flood, as the window tests have it (tests/ui/support/lost_swap.hpp):
// more transfers than a look-up once counted before it gave up for good.
const FLOOD = 10_050;
// What a look-up through it may ask of the node: the history in pages of a
// thousand signatures (outbound::kHistoryPageSize), the flood's full pages
// and the one that passes the note's slot; the transactions of the note's
// own slots, a few (kFloodTransactionsRead there). Never one per transfer.
const HISTORY_PAGES = Math.floor(FLOOD / 1_000) + 1;
const TRANSACTIONS_READ = 3;

// A window of the same home with only `env` beside the desktop's: a person's
// signer request, or the wallet window.
function launchIn(home, env) {
  const child = spawn(vault, [], {
    env: { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), ...desktopEnv(), ...sanitizerEnv(), ...env },
    stdio: 'ignore',
    detached: true,
  });
  child.unref();
}

async function killWindows(home) {
  for (const pid of vaultsOf(home)) process.kill(pid, 'SIGKILL');
  assert.ok(await windowsGone(home));
}

test("an agent's swap task whose note another window's Sign ended is signed again once it expired, and paid once", async () => {
  // The service keeps the signed swap and answers 502; it never sends it.
  const t = await swapTask({ payer: 'taker', execute: { hold: true, lostAfterLanding: 502 } });
  try {
    await pressSign(LOOKING);
    await killWindows(t.home);
    assert.equal(t.notes().length, 1);

    // A person's send from the same wallet waits for the task's note, which
    // can no longer land once its lifetime is over: that Sign ends it, and
    // its window's end hook frees the task.
    const payee = web3.Keypair.generate().publicKey.toBase58();
    launchIn(t.home, { TARN_SIGNER: '1', TARN_SEND_DEST: payee, TARN_SEND_AMOUNT: '0.01' });
    await pressSign('earlier transaction');
    await rig.chain.control('warp', PAST_LIFETIME);
    await until(async () => (await rig.chain.rpc('getBalance', [payee])).result.value === 10_000_000, 'the person\'s send');
    await until(async () => t.notes().length === 0, 'the task\'s note to end');
    assert.deepEqual(t.allNotes().map((n) => n.end), ['expired']);
    const freed = await t.status();
    assert.notEqual(freed.status, 'done', JSON.stringify(freed));
    assert.match(freed.error, /did not land/);
    await killWindows(t.home);

    // The task's window again: its run was freed, so Sign signs it anew.
    await rig.services.control('setExecute', { hold: false, lostAfterLanding: null });
    t.relaunch();
    await pressSign();
    const done = await t.until((x) => x.status === 'done');
    assert.equal(done.status, 'done', JSON.stringify(done));
    assert.ok((await rig.chain.rpc('getTransaction', [done.signature, { encoding: 'json' }])).result);
    assert.equal(await t.tokens(), t.before - 2_500_000n);
    assert.equal(await t.executes(), 2);
    const events = t.events();
    assert.equal(events.length, 1, JSON.stringify(events));
    assert.equal(events[0].signature, done.signature);
    assert.deepEqual(t.notes(), []);
  } finally {
    await t.close();
  }
});

test("an agent's swap task whose landing the chain cannot tell is the person's to let go; the sheet signs the same swap on, and it is paid and recorded once", async () => {
  const t = await swapTask({ payer: 'taker', execute: { hold: true, lostAfterLanding: 502 } });
  try {
    // Neither the status nor the transaction's record answers.
    await rig.chain.control('fault', { kind: 'rpcError', code: -32005, method: 'getSignatureStatuses' });
    await rig.chain.control('fault', { kind: 'rpcError', code: -32005, method: 'getTransaction' });
    await pressSign();
    await until(async () => (await t.status()).error.startsWith(NOT_KNOWN), 'the task to say it is not known');
    // The agent is told why it waits; it never chooses.
    assert.notEqual((await t.status()).status, 'done');
    const [old] = t.notes();
    assert.ok(old && !old.let_go, JSON.stringify(t.allNotes()));

    // The person goes on: the old note holds nothing more, and the sheet
    // signs the order it showed again: the very transaction let go, so only
    // one of the two copies can land.
    await rig.chain.control('clearFaults', {});
    await rig.services.control('setExecute', { hold: false, lostAfterLanding: null });
    await pressSign(undefined, { press: GO_ON });
    const done = await t.until((x) => x.status === 'done');
    assert.equal(done.status, 'done', JSON.stringify(done));
    assert.equal(done.signature, old.signature);
    assert.equal(await t.executes(), 2);
    assert.ok(t.allNotes().find((n) => n.id === old.id).let_go > 0);

    // The held copy comes too late for the chain. The next start of the
    // wallet window still looks the let-go note up and ends it, and the
    // swap is recorded and paid once.
    await rig.services.control('releaseHeld');
    await killWindows(t.home);
    launchIn(t.home, {});
    await until(async () => t.allNotes().every((n) => n.end === 'landed'), 'every note of the task to end landed');
    const events = t.events();
    assert.deepEqual(events.map((e) => e.signature), [done.signature]);
    assert.equal(await t.tokens(), t.before - 2_500_000n);
  } finally {
    await t.close();
  }
});

test("an agent's gasless swap whose answer was lost, its sheet closed and then a stranger's flood after its lifetime, is found landed by the task's sheet opened again: done, paid once", async () => {
  const t = await swapTask({ payer: 'service', execute: { lostAfterLanding: 502 } });
  try {
    await pressSign(LOOKING);
    await killWindows(t.home);
    assert.equal(t.notes().length, 1);
    await rig.chain.control('warp', PAST_LIFETIME);
    await rig.chain.control('airdrops', { address: OWNER, count: FLOOD });
    await rig.chain.control('clearLog', {});

    // The task's sheet again: Sign looks first, finds the swap and signs nothing.
    t.relaunch();
    await pressSign(LANDED_BEFORE);
    // The look-up's requests, read before the checks below ask the node anything.
    const asked = async (method) => (await rig.chain.control('log', { method })).length;
    const pages = await asked('getSignaturesForAddress');
    const read = await asked('getTransaction');
    assert.ok(pages <= HISTORY_PAGES, `${pages} pages of history`);
    assert.ok(read <= TRANSACTIONS_READ, `${read} transactions read`);
    await paidOnce(t);
    await sheetTexts({ wait: LANDED_BEFORE });
    assert.deepEqual(t.allNotes().map((n) => n.told), [true]);
  } finally {
    await t.close();
  }
});
