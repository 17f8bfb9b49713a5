// Starts the local chain for a Node test and talks to its control API.
//
//   import { startChain } from '../chain/client.mjs';
//   const chain = await startChain();
//   await chain.control('fund', { address, lamports: 2e9 });
//   ... chain.url, chain.nodeUrl('b') ...
//   await chain.stop();
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import readline from 'node:readline';

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'server.mjs');

export async function startChain({ genesis } = {}) {
  const args = [SERVER, '--exit-with-stdin'];
  if (genesis) args.push('--genesis', genesis);
  const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const m = line.match(/listening on (http:\/\/\S+)/);
      if (m) resolve(m[1]);
      else reject(new Error(`unexpected first line from the chain server: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`chain server exited with ${code}`)));
  });
  let id = 0;
  const control = async (method, params = {}) => {
    const res = await fetch(`${url}/control`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: ++id, method, params }),
    });
    const body = await res.json();
    if (body.error) throw new Error(`control ${method}: ${body.error.message}`);
    return body.result;
  };
  const rpc = async (method, params = [], node) => {
    const res = await fetch(node ? `${url}/node/${node}` : url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: ++id, method, params }),
    });
    return res.json();
  };
  return {
    url,
    nodeUrl: (name) => `${url}/node/${name}`,
    control,
    rpc,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    }),
  };
}
