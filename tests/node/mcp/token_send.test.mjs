// The amounts and decimals of write tools as the tool server checks them
// before a task is queued and again before the wallet is opened: a token
// send is read with its mint's decimals from the local chain, never with the
// request's, and an amount that would read two ways is refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import web3 from '@solana/web3.js';

import { value, error, connect } from './mcp_home.mjs';
import { adminOk, agentHome, chainWithOwner, readTasks, waitRuns } from './agents_home.mjs';

const WSOL = 'So11111111111111111111111111111111111111112';

// The chain with a funded owner, for every test of the file.
let chain, owner, payee;
before(async () => ({ chain, owner, payee } = await chainWithOwner()));
after(() => chain?.stop());

const setup = (levels) => agentHome(chain, owner, { levels });

test('a token send is read with its mint\'s decimals from the chain, and what would read otherwise is refused', async () => {
  const { home, key, vault } = await setup({ wallet_send_token: 'allowed', wallet_send_sol: 'allowed' });
  const { mint: six } = await chain.control('createMint', { decimals: 6 });
  const { mint: nine22 } = await chain.control('createMint', { decimals: 9, program: 'token-2022' });
  const missing = web3.Keypair.generate().publicKey.toBase58();
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault });
  const queued = ' nothing was queued';
  const refusals = [
    // SOL by its wrapped mint would be read as SOL: 0.001 "of a 12-decimal token" was once a whole SOL.
    ['wallet_send_token', { to: payee, mint: WSOL, amount: '0.001', decimals: 12 },
      'wallet_send_token does not send SOL or wrapped SOL; use wallet_send_sol for SOL'],
    ['wallet_send_token', { to: payee, mint: six, amount: '1', decimals: 12 },
      `decimals 12 do not match the mint's 6 decimals on this cluster;${queued}`],
    ['wallet_send_token', { to: payee, mint: nine22, amount: '1', decimals: '9' }, `decimals must be a whole number;${queued}`],
    ['wallet_send_token', { to: payee, mint: six, amount: '0.0000001' }, `max 6 decimal places;${queued}`],
    ['wallet_send_token', { to: payee, mint: six, amount: '0,5' }, `use commas only between groups of three digits;${queued}`],
    ['wallet_send_token', { to: payee, mint: missing, amount: '1' },
      `cannot read the decimals of the mint ${missing} (no such account on this cluster);${queued}`],
    ['wallet_send_token', { to: payee, mint: owner, amount: '1' },
      `cannot read the decimals of the mint ${owner} (the account is not a token mint);${queued}`],
    ['wallet_send_sol', { to: payee, amount: `${'0'.repeat(62)}02` }, 'remove the leading zeros'],
    ['wallet_send_sol', { to: payee, amount: '1,00' }, 'use commas only between groups of three digits'],
    ['wallet_send_sol', { to: payee, amount: 0.5 }, 'amount must be a decimal text such as "0.5"'],
  ];
  for (const [tool, args, want] of refusals) assert.equal(await error(s.client, tool, args), want, JSON.stringify(args));
  assert.equal(fs.existsSync(path.join(home, '.config', 'tarn-wallet', 'agent-tasks.json')) ? readTasks(home).length : 0, 0);

  let task = await value(s.client, 'wallet_send_token', { to: payee, mint: nine22, amount: '1,000.000000001', decimals: 9 });
  assert.equal(task.status, 'pending_approval', 'a token send is not valued in SOL');
  await adminOk(home, 'approve', task.task_id);
  task = await value(s.client, 'wallet_task_status', { task_id: task.task_id });
  assert.equal(task.status, 'opened');
  const [run] = await waitRuns(home, 1);
  assert.deepEqual([run.env.TARN_SEND_MINT, run.env.TARN_SEND_AMOUNT, run.env.TARN_SEND_DECIMALS], [nine22, '1,000.000000001', '9']);
  await s.close();
});
