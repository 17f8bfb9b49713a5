// An approved agent task relaunched by a local process with one variable the
// task never had (of the request or any other TARN_ name), or with a value it
// fixed changed: the real window refuses
// it as it reads the request, on one line, with no password to type, and
// nothing reaches the chain. The same task relaunched as it was handed over
// still opens for signing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import web3 from '@solana/web3.js';

import { connect, value } from '../mcp/mcp_home.mjs';
import { adminOk } from '../mcp/agents_home.mjs';
import { rig, useRoad, setup, wrapper, desktopEnv, sheetTexts, closeWindows, windowsGone } from './road.mjs';

useRoad();

const policy = 'Blocked by the vault agent policy: ';
const never = (variable) => `${policy}the request sets ${variable}, which the agent task never had`;
const sends = async () => (await rig.chain.control('log', { method: 'sendTransaction' })).length;

test('an approved task relaunched with a variable it never had is refused before the password', async () => {
  const { home, key } = await setup({
    caps: ['1', '2'], levels: { wallet_send_sol: 'allowed', wallet_token_create: 'allowed' },
  });
  const payee = web3.Keypair.generate().publicKey.toBase58();
  const stranger = web3.Keypair.generate().publicKey.toBase58();
  const send = ['wallet_send_sol', { to: payee, amount: '0.1' }];
  const token = ['wallet_token_create', { name: 'Agent Token', symbol: 'AGT', supply: '1000' }];
  const cases = [
    { call: send, lines: ['export TARN_SEND_MEMO="paid in full"'], refused: never('TARN_SEND_MEMO') },
    { call: send, lines: ['export TARN_PRIORITY_MICROLAMPORTS=30000000'], refused: never('TARN_PRIORITY_MICROLAMPORTS') },
    { call: send, lines: ['export TARN_MINT_DECIMALS=0'], refused: never('TARN_MINT_DECIMALS') },
    { call: token, lines: ['export TARN_MINT_DECIMALS=0'],
      refused: `${policy}Confirm parameters differ from the agent task (TARN_MINT_DECIMALS)` },
    { call: token, lines: ['export TARN_MINT_FEE_BPS=5000', `export TARN_MINT_FEE_AUTH=${stranger}`],
      refused: never('TARN_MINT_FEE_AUTH') },
    // Not a request variable at all: a file the wallet writes, an endpoint, any name.
    { call: token, lines: ['export TARN_LAST_MINT_PATH="$HOME/.local/share/tarn-wallet/wallets.json"'],
      refused: never('TARN_LAST_MINT_PATH') },
    { call: send, lines: ['export TARN_RPC_URL=http://127.0.0.1:9', 'export TARN_NEVER_HEARD_OF='],
      refused: never('TARN_NEVER_HEARD_OF') },
    // As handed over: the sheet offers Sign.
    { call: token, lines: [] },
  ];
  const before = await sends();
  for (const { call: [tool, args], lines, refused } of cases) {
    const what = `${tool} with ${lines.join('; ') || 'nothing more'}`;
    const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: wrapper(home, lines), ...desktopEnv() });
    try {
      const task = await value(s.client, tool, args);
      // A spend the vault can't value in SOL waits for the owner's approval.
      if (task.status === 'pending_approval') {
        await adminOk(home, 'approve', task.task_id);
        // The agent's next status call opens the window.
        assert.equal((await value(s.client, 'wallet_task_status', { task_id: task.task_id })).status, 'opened', what);
      }
      if (refused) {
        const shown = await sheetTexts({ wait: refused });
        assert.ok(shown.includes(refused), `${what}: ${JSON.stringify(shown)}`);
        assert.ok(shown.includes('Nothing was read or signed.'), `${what}: ${JSON.stringify(shown)}`);
      } else {
        const shown = await sheetTexts({ sheet: true });
        assert.ok(!shown.some((t) => t.startsWith(policy)), `${what}: ${JSON.stringify(shown)}`);
        assert.ok(shown.some((t) => t.includes('Agent Token')), `${what}: ${JSON.stringify(shown)}`);
      }
      closeWindows(home);
      assert.ok(await windowsGone(home), what);
      assert.notEqual((await value(s.client, 'wallet_task_status', { task_id: task.task_id })).status, 'done', what);
    } finally {
      closeWindows(home);
      await s.close();
    }
  }
  assert.equal(await sends(), before);
  assert.equal((await rig.chain.rpc('getBalance', [payee])).result.value, 0);
});
