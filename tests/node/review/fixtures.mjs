// Transactions for the review and decoding tests, built with web3.js and
// spl-token, and the review_tool runner.
import assert from 'node:assert/strict';
import { Keypair, Transaction, TransactionMessage, VersionedTransaction } from '@solana/web3.js';
import { b64, runTool } from '../tx/tool.mjs';

export { b64 };

export function runJobs(jobs) {
  const results = runTool('review_tool', jobs);
  for (const r of results) assert.equal(r.error, undefined, `review_tool: ${r.error}`);
  return results;
}
export const key = () => Keypair.generate().publicKey;
// The shortened address of the wallet's texts: first four, "…", last four.
export const short = (k) => {
  const t = typeof k === 'string' ? k : k.toBase58();
  return t.length <= 12 ? t : `${t.slice(0, 4)}\u2026${t.slice(-4)}`;
};

const blockhash = key().toBase58();

// Unsigned legacy wire bytes (zeroed signature slots), fee payer first.
export function legacy(payer, ...items) {
  const tx = new Transaction({ feePayer: payer, recentBlockhash: blockhash });
  for (const i of items) tx.add(i);
  return tx.serialize({ requireAllSignatures: false, verifySignatures: false });
}

export function v0(payer, instructions, tables) {
  const message = new TransactionMessage({ payerKey: payer, recentBlockhash: blockhash, instructions }).compileToV0Message(tables);
  return Buffer.from(new VersionedTransaction(message).serialize());
}

// An address text whose first and last four characters are those of `k`.
export function lookalike(k) {
  const t = k.toBase58();
  const i = 10;
  return t.slice(0, i) + (t[i] === 'z' ? 'y' : 'z') + t.slice(i + 1);
}
