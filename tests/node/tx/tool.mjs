// Runs the job-list test programs (tx_tool, review_tool): a list of JSON jobs
// in, one result per job out; and the local runtime the transactions that
// tx_tool builds are sent to.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { address } from '@solana/kit';
import { Keypair } from '@solana/web3.js';
import bs58 from 'bs58';
import { FailedTransactionMetadata, LiteSVM } from 'litesvm';

// Runs one of the job-list test programs: the jobs in, one result per job out.
export function runTool(name, jobs) {
  const tool = path.join(process.env.TARN_TEST_TOOLS ?? '', name);
  const out = execFileSync(tool, { input: JSON.stringify(jobs), maxBuffer: 64 << 20 }).toString();
  const results = JSON.parse(out);
  assert.equal(results.length, jobs.length);
  return results;
}

export const runJobs = (jobs) => runTool('tx_tool', jobs);

// One job that must succeed.
export function run1(job) {
  const [r] = runJobs([job]);
  assert.equal(r.error, undefined, `tx_tool: ${r.error}`);
  return r;
}

export const b64 = (bytes) => Buffer.from(bytes).toString('base64');

// Our instruction, as the tool answered it, against a library's: program,
// accounts with their flags, and the data byte for byte.
export function sameIx(ours, theirs, name) {
  assert.equal(ours.error, undefined, `${name}: ${ours.error}`);
  assert.equal(ours.program_id, theirs.programId.toString(), name);
  assert.deepEqual(
    ours.accounts.map((a) => [a.pubkey, a.is_signer, a.is_writable]),
    theirs.keys.map((k) => [k.pubkey.toString(), k.isSigner, k.isWritable]),
    name,
  );
  assert.equal(ours.data, b64(theirs.data), name);
}

// Cases of [name, our instruction job, their instruction].
export function checkTable(cases) {
  const results = runJobs(cases.map(([, ix]) => ({ op: 'ix', ix })));
  cases.forEach(([name, , theirs], i) => sameIx(results[i], theirs, name));
}
export const unb64 = (text) => Buffer.from(text, 'base64');
export const secret = (keypair) => bs58.encode(keypair.secretKey);

// A fresh runtime and a payer holding 100 SOL.
export function chain() {
  const svm = new LiteSVM();
  const payer = Keypair.generate();
  svm.airdrop(address(payer.publicKey.toBase58()), 100_000_000_000n);
  return { svm, payer };
}

// Fails with the runtime's logs unless the transaction went through.
export function assertSucceeded(res) {
  if (res instanceof FailedTransactionMetadata) {
    assert.fail(`transaction failed: ${res.toString()}\n${res.meta().logs().join('\n')}`);
  }
  return res;
}
