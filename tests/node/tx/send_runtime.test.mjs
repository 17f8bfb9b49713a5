// The one send builder (SOL and tokens, the recipient's account created when
// missing) run by a real Solana runtime (litesvm); the balances are read
// back with @solana/spl-token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Keypair, PublicKey } from '@solana/web3.js';
import { TOKEN_2022_PROGRAM_ID, TOKEN_PROGRAM_ID, getAssociatedTokenAddressSync, unpackAccount } from '@solana/spl-token';
import { address, getTransactionDecoder } from '@solana/kit';
import { assertSucceeded, chain, runJobs, run1, secret } from './tool.mjs';

const T22 = TOKEN_2022_PROGRAM_ID.toBase58();
const TOKEN = TOKEN_PROGRAM_ID.toBase58();
const pk = (k) => (typeof k === 'string' ? k : k.publicKey.toBase58());
const ata = (owner, mint, program) =>
  getAssociatedTokenAddressSync(new PublicKey(pk(mint)), new PublicKey(pk(owner)), false, new PublicKey(program)).toBase58();

function send(svm, payer, instructions, signers = [payer]) {
  svm.expireBlockhash();
  const r = run1({ op: 'tx', fee_payer: pk(payer), blockhash: svm.latestBlockhash(), instructions, signers: signers.map(secret) });
  const res = svm.sendTransaction(getTransactionDecoder().decode(Buffer.from(r.wire, 'base64')));
  assertSucceeded(res);
}

function held(svm, account, program) {
  const a = svm.getAccount(address(account));
  if (!a?.exists) return null;
  const info = { data: Buffer.from(a.data), owner: new PublicKey(a.programAddress), lamports: Number(a.lamports), executable: false };
  return unpackAccount(new PublicKey(account), info, new PublicKey(program)).amount;
}

// A mint of `program` with 6 decimals, and 5 tokens in the sender's associated account.
function fundedMint(svm, sender, program) {
  const mint = Keypair.generate();
  const p = pk(sender);
  send(svm, sender, [
    { kind: 'create_account', funder: p, new_account: pk(mint), lamports: svm.minimumBalanceForRentExemption(82n).toString(), space: 82, owner: program },
    { kind: 'initialize_mint2', mint: pk(mint), decimals: 6, mint_authority: p, program },
    { kind: 'ata_idempotent', payer: p, owner: p, mint: pk(mint), program },
    { kind: 'mint_to_checked', mint: pk(mint), destination: ata(sender, mint, program), authority: p, amount: 5_000_000, decimals: 6, program },
  ], [sender, mint]);
  return pk(mint);
}

test('a send moves exactly its amount: SOL, a token to a recipient with and without its account, Token-2022', () => {
  const cases = [
    { name: 'SOL', program: null },
    { name: 'token, the recipient has no account', program: TOKEN, recipientHasAccount: false },
    { name: 'token, the recipient has its account', program: TOKEN, recipientHasAccount: true },
    { name: 'token, from the account the wallet holds it in', program: TOKEN, namedSource: true },
    { name: 'Token-2022, the recipient has no account', program: T22, recipientHasAccount: false },
  ];
  for (const c of cases) {
    const { svm, payer } = chain();
    const recipient = Keypair.generate().publicKey.toBase58();
    if (c.program === null) {
      send(svm, payer, [{ kind: 'send', sender: pk(payer), destination: recipient, amount: '1234567' }]);
      assert.equal(svm.getBalance(address(recipient)), 1_234_567n, c.name);
      continue;
    }
    const mint = fundedMint(svm, payer, c.program);
    const to = ata(recipient, mint, c.program);
    if (c.recipientHasAccount) {
      send(svm, payer, [{ kind: 'ata_idempotent', payer: pk(payer), owner: recipient, mint, program: c.program }]);
      assert.equal(held(svm, to, c.program), 0n, c.name);
    } else {
      assert.equal(held(svm, to, c.program), null, c.name);
    }
    const job = { kind: 'send', sender: pk(payer), destination: recipient, amount: '1500000', mint, program: c.program, decimals: 6 };
    if (c.namedSource) job.source = ata(payer, mint, c.program);
    send(svm, payer, [job]);
    assert.equal(held(svm, to, c.program), 1_500_000n, c.name);
    assert.equal(held(svm, ata(payer, mint, c.program), c.program), 3_500_000n, c.name);
  }
});

test('a token send whose program is missing or is no token program is refused before anything is built', () => {
  const sender = Keypair.generate().publicKey.toBase58();
  const destination = Keypair.generate().publicKey.toBase58();
  const mint = Keypair.generate().publicKey.toBase58();
  const programs = [undefined, '', '11111111111111111111111111111111', 'Stake11111111111111111111111111111111111111'];
  const jobs = programs.map((program) => ({
    op: 'unsigned', fee_payer: sender, blockhash: sender,
    instructions: [{ kind: 'send', sender, destination, amount: 1, mint, decimals: 6, ...(program === undefined ? {} : { program }) }],
  }));
  for (const [i, r] of runJobs(jobs).entries()) {
    assert.equal(r.error, "The token's program is not known; nothing was signed", `program ${programs[i]}`);
  }
});
