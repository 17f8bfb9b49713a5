// Starts the local services for a Node test and talks to their control API.
//
//   import { startServices } from '../../services/client.mjs';
//   const services = await startServices({ chain: chain.url });
//   await services.control('setMarkets', { coins: [...] });
//   ... services.url ...
//   await services.stop();
import { fileURLToPath } from 'node:url';
import path from 'node:path';

import { spawnServer } from '../support/loopback.mjs';

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'server.mjs');

export async function startServices({ chain } = {}) {
  const { url, control, stop } = await spawnServer(SERVER, chain ? ['--chain', chain] : [], 'services');
  return { url, control, stop };
}
