// The hand-off of an agent task to the wallet program, seen from a stand-in
// for tarn-vault that records its environment, arguments, descriptors and
// session: what the wallet is told, what it is not, where it is looked for,
// and the swap input decimals read from the local chain.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import web3 from '@solana/web3.js';
import * as spl from '@solana/spl-token';

import { call, value, error, connect } from './mcp_home.mjs';
import { adminOk, agentHome, chainWithOwner, childrenOf, installStandin, readTasks, runs, sessionOf, waitRuns } from './agents_home.mjs';

const WSOL = 'So11111111111111111111111111111111111111112';
const NOT_INSTALLED = 'tarn-vault is not installed \u2014 cannot confirm a write';

// The chain with a funded owner, for every test of the file.
let chain, owner, payee;
before(async () => ({ chain, owner, payee } = await chainWithOwner()));
after(() => chain?.stop());

// A home with one wallet, an agent on it and the stand-in wallet program.
const setup = (options) => agentHome(chain, owner, options);

const tarnVars = (env) => Object.fromEntries(Object.entries(env).filter(([k]) => k.startsWith('TARN_')));

test('an allowed send opens the wallet with exactly its request, away from the protocol channel', async () => {
  const { home, key, vault } = await setup({ levels: { wallet_send_sol: 'allowed' } });
  const s = await connect(home, {
    TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault,
    // Left in the server's own environment: none of it may reach the wallet.
    TARN_SWAP_OUT: WSOL, TARN_SEND_MEMO: 'leftover', TARN_SIGNER: '0', TARN_ACTIVE_ID: 'w-wrong', TARN_RPC_URL: 'http://127.0.0.1:9',
    TARN_DEV: '1', TARN_DATA_DIR: '/opt/tarn data',
  });
  const task = await value(s.client, 'wallet_send_sol', { to: ` ${payee}`, amount: ' 0.5 ' });
  assert.deepEqual({ ...task, task_id: 0, created: 0, updated: 0 }, {
    task_id: 0, created: 0, updated: 0, address: '', agent: 'bot', args: { to: ` ${payee}`, amount: ' 0.5 ' }, error: '',
    reason: "within this agent's level and caps", result: null, signature: '', sol_out: 0.5, status: 'opened', tool: 'wallet_send_sol',
  });
  assert.match(task.task_id, /^tk_[1-9A-HJ-NP-Za-km-z]+$/);

  const [run] = await waitRuns(home, 1);
  assert.deepEqual(tarnVars(run.env), {
    TARN_SIGNER: '1', TARN_SEND_DEST: payee, TARN_SEND_AMOUNT: '0.5', TARN_SEND_MINT: 'native', TARN_ACTIVE_ID: 'w-main',
    TARN_AGENT_TASK: task.task_id,
  });
  assert.equal(run.env.HOME, home);
  assert.equal(run.argc, 0);
  // Standard input and output are not the protocol; no other descriptor is either.
  assert.equal(run.fds['0'], '/dev/null');
  assert.equal(run.fds['1'], '/dev/null');
  for (const [fd, target] of Object.entries(run.fds)) {
    if (fd !== '2') assert.ok(!/^(socket|pipe):/.test(target), `descriptor ${fd} is ${target}`);
  }
  // Its own session, and nothing left under the server to reap.
  assert.equal(run.session, run.pid);
  assert.notEqual(run.session, sessionOf(s.pid));
  assert.deepEqual(childrenOf(s.pid), []);

  assert.equal(readTasks(home)[0].status, 'opened');
  assert.equal((await value(s.client, 'wallet_task_status', { task_id: task.task_id })).status, 'opened');
  assert.equal(runs(home).length, 1, 'an opened task is not opened again');
  // The protocol still works after the hand-off.
  assert.deepEqual(await value(s.client, 'wallet_ping'), { name: 'tarn-mcp', ok: true });
  await s.close();
});

