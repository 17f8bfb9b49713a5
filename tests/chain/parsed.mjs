// The node's "jsonParsed" forms: token, Token-2022, stake and nonce accounts,
// and the instructions of a recorded transaction. Anything not understood
// falls back to the raw form, as a node does.
import bs58 from 'bs58';

export const TOKEN_PROGRAM = 'TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA';
export const TOKEN_2022_PROGRAM = 'TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb';
export const STAKE_PROGRAM = 'Stake11111111111111111111111111111111111111';
export const SYSTEM_PROGRAM = '11111111111111111111111111111111';
export const VOTE_PROGRAM = 'Vote111111111111111111111111111111111111111';
export const ATA_PROGRAM = 'ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL';

const ZERO_KEY = SYSTEM_PROGRAM;

class Reader {
  constructor(bytes, pos = 0) {
    this.b = bytes;
    this.pos = pos;
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  need(n) {
    if (this.pos + n > this.b.length) throw new RangeError('account data truncated');
  }
  u8() { this.need(1); return this.b[this.pos++]; }
  u16() { this.need(2); const v = this.view.getUint16(this.pos, true); this.pos += 2; return v; }
  u32() { this.need(4); const v = this.view.getUint32(this.pos, true); this.pos += 4; return v; }
  u64() { this.need(8); const v = this.view.getBigUint64(this.pos, true); this.pos += 8; return v; }
  i64() { this.need(8); const v = this.view.getBigInt64(this.pos, true); this.pos += 8; return v; }
  f64() { this.need(8); const v = this.view.getFloat64(this.pos, true); this.pos += 8; return v; }
  key() { this.need(32); const v = bs58.encode(this.b.subarray(this.pos, this.pos + 32)); this.pos += 32; return v; }
  // COption<Pubkey>: a u32 tag, then always 32 bytes.
  optKey() { const tag = this.u32(); const k = this.key(); return tag ? k : null; }
  optU64() { const tag = this.u32(); const v = this.u64(); return tag ? v : null; }
  // OptionalNonZeroPubkey: 32 bytes, all zero for none.
  nonZeroKey() { const k = this.key(); return k === ZERO_KEY ? null : k; }
  str() { const n = this.u32(); this.need(n); const s = new TextDecoder().decode(this.b.subarray(this.pos, this.pos + n)); this.pos += n; return s; }
}

export function uiAmountString(amount, decimals) {
  const digits = amount.toString().padStart(decimals + 1, '0');
  if (decimals === 0) return digits;
  const whole = digits.slice(0, digits.length - decimals);
  const frac = digits.slice(digits.length - decimals).replace(/0+$/, '');
  return frac ? `${whole}.${frac}` : whole;
}

export function tokenAmount(amount, decimals) {
  const ui = uiAmountString(amount, decimals);
  return { amount: amount.toString(), decimals, uiAmount: Number(ui), uiAmountString: ui };
}

const ACCOUNT_STATES = ['uninitialized', 'initialized', 'frozen'];

function parseExtensions(data, start) {
  const out = [];
  const r = new Reader(data, start);
  while (r.pos + 4 <= data.length) {
    const type = r.u16();
    const len = r.u16();
    if (type === 0) break;
    r.need(len);
    const v = new Reader(data.subarray(r.pos, r.pos + len));
    r.pos += len;
    try {
      out.push(parseExtension(type, v));
    } catch {
      out.push({ extension: 'unparseableExtension' });
    }
  }
  return out;
}

function transferFee(r) {
  return { epoch: Number(r.u64()), maximumFee: Number(r.u64()), transferFeeBasisPoints: r.u16() };
}

function parseExtension(type, r) {
  switch (type) {
    case 1:
      return {
        extension: 'transferFeeConfig',
        state: {
          transferFeeConfigAuthority: r.nonZeroKey(),
          withdrawWithheldAuthority: r.nonZeroKey(),
          withheldAmount: Number(r.u64()),
          olderTransferFee: transferFee(r),
          newerTransferFee: transferFee(r),
        },
      };
    case 2:
      return { extension: 'transferFeeAmount', state: { withheldAmount: Number(r.u64()) } };
    case 3:
      return { extension: 'mintCloseAuthority', state: { closeAuthority: r.nonZeroKey() } };
    case 6:
      return { extension: 'defaultAccountState', state: { accountState: ACCOUNT_STATES[r.u8()] ?? 'uninitialized' } };
    case 7:
      return { extension: 'immutableOwner' };
    case 9:
      return { extension: 'nonTransferable' };
    case 12:
      return { extension: 'permanentDelegate', state: { delegate: r.nonZeroKey() } };
    case 14:
      return { extension: 'transferHook', state: { authority: r.nonZeroKey(), programId: r.nonZeroKey() } };
    case 18:
      return { extension: 'metadataPointer', state: { authority: r.nonZeroKey(), metadataAddress: r.nonZeroKey() } };
    case 19: {
      const state = { updateAuthority: r.nonZeroKey(), mint: r.key(), name: r.str(), symbol: r.str(), uri: r.str() };
      const n = r.u32();
      state.additionalMetadata = [];
      for (let i = 0; i < n; i++) state.additionalMetadata.push([r.str(), r.str()]);
      return { extension: 'tokenMetadata', state };
    }
    default:
      return { extension: 'unparseableExtension' };
  }
}

function parseMint(data, is2022) {
  const r = new Reader(data);
  const info = {
    mintAuthority: r.optKey(),
    supply: r.u64().toString(),
    decimals: r.u8(),
    isInitialized: r.u8() === 1,
    freezeAuthority: r.optKey(),
  };
  if (is2022 && data.length > 165) info.extensions = parseExtensions(data, 166);
  return { type: 'mint', info };
}

function parseTokenAccount(data, is2022, decimalsOf) {
  const r = new Reader(data);
  const mint = r.key();
  const owner = r.key();
  const amount = r.u64();
  const delegate = r.optKey();
  const state = ACCOUNT_STATES[r.u8()] ?? 'uninitialized';
  const isNative = r.optU64();
  const delegatedAmount = r.u64();
  const closeAuthority = r.optKey();
  const decimals = decimalsOf(mint) ?? 0;
  const info = { isNative: isNative !== null, mint, owner, state, tokenAmount: tokenAmount(amount, decimals) };
  if (delegate) {
    info.delegate = delegate;
    info.delegatedAmount = tokenAmount(delegatedAmount, decimals);
  }
  if (isNative !== null) info.rentExemptReserve = tokenAmount(isNative, 9);
  if (closeAuthority) info.closeAuthority = closeAuthority;
  if (is2022 && data.length > 165) info.extensions = parseExtensions(data, 166);
  return { type: 'account', info };
}

// A token or Token-2022 account's parsed form; null when the data is neither
// a mint nor a token account. decimalsOf(mint) reads a mint's decimals.
export function parseTokenData(owner, data, decimalsOf) {
  const is2022 = owner === TOKEN_2022_PROGRAM;
  if (owner !== TOKEN_PROGRAM && !is2022) return null;
  try {
    if (data.length === 82) return parseMint(data, false);
    if (data.length === 165) return parseTokenAccount(data, is2022, decimalsOf);
    if (is2022 && data.length > 165) {
      if (data[165] === 1) return parseMint(data, true);
      if (data[165] === 2) return parseTokenAccount(data, true, decimalsOf);
    }
  } catch {
    return null;
  }
  return null;
}

// The mint and owner of a token account (either program), or null.
export function tokenAccountKeys(owner, data) {
  if (owner !== TOKEN_PROGRAM && owner !== TOKEN_2022_PROGRAM) return null;
  const isAccount = data.length === 165 || (owner === TOKEN_2022_PROGRAM && data.length > 165 && data[165] === 2);
  if (!isAccount) return null;
  return { mint: bs58.encode(data.subarray(0, 32)), owner: bs58.encode(data.subarray(32, 64)) };
}

export function mintDecimals(owner, data) {
  if (owner !== TOKEN_PROGRAM && owner !== TOKEN_2022_PROGRAM) return null;
  const isMint = data.length === 82 || (owner === TOKEN_2022_PROGRAM && data.length > 165 && data[165] === 1);
  return isMint ? data[44] : null;
}

const STAKE_TYPES = ['uninitialized', 'initialized', 'delegated', 'rewardsPool'];

export function parseStakeData(data) {
  try {
    const r = new Reader(data);
    const tag = r.u32();
    const type = STAKE_TYPES[tag];
    if (!type) return null;
    if (tag === 0 || tag === 3) return { type, info: null };
    const meta = {
      rentExemptReserve: r.u64().toString(),
      authorized: { staker: r.key(), withdrawer: r.key() },
      lockup: { unixTimestamp: Number(r.i64()), epoch: Number(r.u64()), custodian: r.key() },
    };
    const info = { meta, stake: null };
    if (tag === 2) {
      info.stake = {
        delegation: {
          voter: r.key(),
          stake: r.u64().toString(),
          activationEpoch: r.u64().toString(),
          deactivationEpoch: r.u64().toString(),
          warmupCooldownRate: r.f64(),
        },
        creditsObserved: Number(r.u64()),
      };
    }
    return { type, info };
  } catch {
    return null;
  }
}

export function parseNonceData(data) {
  try {
    const r = new Reader(data);
    r.u32(); // version
    const state = r.u32();
    if (state !== 1) return { type: 'uninitialized', info: null };
    return {
      type: 'initialized',
      info: { authority: r.key(), blockhash: r.key(), feeCalculator: { lamportsPerSignature: r.u64().toString() } },
    };
  } catch {
    return null;
  }
}

// { program, parsed, space } for a "jsonParsed" request, or null for the raw form.
export function parseAccountData(owner, data, decimalsOf) {
  let parsed = null;
  let program = null;
  if (owner === TOKEN_PROGRAM || owner === TOKEN_2022_PROGRAM) {
    parsed = parseTokenData(owner, data, decimalsOf);
    program = owner === TOKEN_PROGRAM ? 'spl-token' : 'spl-token-2022';
  } else if (owner === STAKE_PROGRAM) {
    parsed = parseStakeData(data);
    program = 'stake';
  } else if (owner === SYSTEM_PROGRAM && data.length === 80) {
    parsed = parseNonceData(data);
    program = 'nonce';
  }
  return parsed ? { program, parsed, space: data.length } : null;
}

// ---- instructions of recorded transactions ----

const SYSTEM_IX = {
  0: ['createAccount', (r, a) => ({ source: a[0], newAccount: a[1], lamports: Number(r.u64()), space: Number(r.u64()), owner: r.key() })],
  1: ['assign', (r, a) => ({ account: a[0], owner: r.key() })],
  2: ['transfer', (r, a) => ({ source: a[0], destination: a[1], lamports: Number(r.u64()) })],
  4: ['advanceNonce', (r, a) => ({ nonceAccount: a[0], recentBlockhashesSysvar: a[1], nonceAuthority: a[2] })],
  5: ['withdrawFromNonce', (r, a) => ({ nonceAccount: a[0], destination: a[1], recentBlockhashesSysvar: a[2], rentSysvar: a[3], nonceAuthority: a[4], lamports: Number(r.u64()) })],
  6: ['initializeNonce', (r, a) => ({ nonceAccount: a[0], recentBlockhashesSysvar: a[1], rentSysvar: a[2], nonceAuthority: r.key() })],
  8: ['allocate', (r, a) => ({ account: a[0], space: Number(r.u64()) })],
};

const TOKEN_IX = {
  3: ['transfer', (r, a) => ({ source: a[0], destination: a[1], authority: a[2], amount: r.u64().toString() })],
  7: ['mintTo', (r, a) => ({ mint: a[0], account: a[1], mintAuthority: a[2], amount: r.u64().toString() })],
  8: ['burn', (r, a) => ({ account: a[0], mint: a[1], authority: a[2], amount: r.u64().toString() })],
  9: ['closeAccount', (r, a) => ({ account: a[0], destination: a[1], owner: a[2] })],
  12: ['transferChecked', (r, a) => {
    const amount = r.u64();
    const decimals = r.u8();
    return { source: a[0], mint: a[1], destination: a[2], authority: a[3], tokenAmount: tokenAmount(amount, decimals) };
  }],
  14: ['mintToChecked', (r, a) => {
    const amount = r.u64();
    const decimals = r.u8();
    return { mint: a[0], account: a[1], mintAuthority: a[2], tokenAmount: tokenAmount(amount, decimals) };
  }],
  18: ['initializeAccount3', (r, a) => ({ account: a[0], mint: a[1], owner: r.key() })],
  20: ['initializeMint2', (r, a) => ({ mint: a[0], decimals: r.u8(), mintAuthority: r.key() })],
};

const STAKE_IX = {
  0: ['initialize', (r, a) => ({ stakeAccount: a[0], rentSysvar: a[1], authorized: { staker: r.key(), withdrawer: r.key() } })],
  2: ['delegate', (r, a) => ({ stakeAccount: a[0], voteAccount: a[1], clockSysvar: a[2], stakeHistorySysvar: a[3], stakeConfigAccount: a[4], stakeAuthority: a[5] })],
  4: ['withdraw', (r, a) => ({ stakeAccount: a[0], destination: a[1], clockSysvar: a[2], stakeHistorySysvar: a[3], withdrawAuthority: a[4], lamports: Number(r.u64()) })],
  5: ['deactivate', (r, a) => ({ stakeAccount: a[0], clockSysvar: a[1], stakeAuthority: a[2] })],
};

function decodeWith(table, name, data, accounts, tagSize) {
  const r = new Reader(data);
  const tag = tagSize === 4 ? r.u32() : r.u8();
  const entry = table[tag];
  if (!entry) return null;
  try {
    return { program: name, parsed: { info: entry[1](r, accounts), type: entry[0] } };
  } catch {
    return null;
  }
}

// One instruction in the node's parsed form: known programs are parsed,
// the rest partially decoded (accounts and base58 data).
export function parseInstruction(programId, accounts, data, stackHeight = null) {
  let parsed = null;
  if (programId === SYSTEM_PROGRAM) parsed = decodeWith(SYSTEM_IX, 'system', data, accounts, 4);
  else if (programId === TOKEN_PROGRAM) parsed = decodeWith(TOKEN_IX, 'spl-token', data, accounts, 1);
  else if (programId === TOKEN_2022_PROGRAM) parsed = decodeWith(TOKEN_IX, 'spl-token', data, accounts, 1);
  else if (programId === STAKE_PROGRAM) parsed = decodeWith(STAKE_IX, 'stake', data, accounts, 4);
  else if (programId === ATA_PROGRAM) {
    const kind = data.length === 0 || data[0] === 0 ? 'create' : data[0] === 1 ? 'createIdempotent' : null;
    if (kind) {
      parsed = {
        program: 'spl-associated-token-account',
        parsed: { info: { source: accounts[0], account: accounts[1], wallet: accounts[2], mint: accounts[3], systemProgram: accounts[4], tokenProgram: accounts[5] }, type: kind },
      };
    }
  }
  if (parsed) return { ...parsed, programId, stackHeight };
  return { accounts, data: bs58.encode(data), programId, stackHeight };
}
