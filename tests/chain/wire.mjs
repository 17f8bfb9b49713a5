// Reading Solana wire transactions: signatures, the message header, account
// keys, blockhash, instructions and address-table lookups (legacy and v0).
import bs58 from 'bs58';

export class WireError extends Error {}

class Cursor {
  constructor(bytes) {
    this.bytes = bytes;
    this.pos = 0;
  }
  need(n) {
    if (this.pos + n > this.bytes.length) throw new WireError('transaction truncated');
  }
  u8() {
    this.need(1);
    return this.bytes[this.pos++];
  }
  take(n) {
    this.need(n);
    const out = this.bytes.subarray(this.pos, this.pos + n);
    this.pos += n;
    return out;
  }
  compactU16() {
    let value = 0;
    for (let shift = 0; shift < 21; shift += 7) {
      const b = this.u8();
      value |= (b & 0x7f) << shift;
      if ((b & 0x80) === 0) {
        if (value > 0xffff) throw new WireError('compact-u16 out of range');
        return value;
      }
    }
    throw new WireError('compact-u16 too long');
  }
}

// Parses a serialized transaction. Offsets are kept so the blockhash can be
// replaced in place for a simulation.
export function parseTransaction(wire) {
  const bytes = wire instanceof Uint8Array ? wire : new Uint8Array(wire);
  const c = new Cursor(bytes);
  const sigCount = c.compactU16();
  const signatures = [];
  for (let i = 0; i < sigCount; i++) signatures.push(c.take(64));
  const messageOffset = c.pos;
  let version = 'legacy';
  if ((bytes[c.pos] ?? 0) & 0x80) {
    version = c.u8() & 0x7f;
    if (version !== 0) throw new WireError(`unsupported transaction version ${version}`);
  }
  const header = {
    numRequiredSignatures: c.u8(),
    numReadonlySignedAccounts: c.u8(),
    numReadonlyUnsignedAccounts: c.u8(),
  };
  const keyCount = c.compactU16();
  const accountKeys = [];
  for (let i = 0; i < keyCount; i++) accountKeys.push(bs58.encode(c.take(32)));
  const blockhashOffset = c.pos;
  const recentBlockhash = bs58.encode(c.take(32));
  const ixCount = c.compactU16();
  const instructions = [];
  for (let i = 0; i < ixCount; i++) {
    const programIdIndex = c.u8();
    const n = c.compactU16();
    const accounts = Array.from(c.take(n));
    const len = c.compactU16();
    const data = Uint8Array.from(c.take(len));
    instructions.push({ programIdIndex, accounts, data });
  }
  const lookups = [];
  if (version === 0) {
    const n = c.compactU16();
    for (let i = 0; i < n; i++) {
      const accountKey = bs58.encode(c.take(32));
      const writableIndexes = Array.from(c.take(c.compactU16()));
      const readonlyIndexes = Array.from(c.take(c.compactU16()));
      lookups.push({ accountKey, writableIndexes, readonlyIndexes });
    }
  }
  if (c.pos !== bytes.length) throw new WireError('trailing bytes after the message');
  return {
    bytes,
    signatures: signatures.map((s) => bs58.encode(s)),
    messageOffset,
    blockhashOffset,
    version,
    header,
    accountKeys,
    recentBlockhash,
    instructions,
    lookups,
  };
}

// A copy of the transaction with another recent blockhash.
export function withBlockhash(parsed, blockhash) {
  const out = Uint8Array.from(parsed.bytes);
  out.set(bs58.decode(blockhash), parsed.blockhashOffset);
  return out;
}

export function isSigner(parsed, index) {
  return index < parsed.header.numRequiredSignatures;
}

export function isWritable(parsed, index) {
  const { numRequiredSignatures: s, numReadonlySignedAccounts: rs, numReadonlyUnsignedAccounts: ru } = parsed.header;
  if (index < s) return index < s - rs;
  return index < parsed.accountKeys.length - ru;
}
