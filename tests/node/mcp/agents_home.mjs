// Agents, tasks and the stand-in wallet for the Node tests of tarn-mcp: the
// admin command line run as a process, a stand-in for tarn-vault that
// records how it was started, and a home with an agent on a funded wallet.
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import web3 from '@solana/web3.js';

import { startChain } from '../../chain/client.mjs';
import { freshHome, transcript, watchRecord } from './mcp_home.mjs';

export const configDir = (home) => path.join(home, '.config', 'tarn-wallet');
export const readAgents = (home) => JSON.parse(fs.readFileSync(path.join(configDir(home), 'agents.json'), 'utf8'));
export const readTasks = (home) => JSON.parse(fs.readFileSync(path.join(configDir(home), 'agent-tasks.json'), 'utf8')).tasks;

// One admin command; its one output line parsed.
export async function admin(home, ...args) {
  const { status, stdout, stderr } = await transcript(home, '', {}, ['admin', ...args]);
  let json;
  try { json = JSON.parse(stdout); } catch { json = undefined; }
  return { status, stdout, stderr, json };
}

export async function adminOk(home, ...args) {
  const r = await admin(home, ...args);
  if (r.status !== 0) throw new Error(`admin ${args.join(' ')}: ${r.stdout}${r.stderr}`);
  return r.json;
}

// The stand-in wallet: a shell script that writes what it was started with
// under $HOME/vault-runs/<pid>/, moved into place whole when done. The
// descriptors are listed by a child shell that opens the output itself: the
// script's own redirections would show in its table.
const STANDIN = `#!/bin/sh
PATH=/usr/bin:/bin
runs="$HOME/vault-runs"
mkdir -p "$runs"
tmp="$runs/.$$"
mkdir "$tmp"
sh -c 'ls -l "/proc/$0/fd/" > "$1"' "$$" "$tmp/fds"
cat /proc/$$/environ > "$tmp/environ"
cat /proc/$$/stat > "$tmp/stat"
echo $# > "$tmp/argc"
mv "$tmp" "$runs/$$"
`;

export function installStandin(dir, name = 'tarn-vault') {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  fs.writeFileSync(file, STANDIN, { mode: 0o755 });
  return file;
}

// The fields of a /proc stat text after "pid (comm) ": state, ppid, pgrp, session, ...
function statFields(text) {
  return text.slice(text.lastIndexOf(')') + 2).split(' ');
}

// The session a live process belongs to.
export function sessionOf(pid) {
  return Number(statFields(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'))[3]);
}

function readRun(dir) {
  const env = {};
  for (const entry of fs.readFileSync(path.join(dir, 'environ'), 'latin1').split('\0')) {
    if (!entry) continue;
    const eq = entry.indexOf('=');
    env[entry.slice(0, eq)] = Buffer.from(entry.slice(eq + 1), 'latin1').toString('utf8');
  }
  const fds = {};
  for (const line of fs.readFileSync(path.join(dir, 'fds'), 'utf8').split('\n')) {
    const m = line.match(/ (\d+) -> (.*)$/);
    if (m) fds[m[1]] = m[2];
  }
  const fields = statFields(fs.readFileSync(path.join(dir, 'stat'), 'utf8'));
  return {
    pid: Number(path.basename(dir)),
    env,
    fds,
    argc: Number(fs.readFileSync(path.join(dir, 'argc'), 'utf8')),
    session: Number(fields[3]),
  };
}

// The finished runs of the stand-in in this home, oldest pid first.
export function runs(home) {
  const dir = path.join(home, 'vault-runs');
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).filter((n) => /^\d+$/.test(n)).map((n) => readRun(path.join(dir, n)))
    .sort((a, b) => a.pid - b.pid);
}

// Waits until `count` runs are recorded; the server does not wait for its
// wallet. The bound only turns a run that never comes into a failure rather
// than a hang: a loaded machine may take seconds to start a shell.
export async function waitRuns(home, count, ms = 90_000) {
  const end = Date.now() + ms;
  for (;;) {
    const r = runs(home);
    if (r.length >= count || Date.now() > end) return r;
    await sleep(25);
  }
}

// The children of a process, from /proc.
export function childrenOf(pid) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let fields;
    try { fields = statFields(fs.readFileSync(`/proc/${name}/stat`, 'utf8')); } catch { continue; }
    if (Number(fields[1]) === pid) out.push({ pid: Number(name), state: fields[0] });
  }
  return out;
}

// The local chain with a funded owner (5 SOL) and a fresh payee address, for
// a test file's before(); its after() stops the chain.
export async function chainWithOwner() {
  const chain = await startChain();
  const { address: owner } = await chain.control('keypair');
  await chain.control('fund', { address: owner, lamports: 5_000_000_000 });
  return { chain, owner, payee: web3.Keypair.generate().publicKey.toBase58() };
}

// A home on the chain with the one wallet "w-main" of `owner`, an agent "bot"
// on it with these caps and tool levels, and the stand-in wallet program.
export async function agentHome(chain, owner, { caps = ['5', '10'], levels = {} } = {}) {
  const home = freshHome({ rpcUrl: chain.url, wallets: { version: 1, wallets: [watchRecord('w-main', owner, 'mnemonic')], active_id: 'w-main' } });
  const { agent, key } = await adminOk(home, 'create', 'bot', 'w-main', ...caps);
  for (const [tool, level] of Object.entries(levels)) await adminOk(home, 'set-level', agent.id, tool, level);
  const vault = installStandin(path.join(home, 'bin'));
  return { home, agent, key, vault };
}
