// Runs the tx_tool test program: a list of JSON jobs in, one result per job out.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import bs58 from 'bs58';

const tool = path.join(process.env.TARN_TEST_TOOLS ?? '', 'tx_tool');

export function runJobs(jobs) {
  const out = execFileSync(tool, { input: JSON.stringify(jobs), maxBuffer: 64 << 20 }).toString();
  const results = JSON.parse(out);
  assert.equal(results.length, jobs.length);
  return results;
}

// One job that must succeed.
export function run1(job) {
  const [r] = runJobs([job]);
  assert.equal(r.error, undefined, `tx_tool: ${r.error}`);
  return r;
}

export const b64 = (bytes) => Buffer.from(bytes).toString('base64');
export const unb64 = (text) => Buffer.from(text, 'base64');
export const secret = (keypair) => bs58.encode(keypair.secretKey);
