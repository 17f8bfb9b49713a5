// Agents, tasks and the stand-in wallet for the Node tests of tarn-mcp: the
// admin command line run as a process, a client with its own working folder,
// and a stand-in for tarn-vault that records how it was started.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { binary, serverEnv } from './mcp_home.mjs';

export const configDir = (home) => path.join(home, '.config', 'tarn-wallet');
export const readAgents = (home) => JSON.parse(fs.readFileSync(path.join(configDir(home), 'agents.json'), 'utf8'));
export const readTasks = (home) => JSON.parse(fs.readFileSync(path.join(configDir(home), 'agent-tasks.json'), 'utf8')).tasks;

// One admin command; its one output line parsed.
export function admin(home, ...args) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['admin', ...args], { env: serverEnv(home), stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('error', reject);
    child.on('close', (status) => {
      const stdout = Buffer.concat(out).toString('utf8');
      const stderr = Buffer.concat(err).toString('utf8');
      let json;
      try { json = JSON.parse(stdout); } catch { json = undefined; }
      resolve({ status, stdout, stderr, json });
    });
  });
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
  // pid (comm) state ppid pgrp session ...
  const stat = fs.readFileSync(path.join(dir, 'stat'), 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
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

// Waits until `count` runs are recorded; the server does not wait for its wallet.
export async function waitRuns(home, count, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const r = runs(home);
    if (r.length >= count || Date.now() > end) return r;
    await sleep(25);
  }
}

// The official client on a server started in `home`, with an optional working folder.
export async function connectAgent(home, env = {}, { cwd } = {}) {
  const transport = new StdioClientTransport({ command: binary, env: serverEnv(home, env), stderr: 'pipe', cwd });
  let stderr = '';
  transport.stderr?.on('data', (d) => { stderr += d; });
  const client = new Client({ name: 'tarn-agent-test', version: '1.0.0' });
  await client.connect(transport);
  return { client, pid: transport.pid, stderr: () => stderr, close: () => client.close() };
}

// The children of a process, from /proc.
export function childrenOf(pid) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch { continue; }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[1]) === pid) out.push({ pid: Number(name), state: fields[0] });
  }
  return out;
}
