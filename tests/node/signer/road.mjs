// The road of an agent's spend as its host drives it, shared by the signer's
// end-to-end tests: the local chain, the service stand-ins, a private X
// server and session bus; homes with wallets and an agent; the person at the
// window played through the accessibility tree (press_sign.py).
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { startChain } from '../../chain/client.mjs';
import { startServices } from '../../services/client.mjs';
import { freshHome, value, dataDir } from '../mcp/mcp_home.mjs';
import { adminOk } from '../mcp/agents_home.mjs';
import { startDisplay, startBus, vault } from '../window/desktop.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
export const OTHER_PHRASE = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
export const PASSWORD = 'correct horse';
export const OWNER = 'HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk';
export const WSOL = 'So11111111111111111111111111111111111111112';
export { vault };
const suppressions = path.join(here, '..', 'window', 'fontconfig.supp');
// Only a broken run takes this long: a loaded machine under the sanitizers needs seconds.
export const BOUND_MS = 120_000;

// Filled by the file's `before`: { chain, services, display, bus }.
export const rig = {};
const homes = [];

// Starts the chain, the services, the display and the bus around a test file.
export function useRoad() {
  before(async () => {
    rig.chain = await startChain();
    rig.services = await startServices({ chain: rig.chain.url });
    rig.display = await startDisplay();
    rig.bus = await startBus();
  });
  after(async () => {
    for (const home of homes) for (const pid of vaultsOf(home)) try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
    await rig.services?.stop();
    await rig.chain?.stop();
  });
}

// Every wallet window started for this home, whoever started it.
export function vaultsOf(home) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (fs.readlinkSync(`/proc/${name}/exe`) !== vault) continue;
      if (fs.readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) out.push(Number(name));
    } catch { /* gone or not ours */ }
  }
  return out;
}

// Ends this home's windows (a sheet that can never sign stays open).
export function closeWindows(home) {
  for (const pid of vaultsOf(home)) try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ }
}

export const desktopEnv = () => ({
  DISPLAY: rig.display, DBUS_SESSION_BUS_ADDRESS: rig.bus, GSK_RENDERER: 'cairo', LSAN_OPTIONS: `suppressions=${suppressions}`,
});

export function sanitizerEnv() {
  const env = {};
  for (const k of ['ASAN_OPTIONS', 'UBSAN_OPTIONS']) if (process.env[k]) env[k] = process.env[k];
  return env;
}

// Adds a wallet of `phrase` behind PASSWORD; its {id, address}.
export function addWallet(home, name, phrase) {
  const added = spawnSync(vault, ['--add-wallet'], {
    input: JSON.stringify({ name, password: PASSWORD, phrase }),
    env: { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), ...sanitizerEnv() },
  });
  const reply = JSON.parse(added.stdout.toString());
  assert.ok(reply.address, added.stderr.toString());
  return reply;
}

// Changes every wallet record of the home.
export function editWallets(home, change) {
  const file = path.join(dataDir(home), 'wallets.json');
  const store = JSON.parse(fs.readFileSync(file, 'utf8'));
  for (const w of store.wallets) change(w);
  fs.writeFileSync(file, JSON.stringify(store, null, 2));
}

// A home with the wallet "Main" of the test phrase behind PASSWORD and the
// wallets of `more` ([name, phrase] each), all funded on the chain, and one
// agent: on the first of `more` when there are more, else on "Main".
export async function setup({ caps, levels, extraConfirm = true, more = [] }) {
  const home = freshHome({ rpcUrl: rig.chain.url });
  homes.push(home);
  const reply = addWallet(home, 'Main', PHRASE);
  assert.equal(reply.address, OWNER);
  const others = more.map(([name, phrase]) => addWallet(home, name, phrase));
  // The owner has turned off the extra confirm of risky mints for this wallet.
  if (!extraConfirm) editWallets(home, (w) => { w.token2022_extra_confirm = false; });
  for (const w of [reply, ...others]) await rig.chain.control('fund', { address: w.address, lamports: 3_000_000_000 });
  const bound = others.length > 0 ? others[0] : reply;
  const { agent, key } = await adminOk(home, 'create', 'bot', bound.id, ...caps);
  for (const [tool, level] of Object.entries(levels)) await adminOk(home, 'set-level', agent.id, tool, level);
  return { home, agent, key, walletId: reply.id, others };
}

// A wrapper the tool server starts instead of the wallet: the shell lines run
// first, then the wallet with the same arguments.
export function wrapper(home, lines) {
  const file = path.join(home, 'tarn-vault');
  fs.writeFileSync(file, `#!/bin/sh\n${lines.join('\n')}\nexec '${vault}' "$@"\n`, { mode: 0o755 });
  return file;
}

// The person at the window: types the password and presses Sign once Sign
// is usable; with `ready`, only waits until it is; with `sheet`, prints the
// sheet's texts once Sign is usable; with `wait`, the texts once one holds it;
// with `press`, presses that button instead of Sign.
export function pressSign(expect, { ready = false, sheet = false, wait, press } = {}) {
  let args;
  if (press !== undefined) args = ['--press', press, ...(expect ? [expect] : [])];
  else if (wait !== undefined) args = ['--wait', wait];
  else if (sheet) args = ['--sheet'];
  else if (ready) args = ['--ready'];
  else args = [PASSWORD, ...(expect ? [expect] : [])];
  return new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/python3', [path.join(here, 'press_sign.py'), ...args], {
      env: { PATH: '/usr/bin:/bin', HOME: process.env.HOME, DISPLAY: rig.display, DBUS_SESSION_BUS_ADDRESS: rig.bus },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), BOUND_MS);
    child.on('close', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(out); else reject(new Error(`press_sign: ${code} ${out}${err}`));
    });
  });
}

// The sheet's texts, in tree order.
export async function sheetTexts(opts) {
  return JSON.parse(await pressSign(undefined, opts));
}

export async function taskUntil(client, taskId, done) {
  const end = Date.now() + BOUND_MS;
  for (;;) {
    const task = await value(client, 'wallet_task_status', { task_id: taskId });
    if (done(task) || Date.now() > end) return task;
    await sleep(100);
  }
}

export async function windowsGone(home) {
  const end = Date.now() + BOUND_MS;
  while (vaultsOf(home).length > 0 && Date.now() < end) await sleep(50);
  return vaultsOf(home).length === 0;
}
