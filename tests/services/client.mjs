// Starts the local services for a Node test and talks to their control API.
//
//   import { startServices } from '../../services/client.mjs';
//   const services = await startServices({ chain: chain.url });
//   await services.control('setMarkets', { coins: [...] });
//   ... services.url ...
//   await services.stop();
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import readline from 'node:readline';

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'server.mjs');

export async function startServices({ chain } = {}) {
  const args = [SERVER, '--exit-with-stdin'];
  if (chain) args.push('--chain', chain);
  const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const m = line.match(/listening on (http:\/\/\S+)/);
      if (m) resolve(m[1]);
      else reject(new Error(`unexpected first line from the services: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`services exited with ${code}`)));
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
  return {
    url,
    control,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    }),
  };
}
