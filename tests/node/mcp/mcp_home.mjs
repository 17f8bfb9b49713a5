// Runs the built tarn-mcp for Node tests: a temporary HOME per server with its
// wallets, settings and contacts files, the official MCP client over stdio,
// and plain pipes for what the client hides.
import { after } from 'node:test';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const binary = path.join(process.env.TARN_BINARY_DIR, 'server', 'tarn-mcp');

const homes = [];
// Servers still connected when the file's tests end, as after a failed
// assertion: their open pipes would keep this process, and CTest, waiting.
const servers = new Set();
after(async () => {
  await Promise.allSettled([...servers].map((close) => close()));
  for (const h of homes) fs.rmSync(h, { recursive: true, force: true });
});

export function dataDir(home) {
  return path.join(home, '.local', 'share', 'tarn-wallet');
}

export function watchRecord(id, address, keyType = 'watch') {
  return {
    id, name: `${id} name`, address, key_type: keyType, derivation_path: '', mnemonic: null,
    max_sol_per_tx: 0.0, token2022_extra_confirm: true, max_usd_per_tx: 0.0, daily_usd_cap: 0.0,
    block_infinite_approve: true,
  };
}

// A HOME whose settings point the server at `rpcUrl`, with the other keys of
// `settings`. `wallets` is the store object or a raw text; `contacts` and
// `agents` are written when given.
export function freshHome({ rpcUrl, settings = {}, wallets, contacts, agents } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarn-mcp-'));
  homes.push(home);
  fs.mkdirSync(dataDir(home), { recursive: true });
  if (rpcUrl) {
    fs.writeFileSync(path.join(dataDir(home), 'settings.json'),
      JSON.stringify({ cluster: 'Custom', custom_rpc: rpcUrl, ...settings }));
  }
  if (wallets !== undefined) {
    fs.writeFileSync(path.join(dataDir(home), 'wallets.json'),
      typeof wallets === 'string' ? wallets : JSON.stringify(wallets, null, 2));
  }
  if (contacts) fs.writeFileSync(path.join(dataDir(home), 'contacts.json'), JSON.stringify({ contacts }));
  if (agents) {
    fs.mkdirSync(path.join(home, '.config', 'tarn-wallet'), { recursive: true });
    fs.writeFileSync(path.join(home, '.config', 'tarn-wallet', 'agents.json'), JSON.stringify(agents));
  }
  return home;
}

export function serverEnv(home, extra = {}) {
  const env = { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), ...extra };
  for (const k of ['ASAN_OPTIONS', 'UBSAN_OPTIONS']) if (process.env[k]) env[k] = process.env[k];
  return env;
}

// The official client, connected to a server started in `home`, with an
// optional working folder.
export async function connect(home, extraEnv = {}, { cwd } = {}) {
  const transport = new StdioClientTransport({ command: binary, env: serverEnv(home, extraEnv), stderr: 'pipe', cwd });
  let stderr = '';
  transport.stderr?.on('data', (d) => { stderr += d; });
  const client = new Client({ name: 'tarn-test', version: '1.0.0' });
  const close = async () => {
    servers.delete(close);
    await client.close();
  };
  servers.add(close);
  await client.connect(transport);
  return { client, pid: transport.pid, stderr: () => stderr, close };
}

// A tool call's text and error flag; the text parsed when the call succeeded.
export async function call(client, name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  if (r.content.length !== 1 || r.content[0].type !== 'text') throw new Error(`odd tool result ${JSON.stringify(r)}`);
  const text = r.content[0].text;
  return r.isError ? { error: text } : { value: JSON.parse(text), text };
}

export async function value(client, name, args = {}) {
  const r = await call(client, name, args);
  if (r.error !== undefined) throw new Error(`${name} failed: ${r.error}`);
  return r.value;
}

export async function error(client, name, args = {}) {
  const r = await call(client, name, args);
  if (r.error === undefined) throw new Error(`${name} answered ${r.text}`);
  return r.error;
}

// Feeds raw bytes to a server over plain pipes, closes its input and
// collects everything it wrote.
export function transcript(home, input, extraEnv = {}, args = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { env: serverEnv(home, extraEnv), stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    child.on('error', reject);
    child.on('close', (status, signal) => resolve({
      status, signal, stdout: Buffer.concat(out).toString('utf8'), stderr: Buffer.concat(err).toString('utf8'),
    }));
    child.stdin.on('error', () => {});
    child.stdin.end(input);
  });
}