test('each write tool hands over its own variables and decimals hints', async () => {
  const all = Object.fromEntries(['wallet_swap', 'wallet_send_token', 'wallet_token_create', 'wallet_stake_create',
    'wallet_stake_deactivate', 'wallet_stake_withdraw', 'wallet_nonce_create', 'wallet_nonce_advance', 'wallet_nonce_withdraw',
    'wallet_nonce_close'].map((t) => [t, 'allowed']));
  const { home, key, vault } = await setup({ levels: all });
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault });
  const acct = web3.Keypair.generate().publicKey.toBase58();
  const { mint: two } = await chain.control('createMint', { decimals: 2 });
  const rows = [
    ['wallet_swap', { out_mint: acct, amount: '0.25' }, { TARN_SWAP_IN: WSOL, TARN_SWAP_OUT: acct, TARN_SWAP_AMOUNT: '0.25' }],
    ['wallet_swap', { in_mint: 'SOL', out_mint: acct, amount: '1' }, { TARN_SWAP_IN: 'SOL', TARN_SWAP_OUT: acct, TARN_SWAP_AMOUNT: '1' }],
    // A token send's decimals are the mint's on the chain, given or not.
    ['wallet_send_token', { to: payee, mint: two, amount: '3', decimals: 2 },
      { TARN_SEND_DEST: payee, TARN_SEND_AMOUNT: '3', TARN_SEND_MINT: two, TARN_SEND_DECIMALS: '2' }],
    ['wallet_send_token', { to: payee, mint: two, amount: '0.25' },
      { TARN_SEND_DEST: payee, TARN_SEND_AMOUNT: '0.25', TARN_SEND_MINT: two, TARN_SEND_DECIMALS: '2' }],
    ['wallet_token_create', { symbol: 'TT', name: 'Test', supply: '100', decimals: 9 },
      { TARN_MINT_SYMBOL: 'TT', TARN_MINT_NAME: 'Test', TARN_MINT_SUPPLY: '100', TARN_MINT_DECIMALS: '9' }],
    ['wallet_token_create', { symbol: 'TT', decimals: 2.5 }, { TARN_MINT_SYMBOL: 'TT', TARN_MINT_DECIMALS: '6' }],
    ['wallet_token_create', { symbol: 'TT', decimals: '9' }, { TARN_MINT_SYMBOL: 'TT', TARN_MINT_DECIMALS: '6' }],
    ['wallet_stake_create', { vote: acct, amount: '2' }, { TARN_STAKE_ACTION: 'delegate', TARN_STAKE_VOTE: acct, TARN_STAKE_AMOUNT: '2' }],
    ['wallet_stake_deactivate', { stake_account: acct }, { TARN_STAKE_ACTION: 'deactivate', TARN_UNSTAKE_ACCOUNT: acct }],
    ['wallet_stake_withdraw', { stake_account: acct }, { TARN_STAKE_ACTION: 'withdraw', TARN_UNSTAKE_ACCOUNT: acct }],
    ['wallet_nonce_create', {}, { TARN_NONCE_ACTION: 'create' }],
    ['wallet_nonce_advance', { nonce_account: acct }, { TARN_NONCE_ACTION: 'advance', TARN_NONCE_ACCOUNT: acct }],
    ['wallet_nonce_withdraw', { nonce_account: acct, amount: '0.1' }, { TARN_NONCE_ACTION: 'withdraw', TARN_NONCE_ACCOUNT: acct, TARN_NONCE_AMOUNT: '0.1' }],
    ['wallet_nonce_close', { nonce_account: acct }, { TARN_NONCE_ACTION: 'close', TARN_NONCE_ACCOUNT: acct }],
  ];
  for (const [i, [tool, args, vars]] of rows.entries()) {
    let task = await value(s.client, tool, args);
    // What the policy cannot value in SOL waits for a person.
    if (task.status === 'pending_approval') {
      await adminOk(home, 'approve', task.task_id);
      task = await value(s.client, 'wallet_task_status', { task_id: task.task_id });
    }
    assert.equal(task.status, 'opened', tool);
    const run = (await waitRuns(home, i + 1)).find((r) => r.env.TARN_AGENT_TASK === task.task_id);
    assert.deepEqual(tarnVars(run.env), { TARN_SIGNER: '1', ...vars, TARN_ACTIVE_ID: 'w-main', TARN_AGENT_TASK: task.task_id },
      `${tool} ${JSON.stringify(args)}`);
  }
  await s.close();
});

