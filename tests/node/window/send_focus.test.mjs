// "Review send" pressed from the keyboard while an earlier transaction of the
// wallet may still land, read as a screen reader reads the window (the
// accessibility bus): while the page looks it up the focus stays on a node
// of the window, the status line that says what it waits for, and once the
// chain tells, the review that opens has it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startChain } from '../../chain/client.mjs';
import { freshHome, dataDir } from '../mcp/mcp_home.mjs';
import { addWallet, PHRASE, PASSWORD, OWNER, BOUND_MS } from '../signer/road.mjs';
import { launch, startBus, startDisplay, stop, windowEnv } from './desktop.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// words::waiting, as the status line begins.
const kWaiting = "Looking up on the chain what became of this wallet's earlier transaction (";

const chain = await startChain();
after(() => chain.stop());

// The person at the window: one JSON line per report, standard input to go on.
function person(args, env) {
  const child = spawn('/usr/bin/python3', [path.join(here, 'send_focus.py'), ...args], {
    env: { PATH: '/usr/bin:/bin', HOME: process.env.HOME, ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  const waiters = [];
  child.stdout.on('data', (d) => {
    out += d;
    const lines = out.split('\n');
    out = lines.pop();
    for (const line of lines) waiters.shift()?.resolve(JSON.parse(line));
  });
  child.stderr.on('data', (d) => { err += d; });
  const timer = setTimeout(() => child.kill('SIGKILL'), 2 * BOUND_MS);
  child.on('close', (code) => {
    clearTimeout(timer);
    for (const w of waiters.splice(0)) w.reject(new Error(`send_focus.py ended (${code}): ${err}`));
  });
  return {
    next: () => new Promise((resolve, reject) => waiters.push({ resolve, reject })),
    goOn: () => child.stdin.write('\n'),
    child,
  };
}

test('the look-up before the review keeps a focused node a screen reader reads', async () => {
  const home = freshHome({ rpcUrl: chain.url });
  addWallet(home, 'Main', PHRASE);
  await chain.control('fund', { address: OWNER, lamports: 2_000_000_000 });
  // An earlier send of the wallet whose answer was lost: signed, never taken,
  // its blockhash still valid, so the look-up waits until the chain is past it.
  const from = (await chain.control('keypair')).address;
  await chain.control('fund', { address: from, lamports: 1_000_000_000 });
  const to = (await chain.control('keypair')).address;
  const lost = await chain.control('signedTransfer', { from, to, lamports: 1000 });
  const info = await chain.control('info');
  const latest = (await chain.rpc('getLatestBlockhash', [])).result.value;
  const record = path.join(dataDir(home), 'outbound.json');
  fs.writeFileSync(record, JSON.stringify([{
    id: 'lost-send', holder: 'send-page', request: `SOL 1000 ${to}`, node: chain.url, network: info.genesis,
    cluster: 'Custom', custom_url: chain.url, wallet: OWNER, noted: Math.floor(Date.now() / 1000), accepted: false,
    signature: lost.signature, blockhash: latest.blockhash, last_valid_height: latest.lastValidBlockHeight,
    paid: `0.000001 SOL to ${to}`,
  }]), { mode: 0o600 });

  const display = await startDisplay();
  const bus = await startBus();
  const window = launch(windowEnv(home, display, {
    DBUS_SESSION_BUS_ADDRESS: bus,
    GTK_A11Y: 'atspi',
    TARN_SEND_DEST: to,
    TARN_SEND_AMOUNT: '0.1',
  }));
  try {
    const at = person([PASSWORD, String(window.pid), kWaiting], { DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus });
    const waiting = await at.next();
    assert.deepEqual(waiting.seen, [waiting.focus], 'the focus moved during the wait');
    assert.equal(waiting.focus?.[0], 'label', JSON.stringify(waiting));
    assert.ok(waiting.focus[1].startsWith(kWaiting), waiting.focus[1]);

    // Past its lifetime it can no longer land: the review opens.
    await chain.control('warp', { slots: 300 });
    at.goOn();
    const shown = await at.next();
    assert.ok(shown.focus.some(([role, name]) => role === 'push button' && name.includes('Cancel')), JSON.stringify(shown));
    assert.equal((await chain.control('log', { method: 'sendTransaction' })).length, 0);
    at.child.kill('SIGTERM');
  } catch (e) {
    e.message += `\nthe window said: ${window.stderrText}`;
    throw e;
  } finally {
    await stop(window);
  }
});
