// Starts the local chain for a Node test and talks to its control API.
//
//   import { startChain } from '../chain/client.mjs';
//   const chain = await startChain();
//   await chain.control('fund', { address, lamports: 2e9 });
//   ... chain.url, chain.nodeUrl('b') ...
//   await chain.stop();
import { fileURLToPath } from 'node:url';
import path from 'node:path';

import { spawnServer } from '../support/loopback.mjs';

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'server.mjs');

export async function startChain({ genesis } = {}) {
  const server = await spawnServer(SERVER, genesis ? ['--genesis', genesis] : [], 'chain server');
  const { url } = server;
  return {
    ...server,
    nodeUrl: (name) => `${url}/node/${name}`,
    rpc: (method, params = [], node) => server.post(node ? `${url}/node/${node}` : url, method, params),
  };
}