test('a swap from a token tells the wallet the mint\'s decimals from the chain, or opens nothing', async () => {
  const { home, key, vault } = await setup({ levels: { wallet_swap: 'allowed' } });
  const { mint: six } = await chain.control('createMint', { decimals: 6 });
  const { mint: three22 } = await chain.control('createMint', { decimals: 3, program: 'token-2022', extensions: ['metadataPointer', 'tokenMetadata'] });
  const { account: tokenAccount } = await chain.control('mintTo', { mint: six, owner, amount: 5 });
  const blank = web3.Keypair.generate().publicKey.toBase58();
  await chain.control('setAccount', {
    address: blank, lamports: 2_000_000, owner: spl.TOKEN_PROGRAM_ID.toBase58(), data: Buffer.alloc(82).toString('base64'),
  });
  // A multisig of the classic program is 355 bytes; bytes 44, 45 and 165 read as a mint's would say 6 decimals.
  const multisig = web3.Keypair.generate().publicKey.toBase58();
  const multisigData = Buffer.alloc(355);
  multisigData[44] = 6;
  multisigData[45] = 1;
  multisigData[165] = 1;
  await chain.control('setAccount', {
    address: multisig, lamports: 3_000_000, owner: spl.TOKEN_PROGRAM_ID.toBase58(), data: multisigData.toString('base64'),
  });
  const missing = web3.Keypair.generate().publicKey.toBase58();
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault });

  const swap = async (inMint) => {
    const queued = await value(s.client, 'wallet_swap', { in_mint: ` ${inMint} `, out_mint: payee, amount: '10' });
    assert.equal(queued.status, 'pending_approval');
    await adminOk(home, 'approve', queued.task_id);
    return { id: queued.task_id, reply: await call(s.client, 'wallet_task_status', { task_id: queued.task_id }) };
  };
  let opened = 0;
  for (const [inMint, decimals] of [[six, '6'], [three22, '3']]) {
    const { id, reply } = await swap(inMint);
    assert.equal(reply.value?.status, 'opened', reply.error);
    const run = (await waitRuns(home, ++opened)).find((r) => r.env.TARN_AGENT_TASK === id);
    assert.deepEqual([run.env.TARN_SWAP_IN, run.env.TARN_SWAP_AMOUNT, run.env.TARN_SWAP_IN_DECIMALS], [inMint, '10', decimals]);
  }
  const unreadable = (mint, why) => `cannot read the decimals of the swap's input mint ${mint} (${why}); the wallet was not opened`;
  for (const [inMint, want] of [
    [missing, unreadable(missing, 'no such account on this cluster')],
    [owner, unreadable(owner, 'the account is not a token mint')],
    [tokenAccount, unreadable(tokenAccount, 'the account is not a token mint')],
    [blank, unreadable(blank, 'the account is not a token mint')],
    [multisig, unreadable(multisig, 'the account is not a token mint')],
  ]) {
    const { id, reply } = await swap(inMint);
    assert.equal(reply.error, want);
    // The task waits, still approved, for a try that can read them.
    assert.equal(readTasks(home).find((t) => t.id === id).status, 'approved');
  }
  await s.close();
  fs.writeFileSync(path.join(home, '.local', 'share', 'tarn-wallet', 'settings.json'), JSON.stringify({ cluster: 'Custom', custom_rpc: 'http://127.0.0.1:9' }));
  const cut = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault });
  const queued = await value(cut.client, 'wallet_swap', { in_mint: six, out_mint: payee, amount: '1' });
  await adminOk(home, 'approve', queued.task_id);
  assert.match(await error(cut.client, 'wallet_task_status', { task_id: queued.task_id }),
    new RegExp(`^cannot read the decimals of the swap's input mint ${six} \\(rpc: .+\\); the wallet was not opened$`));
  // A later swap from SOL needs no decimals and opens: once its run is
  // recorded, a wallet started for the unreadable mint before it would be too.
  let later = await value(cut.client, 'wallet_swap', { in_mint: 'SOL', out_mint: payee, amount: '1' });
  if (later.status === 'pending_approval') {
    await adminOk(home, 'approve', later.task_id);
    later = await value(cut.client, 'wallet_task_status', { task_id: later.task_id });
  }
  assert.equal(later.status, 'opened');
  const recorded = (await waitRuns(home, opened + 1)).map((r) => r.env.TARN_AGENT_TASK);
  assert.ok(recorded.includes(later.task_id));
  assert.ok(!recorded.includes(queued.task_id), 'nothing was started for an unreadable mint');
  assert.equal(recorded.length, opened + 1);
  await cut.close();
});

