// Version-0 transactions with two address lookup tables, as web3.js builds
// them: shared by the parsing test and the benchmark script.
import {
  AddressLookupTableAccount, AddressLookupTableProgram, Keypair, SystemProgram, TransactionMessage, VersionedTransaction,
} from '@solana/web3.js';

const ACTIVE = 18446744073709551615n;

// The on-chain layout of a lookup-table account.
export function tableData(addresses, authority) {
  const d = Buffer.alloc(56 + 32 * addresses.length);
  d.writeUInt32LE(1, 0);
  d.writeBigUInt64LE(ACTIVE, 4);
  d.writeBigUInt64LE(1n, 12);
  d[21] = 1;
  authority.toBuffer().copy(d, 22);
  addresses.forEach((a, i) => a.toBuffer().copy(d, 56 + 32 * i));
  return d;
}

// payer (+ an optional second signer); n transfers from the payer to the
// first table's addresses, each also naming one of the second table's
// addresses read-only. Accounts: 2 or 3 static, n writable loaded, n readonly loaded.
export function buildV0({ payer, second, n, blockhash }) {
  const writable = Array.from({ length: n + 2 }, () => Keypair.generate().publicKey);
  const readonly = Array.from({ length: n + 2 }, () => Keypair.generate().publicKey);
  const tables = [writable, readonly].map((addresses) => new AddressLookupTableAccount({
    key: Keypair.generate().publicKey,
    state: { deactivationSlot: ACTIVE, lastExtendedSlot: 1, lastExtendedSlotStartIndex: 0, authority: payer.publicKey, addresses },
  }));
  const instructions = [];
  for (let i = 0; i < n; i++) {
    const t = SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: writable[i], lamports: 1_000_000_000 });
    t.keys.push({ pubkey: readonly[i], isSigner: false, isWritable: false });
    instructions.push(t);
  }
  if (second) {
    instructions.push(SystemProgram.transfer({ fromPubkey: second.publicKey, toPubkey: writable[n], lamports: 1_000_000_000 }));
  }
  const message = new TransactionMessage({ payerKey: payer.publicKey, recentBlockhash: blockhash, instructions })
    .compileToV0Message(tables);
  const tx = new VersionedTransaction(message);
  return { tx, tables, owner: AddressLookupTableProgram.programId };
}
