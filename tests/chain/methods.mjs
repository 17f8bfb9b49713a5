// The JSON-RPC methods the local chain answers, in the node's published shapes.
import bs58 from 'bs58';
import { RpcError } from './chain.mjs';
import { TOKEN_PROGRAM, TOKEN_2022_PROGRAM } from './parsed.mjs';

function config(params, index) {
  const c = params[index];
  if (c === undefined || c === null) return {};
  if (typeof c !== 'object' || Array.isArray(c)) throw new RpcError(-32602, 'Invalid params: config must be an object');
  return c;
}

function address(value, what = 'address') {
  if (typeof value !== 'string') throw new RpcError(-32602, `Invalid params: ${what} must be a string`);
  let bytes;
  try {
    bytes = bs58.decode(value);
  } catch {
    bytes = null;
  }
  if (!bytes || bytes.length !== 32) throw new RpcError(-32602, `Invalid param: Invalid ${what}`);
  return value;
}

function wireOf(text, encoding = 'base58') {
  if (typeof text !== 'string') throw new RpcError(-32602, 'Invalid params: transaction must be a string');
  if (encoding === 'base64') return new Uint8Array(Buffer.from(text, 'base64'));
  if (encoding === 'base58') return bs58.decode(text);
  throw new RpcError(-32602, `Invalid params: unsupported encoding ${encoding}`);
}

function matchesFilters(account, filters = []) {
  for (const f of filters) {
    if (f.dataSize !== undefined) {
      if (account.data.length !== f.dataSize) return false;
    } else if (f.memcmp) {
      const { offset, bytes, encoding = 'base58' } = f.memcmp;
      const want = encoding === 'base64' ? Buffer.from(bytes, 'base64') : Buffer.from(bs58.decode(bytes));
      if (offset + want.length > account.data.length) return false;
      if (!Buffer.from(account.data.subarray(offset, offset + want.length)).equals(want)) return false;
    } else {
      throw new RpcError(-32602, 'Invalid params: unknown filter');
    }
  }
  return true;
}

function signatureStatus(chain, record) {
  const confirmationStatus = chain.commitmentOf(record);
  return {
    confirmationStatus,
    confirmations: confirmationStatus === 'finalized' ? null : 0,
    err: record.err,
    slot: Number(record.slot),
    status: record.err ? { Err: record.err } : { Ok: null },
  };
}