test('hostile arguments reach the wallet unchanged and stay inert', async () => {
  const { home, key, vault } = await setup({ levels: { wallet_send_sol: 'allowed', wallet_token_create: 'allowed' } });
  const pwned = path.join(home, 'pwned');
  const s = await connect(home, { TARN_AGENT_KEY: key, TARN_VAULT_BIN: vault });
  // An amount is read as the wallet reads it before anything is queued.
  assert.equal(await error(s.client, 'wallet_send_sol', { to: payee, amount: `1;touch ${pwned} $(id)` }), 'amount must be a number');
  const calls = [
    ['wallet_token_create', { symbol: '`touch x`', name: `"; touch ${pwned}; echo "\n$HOME`, supply: '1 && reboot' },
      { TARN_MINT_SYMBOL: '`touch x`', TARN_MINT_NAME: `"; touch ${pwned}; echo "\n$HOME`, TARN_MINT_SUPPLY: '1 && reboot' }],
  ];
  for (const [i, [tool, args, want]] of calls.entries()) {
    const queued = await value(s.client, tool, args);
    assert.deepEqual(queued.args, args);
    assert.equal(queued.status, 'pending_approval', "the policy cannot value it in SOL");
    await adminOk(home, 'approve', queued.task_id);
    assert.equal((await value(s.client, 'wallet_task_status', { task_id: queued.task_id })).status, 'opened');
    const run = (await waitRuns(home, i + 1)).find((r) => r.env.TARN_AGENT_TASK === queued.task_id);
    for (const [k, v] of Object.entries(want)) assert.equal(run.env[k], v, k);
  }
  assert.equal(fs.existsSync(pwned), false);
  assert.equal(fs.existsSync(path.join(home, 'x')), false);
  // A NUL would cut the value short in the environment: nothing is started.
  const nul = await value(s.client, 'wallet_token_create', { symbol: 'A\u0000B' });
  await adminOk(home, 'approve', nul.task_id);
  assert.equal(await error(s.client, 'wallet_task_status', { task_id: nul.task_id }),
    'TARN_MINT_SYMBOL holds a NUL character; the wallet was not opened');
  assert.equal(runs(home).length, 1);
  await s.close();
});

test('the wallet program is looked for only at absolute places', async () => {
  const { home, key } = await setup({ levels: { wallet_nonce_advance: 'allowed' } });
  const nonce = web3.Keypair.generate().publicKey.toBase58();
  const open = async (env, opts) => {
    const s = await connect(home, { TARN_AGENT_KEY: key, ...env }, opts);
    const r = await call(s.client, 'wallet_nonce_advance', { nonce_account: nonce });
    await s.close();
    return r;
  };
  const empty = path.join(home, 'empty');
  fs.mkdirSync(empty);

  // Programs planted in a working folder an agent could write in.
  const work = path.join(home, 'work');
  for (const d of ['target/release', 'target/debug', 'bin', '.']) installStandin(path.join(work, d));
  if (!fs.existsSync('/usr/bin/tarn-vault')) {
    const r = await open({ TARN_VAULT_BIN: 'target/release/tarn-vault', PATH: `:.:bin:target/debug:${empty}` }, { cwd: work });
    assert.equal(r.error, NOT_INSTALLED);
    assert.equal((await open({ PATH: empty }, { cwd: work })).error, NOT_INSTALLED);
    // The task keeps its status; it is never opened by a later status call.
    assert.ok(readTasks(home).every((t) => t.status === 'allowed'));
  }

  // A missing TARN_VAULT_BIN falls through to ~/.local/bin, then to PATH.
  const local = installStandin(path.join(home, '.local', 'bin'));
  const viaLocal = await open({ TARN_VAULT_BIN: path.join(home, 'nope'), PATH: empty });
  assert.equal(viaLocal.value?.status, 'opened');
  fs.rmSync(local);
  const onPath = path.join(home, 'onpath');
  installStandin(onPath);
  const viaPath = await open({ PATH: `${empty}:${onPath}` });
  assert.equal(viaPath.value?.status, 'opened');
  // Only these two ran: a planted program started before them would have
  // recorded its run by the time theirs are.
  assert.deepEqual((await waitRuns(home, 2)).map((r) => r.env.TARN_AGENT_TASK).sort(),
    [viaLocal.value.task_id, viaPath.value.task_id].sort());

  // A file that cannot be run fails with the system's text.
  const plain = path.join(home, 'plain');
  fs.writeFileSync(plain, '#!/bin/sh\n', { mode: 0o644 });
  assert.equal((await open({ TARN_VAULT_BIN: plain, PATH: empty })).error, 'io: Permission denied (os error 13)');
});