// Method name -> (chain, params, node) => result.
export const METHODS = {
  getHealth: () => 'ok',
  getVersion: () => ({ 'feature-set': 0, 'solana-core': '2.2.0' }),
  getGenesisHash: (chain, params, node) => node.genesis,
  getSlot: (chain) => Number(chain.slot()),
  getBlockHeight: (chain) => Number(chain.slot()),
  // The chain keeps every slot since its first.
  getFirstAvailableBlock: () => 0,
  // Every slot has a block, and a block's height is its slot.
  getBlock: (chain, params) => {
    const slot = BigInt(params[0]);
    if (slot > chain.slot()) return null;
    return { blockHeight: Number(slot), blockTime: null, parentSlot: Number(slot > 0n ? slot - 1n : 0n) };
  },
  getBlocksWithLimit: (chain, params) => {
    const start = BigInt(params[0]);
    const limit = BigInt(params[1]);
    const out = [];
    for (let s = start; s < start + limit && s <= chain.slot(); s++) out.push(Number(s));
    return out;
  },

  getEpochInfo: (chain) => {
    const clock = chain.svm.getClock();
    const schedule = chain.svm.getEpochSchedule();
    const slotsInEpoch = Number(schedule.slotsPerEpoch);
    const slot = Number(clock.slot);
    return {
      absoluteSlot: slot,
      blockHeight: slot,
      epoch: Number(clock.epoch),
      slotIndex: slot % slotsInEpoch,
      slotsInEpoch,
      transactionCount: chain.history.size,
    };
  },

  getBalance: (chain, params) => {
    const a = chain.account(address(params[0]));
    return { context: chain.context(), value: a ? a.lamports : 0n };
  },

  getAccountInfo: (chain, params) => {
    const { encoding = 'base58', dataSlice } = config(params, 1);
    const a = chain.account(address(params[0]));
    return { context: chain.context(), value: a ? chain.encodeAccount(a, encoding, dataSlice) : null };
  },

  getMultipleAccounts: (chain, params) => {
    if (!Array.isArray(params[0])) throw new RpcError(-32602, 'Invalid params: expected an array of addresses');
    if (params[0].length > 100) throw new RpcError(-32602, 'Too many inputs provided; max 100');
    const { encoding = 'base64', dataSlice } = config(params, 1);
    const value = params[0].map((k) => {
      const a = chain.account(address(k));
      return a ? chain.encodeAccount(a, encoding, dataSlice) : null;
    });
    return { context: chain.context(), value };
  },

  getProgramAccounts: (chain, params) => {
    const program = address(params[0], 'program id');
    const { encoding = 'base58', filters = [], dataSlice, withContext } = config(params, 1);
    const out = [];
    for (const encoded of chain.svm.getProgramAccounts(program)) {
      const a = chain.account(encoded.address);
      if (!a || !matchesFilters(a, filters)) continue;
      out.push({ account: chain.encodeAccount(a, encoding, dataSlice), pubkey: encoded.address });
    }
    return withContext ? { context: chain.context(), value: out } : out;
  },

  getTokenAccountsByOwner: (chain, params) => {
    const owner = address(params[0], 'owner');
    const selector = config(params, 1);
    const { encoding = 'base58' } = config(params, 2);
    if (!selector.programId && !selector.mint) throw new RpcError(-32602, 'Invalid params: expected a mint or a programId');
    if (selector.programId && selector.programId !== TOKEN_PROGRAM && selector.programId !== TOKEN_2022_PROGRAM) {
      throw new RpcError(-32602, 'Invalid param: unrecognized Token program id');
    }
    const value = [];
    for (const account of chain.tokenOwners.get(owner) ?? []) {
      const a = chain.account(account);
      if (!a) continue;
      if (Buffer.from(a.data.subarray(32, 64)).toString('hex') !== Buffer.from(bs58.decode(owner)).toString('hex')) continue;
      if (selector.programId && a.owner !== selector.programId) continue;
      if (selector.mint && bs58.encode(a.data.subarray(0, 32)) !== selector.mint) continue;
      value.push({ account: chain.encodeAccount(a, encoding), pubkey: account });
    }
    return { context: chain.context(), value };
  },

  getLatestBlockhash: (chain) => ({ context: chain.context(), value: chain.latestBlockhash() }),

  getMinimumBalanceForRentExemption: (chain, params) => {
    if (!Number.isInteger(params[0]) || params[0] < 0) throw new RpcError(-32602, 'Invalid params: size must be a non-negative integer');
    return chain.svm.minimumBalanceForRentExemption(BigInt(params[0]));
  },

  getStakeMinimumDelegation: (chain, params, node) => ({ context: chain.context(), value: node.server.stakeMinimum }),

  getVoteAccounts: (chain) => chain.voteAccounts(),

  getRecentPrioritizationFees: (chain, params) => {
    const accounts = params[0] ?? [];
    if (!Array.isArray(accounts) || accounts.length > 128) {
      throw new RpcError(-32602, 'Invalid params: expected an array of at most 128 account addresses');
    }
    return chain.recentPrioritizationFees(accounts.map((a) => address(a, 'account')));
  },

  getSignaturesForAddress: (chain, params) => {
    const key = address(params[0]);
    const { limit = 1000, before, until } = config(params, 1);
    if (!Number.isInteger(limit) || limit < 1 || limit > 1000) throw new RpcError(-32602, 'Invalid limit; max 1000');
    const list = [...(chain.byAddress.get(key) ?? [])].reverse();
    let start = 0;
    if (before) {
      const i = list.indexOf(before);
      start = i < 0 ? list.length : i + 1;
    }
    const out = [];
    for (let i = start; i < list.length && out.length < limit; i++) {
      if (until && list[i] === until) break;
      const r = chain.history.get(list[i]);
      // Every landed transaction is listed, at whatever status it is held.
      out.push({
        blockTime: r.blockTime,
        confirmationStatus: chain.commitmentOf(r),
        err: r.err,
        memo: null,
        signature: r.signature,
        slot: Number(r.slot),
      });
    }
    return out;
  },

  getTransaction: (chain, params) => {
    if (typeof params[0] !== 'string') throw new RpcError(-32602, 'Invalid params: signature must be a string');
    const { encoding = 'json', maxSupportedTransactionVersion, commitment } = config(params, 1);
    const record = chain.history.get(params[0]);
    if (!record || !chain.seenAt(record, commitment)) return null;
    if (record.parsed.version !== 'legacy' && maxSupportedTransactionVersion === undefined) {
      throw new RpcError(-32015, 'Transaction version (0) is not supported by the requesting client. Please try the request again with the following configuration parameter: "maxSupportedTransactionVersion": 0');
    }
    return chain.transactionJson(record, encoding);
  },

  getSignatureStatuses: (chain, params) => {
    if (!Array.isArray(params[0])) throw new RpcError(-32602, 'Invalid params: expected an array of signatures');
    const value = params[0].map((s) => {
      const r = chain.history.get(s);
      return r ? signatureStatus(chain, r) : null;
    });
    return { context: chain.context(), value };
  },

  simulateTransaction: (chain, params) => {
    const { encoding = 'base58', sigVerify = false, replaceRecentBlockhash = false, accounts } = config(params, 1);
    const sim = chain.simulate(wireOf(params[0], encoding), { sigVerify, replaceRecentBlockhash });
    let states = null;
    if (accounts && !sim.err) {
      if (!Array.isArray(accounts.addresses)) throw new RpcError(-32602, 'Invalid params: accounts.addresses must be an array');
      states = accounts.addresses.map((k) => {
        const a = sim.accountAfter(address(k));
        return a ? chain.encodeAccount(a, accounts.encoding ?? 'base64') : null;
      });
    }
    const value = {
      accounts: states,
      err: sim.err,
      innerInstructions: null,
      logs: sim.logs,
      returnData: null,
      unitsConsumed: sim.unitsConsumed,
    };
    if (sim.replacementBlockhash) value.replacementBlockhash = chain.latestBlockhash();
    return { context: chain.context(), value };
  },

  sendTransaction: (chain, params) => {
    const { encoding = 'base58', skipPreflight = false } = config(params, 1);
    const record = chain.submit(wireOf(params[0], encoding), { preflight: !skipPreflight });
    return record.signature;
  },

  requestAirdrop: (chain, params) => {
    const to = address(params[0]);
    if (!Number.isSafeInteger(params[1]) || params[1] <= 0) throw new RpcError(-32602, 'Invalid params: lamports must be a positive integer');
    try {
      return chain.airdrop(to, params[1]);
    } catch (e) {
      throw new RpcError(-32603, `Internal error: airdrop failed: ${e.message}`);
    }
  },
};
