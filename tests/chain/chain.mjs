// The local chain: a litesvm runtime plus what a node keeps beside it (the
// signature history per address, an owner index of token accounts, server-held
// keypairs and validator fixtures), and the JSON-RPC methods answered from it.
import { createHash, createPrivateKey, sign as signBytes } from 'node:crypto';
import { LiteSVM, FailedTransactionMetadata } from 'litesvm';
import { getTransactionDecoder } from '@solana/kit';
import web3 from '@solana/web3.js';
import * as spl from '@solana/spl-token';
import * as tokenMetadata from '@solana/spl-token-metadata';
import bs58 from 'bs58';

import { parseTransaction, withBlockhash, isSigner, isWritable, WireError } from './wire.mjs';
import {
  TOKEN_PROGRAM, TOKEN_2022_PROGRAM, SYSTEM_PROGRAM, VOTE_PROGRAM,
  parseAccountData, parseInstruction, tokenAccountKeys, mintDecimals,
} from './parsed.mjs';

// Token-2022 mint extensions createMint can add: `init` runs before the mint
// is initialised, `after` once it is.
const MINT_EXTENSIONS = {
  metadataPointer: {
    type: spl.ExtensionType.MetadataPointer,
    init: (mint, other, programId) => spl.createInitializeMetadataPointerInstruction(mint, other(), mint, programId),
  },
  tokenMetadata: {
    extraBytes: 512,
    after: (mint, authority, programId) => tokenMetadata.createInitializeInstruction({
      programId, metadata: mint, updateAuthority: authority, mint, mintAuthority: authority,
      name: 'Local Token', symbol: 'LOCL', uri: 'https://example.invalid/local.json',
    }),
  },
  permanentDelegate: {
    type: spl.ExtensionType.PermanentDelegate,
    init: (mint, other, programId) => spl.createInitializePermanentDelegateInstruction(mint, other(), programId),
  },
  transferHook: {
    type: spl.ExtensionType.TransferHook,
    init: (mint, other, programId) => spl.createInitializeTransferHookInstruction(mint, other(), other(), programId),
  },
  transferFeeConfig: {
    type: spl.ExtensionType.TransferFeeConfig,
    init: (mint, other, programId) => spl.createInitializeTransferFeeConfigInstruction(mint, other(), other(), 50, 1_000_000n, programId),
  },
};

export const DEFAULT_GENESIS = bs58.encode(createHash('sha256').update('tarn local chain').digest());
const FEE_PER_SIGNATURE = 5000n;
const COMPUTE_BUDGET_PROGRAM = 'ComputeBudget111111111111111111111111111111';
// Nodes keep the prioritization fees of this many recent slots.
const PRIORITY_FEE_SLOTS = 150n;
const FAUCET_LAMPORTS = 1_000_000_000_000_000_000n;
// A blockhash is valid for this many slots after the slot it was made in
// (each slot has its own, and block heights are slots here).
export const BLOCKHASH_LIFETIME = 150n;
// A held status other than "finalized" ends this many slots on, as a
// cluster roots a block about this deep.
const FINALIZE_DEPTH = 32n;
const COMMITMENTS = ['processed', 'confirmed', 'finalized'];
// The System program's AdvanceNonceAccount, as its first four data bytes.
const ADVANCE_NONCE = 4;
const NONCE_ACCOUNT_BYTES = 80;

// A JSON-RPC error a method answers with.
export class RpcError extends Error {
  constructor(code, message, data) {
    super(message);
    this.code = code;
    this.data = data;
  }
}

// litesvm reports the field-less errors by number; these are the runtime's
// names for them, in its order.
const IX_ERRORS = [
  'GenericError', 'InvalidArgument', 'InvalidInstructionData', 'InvalidAccountData', 'AccountDataTooSmall',
  'InsufficientFunds', 'IncorrectProgramId', 'MissingRequiredSignature', 'AccountAlreadyInitialized',
  'UninitializedAccount', 'UnbalancedInstruction', 'ModifiedProgramId', 'ExternalAccountLamportSpend',
  'ExternalAccountDataModified', 'ReadonlyLamportChange', 'ReadonlyDataModified', 'DuplicateAccountIndex',
  'ExecutableModified', 'RentEpochModified', 'NotEnoughAccountKeys', 'AccountDataSizeChanged',
  'AccountNotExecutable', 'AccountBorrowFailed', 'AccountBorrowOutstanding', 'DuplicateAccountOutOfSync',
  'InvalidError', 'ExecutableDataModified', 'ExecutableLamportChange', 'ExecutableAccountNotRentExempt',
  'UnsupportedProgramId', 'CallDepth', 'MissingAccount', 'ReentrancyNotAllowed', 'MaxSeedLengthExceeded',
  'InvalidSeeds', 'InvalidRealloc', 'ComputationalBudgetExceeded', 'PrivilegeEscalation',
  'ProgramEnvironmentSetupFailure', 'ProgramFailedToComplete', 'ProgramFailedToCompile', 'Immutable',
  'IncorrectAuthority', 'AccountNotRentExempt', 'InvalidAccountOwner', 'ArithmeticOverflow',
  'UnsupportedSysvar', 'IllegalOwner', 'MaxAccountsDataAllocationsExceeded', 'MaxAccountsExceeded',
  'MaxInstructionTraceLengthExceeded', 'BuiltinProgramsMustConsumeComputeUnits', 'BorshIoError',
];
const TX_ERRORS = [
  'AccountInUse', 'AccountLoadedTwice', 'AccountNotFound', 'ProgramAccountNotFound',
  'InsufficientFundsForFee', 'InvalidAccountForFee', 'AlreadyProcessed', 'BlockhashNotFound',
  'CallChainTooDeep', 'MissingSignatureForFee', 'InvalidAccountIndex', 'SignatureFailure',
  'InvalidProgramForExecution', 'SanitizeFailure', 'ClusterMaintenance', 'AccountBorrowOutstanding',
  'WouldExceedMaxBlockCostLimit', 'UnsupportedVersion', 'InvalidWritableAccount',
  'WouldExceedMaxAccountCostLimit', 'WouldExceedAccountDataBlockLimit', 'TooManyAccountLocks',
  'AddressLookupTableNotFound', 'InvalidAddressLookupTableOwner', 'InvalidAddressLookupTableData',
  'InvalidAddressLookupTableIndex', 'InvalidRentPayingAccount', 'WouldExceedMaxVoteCostLimit',
  'WouldExceedAccountDataTotalLimit', 'MaxLoadedAccountsDataSizeExceeded', 'ResanitizationNeeded',
  'InvalidLoadedAccountsDataSizeLimit', 'UnbalancedTransaction', 'ProgramCacheHitMaxLimit',
  'CommitCancelled',
];

// litesvm's error objects in the node's JSON form.
export function errorJson(err) {
  if (err === null || err === undefined) return null;
  if (typeof err === 'number') return TX_ERRORS[err] ?? `TransactionError${err}`;
  const kind = err.constructor?.name ?? '';
  if (kind.endsWith('InstructionError')) {
    const inner = err.err();
    let detail;
    if (typeof inner === 'number') detail = IX_ERRORS[inner] ?? `InstructionError${inner}`;
    else if (inner && 'code' in inner) detail = { Custom: inner.code };
    else if (inner && 'msg' in inner) detail = { BorshIoError: inner.msg };
    else detail = String(inner);
    return { InstructionError: [err.index, detail] };
  }
  if (kind.endsWith('InsufficientFundsForRent')) return { InsufficientFundsForRent: { account_index: err.accountIndex } };
  if (kind.endsWith('DuplicateInstruction')) return { DuplicateInstruction: err.index };
  if (kind.endsWith('ProgramExecutionTemporarilyRestricted')) {
    return { ProgramExecutionTemporarilyRestricted: { account_index: err.accountIndex } };
  }
  return String(err);
}

// The node's one-line description of a transaction error.
export function describeError(err) {
  if (typeof err === 'string') {
    const known = {
      BlockhashNotFound: 'Blockhash not found',
      AlreadyProcessed: 'This transaction has already been processed',
      AccountNotFound: 'Attempt to debit an account but found no record of a prior credit.',
      InsufficientFundsForFee: 'Insufficient funds for fee',
      SignatureFailure: 'Transaction did not pass signature verification',
    };
    return known[err] ?? err;
  }
  if (err?.InstructionError) {
    const [index, detail] = err.InstructionError;
    const text = detail?.Custom !== undefined ? `custom program error: 0x${detail.Custom.toString(16)}` : typeof detail === 'string' ? detail : JSON.stringify(detail);
    return `Error processing Instruction ${index}: ${text}`;
  }
  if (err?.InsufficientFundsForRent) return `Transaction results in an account (${err.InsufficientFundsForRent.account_index}) with insufficient funds for rent`;
  return JSON.stringify(err);
}

function toBytes(data) {
  return data instanceof Uint8Array ? data : Uint8Array.from(data);
}

// The compute-unit price (micro-lamports) a transaction sets, 0 when none.
function computeUnitPrice(parsed) {
  for (const ix of parsed.instructions) {
    if (parsed.accountKeys[ix.programIdIndex] !== COMPUTE_BUDGET_PROGRAM) continue;
    if (ix.data.length === 9 && ix.data[0] === 3) return Buffer.from(ix.data).readBigUInt64LE(1);
  }
  return 0n;
}

function keyOf(k) {
  return typeof k === 'string' ? k : k.toBase58();
}

// The chain's own transactions are signed by Node's ed25519, many times
// faster than the library's script one: floods of thousands stay quick.
const PKCS8_ED25519_SEED = Buffer.from('302e020100300506032b657004220420', 'hex');
const nativeKeys = new WeakMap();
function signNatively(tx, signers) {
  tx.setSigners(...signers.map((s) => s.publicKey));
  const message = tx.serializeMessage();
  for (const signer of signers) {
    let key = nativeKeys.get(signer);
    if (!key) {
      const seed = Buffer.from(signer.secretKey.subarray(0, 32));
      key = createPrivateKey({ key: Buffer.concat([PKCS8_ED25519_SEED, seed]), format: 'der', type: 'pkcs8' });
      nativeKeys.set(signer, key);
    }
    tx.addSignature(signer.publicKey, signBytes(null, message, key));
  }
}

export class Chain {
  constructor() {
    this.svm = new LiteSVM()
      .withSysvars()
      .withBuiltins()
      .withDefaultPrograms()
      .withPrecompiles()
      .withTransactionHistory(100000n)
      .withSigverify(true)
      // The age of a blockhash is checked here (checkAge): the runtime takes
      // only its latest, and with expiry on a new one is made every slot.
      .withBlockhashCheck(false);
    this.setClockNow();
    // Off: one blockhash serves every slot and never expires.
    this.expiry = false;
    this.blockhashes = new Map(); // with expiry on: blockhash -> the slot it was made in
    this.retired = new Set(); // with expiry off: blockhashes replaced but still taken
    this.heldStatus = new Map(); // signature -> { status, forever, slot }
    this.heldStatusOfAll = null;
    this.history = new Map(); // signature -> record
    this.byAddress = new Map(); // address -> [signature], oldest first
    this.tokenOwners = new Map(); // owner -> Set(token account)
    this.keyring = new Map(); // address -> web3.Keypair
    this.validators = new Map(); // vote address -> { nodePubkey, commission, activatedStake, delinquent }
    this.faucet = this.newKeypair();
    this.setAccount({ address: this.faucet.publicKey.toBase58(), lamports: FAUCET_LAMPORTS });
  }

  setClockNow() {
    const clock = this.svm.getClock();
    clock.unixTimestamp = BigInt(Math.floor(Date.now() / 1000));
    this.svm.setClock(clock);
  }

  slot() {
    return this.svm.getClock().slot;
  }

  context() {
    return { apiVersion: '2.2.0', slot: Number(this.slot()) };
  }

  nextSlot() {
    this.svm.warpToSlot(this.slot() + 1n);
    this.setClockNow();
    if (this.expiry) this.newBlockhash();
  }

  // On: every slot has a blockhash of its own, valid BLOCKHASH_LIFETIME
  // slots; off: the latest one serves every slot.
  setExpiry(on) {
    this.expiry = Boolean(on);
    this.blockhashes = new Map([[this.svm.latestBlockhash(), this.slot()]]);
    this.retired = new Set();
  }

  // The new slot's blockhash; those past their lifetime are forgotten.
  newBlockhash() {
    this.svm.expireBlockhash();
    const slot = this.slot();
    this.blockhashes.set(this.svm.latestBlockhash(), slot);
    for (const [hash, made] of this.blockhashes) {
      if (made + BLOCKHASH_LIFETIME < slot) this.blockhashes.delete(hash);
    }
  }

  latestBlockhash() {
    return { blockhash: this.svm.latestBlockhash(), lastValidBlockHeight: this.slot() + BLOCKHASH_LIFETIME };
  }

  // Why the chain cannot take a transaction now, or null: its blockhash is
  // no recent one (never made, or with expiry on older than its lifetime),
  // unless it advances a durable nonce that holds that very value.
  checkAge(parsed) {
    const recent = this.expiry
      ? this.blockhashes.has(parsed.recentBlockhash)
      : parsed.recentBlockhash === this.svm.latestBlockhash() || this.retired.has(parsed.recentBlockhash);
    if (recent) return null;
    const first = parsed.instructions[0];
    if (first && parsed.accountKeys[first.programIdIndex] === SYSTEM_PROGRAM && first.data.length >= 4 &&
        Buffer.from(first.data).readUInt32LE(0) === ADVANCE_NONCE && first.accounts.length > 0) {
      const nonce = this.account(parsed.accountKeys[first.accounts[0]]);
      if (nonce && nonce.owner === SYSTEM_PROGRAM && nonce.data.length === NONCE_ACCOUNT_BYTES &&
          bs58.encode(nonce.data.subarray(40, 72)) === parsed.recentBlockhash) {
        return null;
      }
    }
    return 'BlockhashNotFound';
  }

  // ---- statuses ----

  // Holds the status a landed transaction (or, with `all`, every one, those
  // landing later too) is reported at. Unless `forever`, it is finalized once
  // the chain is FINALIZE_DEPTH slots past both its slot and now.
  setStatus({ signature, all = false, status, forever = false }) {
    if (!COMMITMENTS.includes(status)) throw new RpcError(-32602, `status must be one of ${COMMITMENTS.join(', ')}`);
    if (all === (signature !== undefined)) throw new RpcError(-32602, 'give either a signature or all: true');
    const rule = status === 'finalized' ? null : { status, forever: Boolean(forever), slot: this.slot() };
    if (all) {
      this.heldStatusOfAll = rule;
      this.heldStatus.clear();
      return;
    }
    if (!this.history.has(signature)) throw new RpcError(-32602, `no landed transaction ${signature}`);
    if (rule) this.heldStatus.set(signature, rule);
    else this.heldStatus.delete(signature);
  }

  clearStatuses() {
    this.heldStatus.clear();
    this.heldStatusOfAll = null;
  }

  // "processed", "confirmed" or "finalized".
  commitmentOf(record) {
    const rule = this.heldStatus.get(record.signature) ?? this.heldStatusOfAll;
    if (!rule) return 'finalized';
    if (rule.forever) return rule.status;
    const from = record.slot > rule.slot ? record.slot : rule.slot;
    return this.slot() >= from + FINALIZE_DEPTH ? 'finalized' : rule.status;
  }

  // Whether the record is seen at `commitment` (a node's default: finalized).
  seenAt(record, commitment = 'finalized') {
    const asked = COMMITMENTS.indexOf(commitment);
    if (asked < 0) throw new RpcError(-32602, `Invalid params: unknown commitment ${commitment}`);
    return COMMITMENTS.indexOf(this.commitmentOf(record)) >= asked;
  }

  // Moves the clock on by `slots`, or to the first slot of the epoch
  // `epochs` on, in one step. The runtime moves only the slot; the epoch the
  // stake program reads moves here, by the epoch boundaries crossed. No stake
  // history is recorded, so stake whose epoch has passed counts as fully
  // active or inactive.
  warp({ slots = 1, epochs = 0 }) {
    const perEpoch = this.svm.getEpochSchedule().slotsPerEpoch;
    const from = this.slot();
    const to = epochs > 0 ? from - (from % perEpoch) + BigInt(epochs) * perEpoch : from + BigInt(slots);
    const crossed = to / perEpoch - from / perEpoch;
    this.svm.warpToSlot(to);
    if (this.expiry) this.newBlockhash();
    if (crossed > 0n) {
      const clock = this.svm.getClock();
      clock.epoch += crossed;
      clock.leaderScheduleEpoch = clock.epoch + 1n;
      clock.epochStartTimestamp = BigInt(Math.floor(Date.now() / 1000));
      this.svm.setClock(clock);
    }
    this.setClockNow();
  }

  newKeypair() {
    const kp = web3.Keypair.generate();
    this.keyring.set(kp.publicKey.toBase58(), kp);
    return kp;
  }

  signer(address) {
    const kp = this.keyring.get(address);
    if (!kp) throw new RpcError(-32602, `no server-held keypair for ${address}`);
    return kp;
  }

  // ---- accounts ----

  account(address) {
    const a = this.svm.getAccount(address);
    if (!a.exists) return null;
    return { owner: a.programAddress, lamports: BigInt(a.lamports), data: toBytes(a.data), executable: a.executable, space: a.space ?? a.data.length };
  }

  setAccount({ address, lamports = 0, owner = SYSTEM_PROGRAM, data = '', executable = false }) {
    const bytes = typeof data === 'string' ? Buffer.from(data, 'base64') : toBytes(data);
    this.svm.setAccount({
      address,
      lamports: BigInt(lamports),
      programAddress: owner,
      data: new Uint8Array(bytes),
      executable,
      space: BigInt(bytes.length),
    });
    this.indexToken(address);
  }

  decimalsOf(mint) {
    const a = this.account(mint);
    return a ? mintDecimals(a.owner, a.data) : null;
  }

  indexToken(address) {
    const a = this.account(address);
    const keys = a && tokenAccountKeys(a.owner, a.data);
    if (!keys) return;
    if (!this.tokenOwners.has(keys.owner)) this.tokenOwners.set(keys.owner, new Set());
    this.tokenOwners.get(keys.owner).add(address);
  }

  encodeAccount(a, encoding = 'base64', slice) {
    let data = a.data;
    if (slice) data = data.subarray(slice.offset, slice.offset + slice.length);
    const base = { executable: a.executable, lamports: a.lamports, owner: a.owner, rentEpoch: 18446744073709551615n, space: a.data.length };
    if (encoding === 'jsonParsed') {
      const parsed = parseAccountData(a.owner, a.data, (m) => this.decimalsOf(m));
      if (parsed) return { ...base, data: parsed };
      return { ...base, data: [Buffer.from(data).toString('base64'), 'base64'] };
    }
    if (encoding === 'base58') return { ...base, data: [bs58.encode(data), 'base58'] };
    if (encoding === 'base64' || encoding === undefined) return { ...base, data: [Buffer.from(data).toString('base64'), 'base64'] };
    throw new RpcError(-32602, `Invalid params: unsupported encoding ${encoding}`);
  }

  // ---- transactions ----

  decode(wire) {
    try {
      return { parsed: parseTransaction(wire), tx: getTransactionDecoder().decode(wire) };
    } catch (e) {
      throw new RpcError(-32602, `invalid transaction: ${e.message}`);
    }
  }

  simulate(wire, { sigVerify = false, replaceRecentBlockhash = false } = {}) {
    let bytes = wire;
    let { parsed, tx } = this.decode(bytes);
    let replacementBlockhash = null;
    if (replaceRecentBlockhash) {
      if (sigVerify) throw new RpcError(-32602, 'sigVerify may not be used with replaceRecentBlockhash');
      replacementBlockhash = this.svm.latestBlockhash();
      bytes = withBlockhash(parsed, replacementBlockhash);
      ({ parsed, tx } = this.decode(bytes));
    }
    const stale = this.checkAge(parsed);
    if (stale) return { err: stale, logs: [], unitsConsumed: 0, replacementBlockhash, accountAfter: (address) => this.account(address) };
    this.svm.withSigverify(sigVerify);
    let result;
    try {
      result = this.svm.simulateTransaction(tx);
    } catch (e) {
      throw new RpcError(-32602, `invalid transaction: ${e.message}`);
    } finally {
      this.svm.withSigverify(true);
    }
    const failed = result instanceof FailedTransactionMetadata;
    const meta = result.meta();
    // The accounts as the run left them, by address; unchanged ones are read as they are.
    const post = failed ? null : new Map(result.postAccounts().map((a) => [a.address, a]));
    return {
      err: failed ? errorJson(result.err()) : null,
      logs: meta.logs(),
      unitsConsumed: Number(meta.computeUnitsConsumed()),
      replacementBlockhash,
      accountAfter: (address) => {
        const a = post?.get(address);
        if (!a) return this.account(address);
        if (a.lamports === 0n || a.lamports === 0) return null;
        return { owner: a.programAddress, lamports: BigInt(a.lamports), data: toBytes(a.data), executable: a.executable, space: a.data.length };
      },
    };
  }

  // Runs a signed transaction; records it when it landed (succeeded, or
  // failed in execution and so was charged its fee).
  submit(wire, { preflight = true } = {}) {
    const { parsed, tx } = this.decode(wire);
    if (parsed.signatures.length === 0) throw new RpcError(-32602, 'invalid transaction: no signatures');
    const stale = this.checkAge(parsed);
    if (stale) throw new RpcError(-32002, `Transaction simulation failed: ${describeError(stale)}`, { err: stale, logs: [] });
    if (preflight) {
      const sim = this.simulate(wire, { sigVerify: true });
      if (sim.err) {
        throw new RpcError(-32002, `Transaction simulation failed: ${describeError(sim.err)}`, {
          accounts: null, err: sim.err, logs: sim.logs, returnData: null, unitsConsumed: sim.unitsConsumed,
        });
      }
    }
    const pre = parsed.accountKeys.map((k) => this.account(k)?.lamports ?? 0n);
    let result;
    try {
      result = this.svm.sendTransaction(tx);
    } catch (e) {
      if (/signature/i.test(e.message)) throw new RpcError(-32003, 'Transaction signature verification failure');
      throw new RpcError(-32602, `invalid transaction: ${e.message}`);
    }
    const failed = result instanceof FailedTransactionMetadata;
    const err = failed ? errorJson(result.err()) : null;
    const landed = !failed || (err && typeof err === 'object');
    if (!landed) {
      if (err === 'SignatureFailure') throw new RpcError(-32003, 'Transaction signature verification failure');
      throw new RpcError(-32002, `Transaction simulation failed: ${describeError(err)}`, { err, logs: [] });
    }
    const meta = failed ? result.meta() : result;
    const signature = parsed.signatures[0];
    const record = {
      signature,
      slot: this.slot(),
      blockTime: Number(this.svm.getClock().unixTimestamp),
      err,
      logs: meta.logs(),
      unitsConsumed: Number(meta.computeUnitsConsumed()),
      fee: FEE_PER_SIGNATURE * BigInt(parsed.header.numRequiredSignatures),
      priorityFee: computeUnitPrice(parsed),
      pre,
      post: parsed.accountKeys.map((k) => this.account(k)?.lamports ?? 0n),
      parsed,
      inner: meta.innerInstructions().map((list) => list.map((ix) => ({
        programIdIndex: ix.instruction().programIdIndex(),
        accounts: Array.from(ix.instruction().accounts()),
        data: toBytes(ix.instruction().data()),
        stackHeight: ix.stackHeight(),
      }))),
    };
    this.history.set(signature, record);
    for (const key of new Set(parsed.accountKeys)) {
      if (!this.byAddress.has(key)) this.byAddress.set(key, []);
      this.byAddress.get(key).push(signature);
      this.indexToken(key);
    }
    this.nextSlot();
    return record;
  }

  // Builds, signs with server-held keys and lands a transaction.
  // With expiry off one blockhash serves every slot, so the same transfer
  // made twice would be one transaction: the second gets a new blockhash,
  // and the one it replaces is still taken.
  run(instructions, signers) {
    const payer = signers[0];
    const build = () => {
      const tx = new web3.Transaction({ feePayer: payer.publicKey, recentBlockhash: this.svm.latestBlockhash() });
      tx.add(...instructions);
      signNatively(tx, signers);
      return tx;
    };
    let tx = build();
    if (!this.expiry && this.history.has(bs58.encode(tx.signature))) {
      this.retired.add(this.svm.latestBlockhash());
      this.svm.expireBlockhash();
      tx = build();
    }
    const record = this.submit(tx.serialize({ verifySignatures: false }), { preflight: false });
    if (record.err) throw new RpcError(-32002, `Transaction failed: ${describeError(record.err)}`, { err: record.err, logs: record.logs });
    return record;
  }

  transactionJson(record, encoding) {
    const p = record.parsed;
    const keys = p.accountKeys;
    const status = record.err ? { Err: record.err } : { Ok: null };
    const meta = {
      computeUnitsConsumed: record.unitsConsumed,
      err: record.err,
      fee: record.fee,
      innerInstructions: [],
      loadedAddresses: { readonly: [], writable: [] },
      logMessages: record.logs,
      postBalances: record.post,
      postTokenBalances: [],
      preBalances: record.pre,
      preTokenBalances: [],
      rewards: [],
      status,
    };
    const version = p.version;
    if (encoding === 'base64') {
      return { blockTime: record.blockTime, meta, slot: record.slot, transaction: [Buffer.from(p.bytes).toString('base64'), 'base64'], version };
    }
    if (encoding !== 'jsonParsed' && encoding !== 'json' && encoding !== undefined) {
      throw new RpcError(-32602, `Invalid params: unsupported encoding ${encoding}`);
    }
    const parsedIx = (ix, stackHeight) => parseInstruction(keys[ix.programIdIndex], ix.accounts.map((i) => keys[i]), ix.data, stackHeight);
    record.inner.forEach((list, index) => {
      if (list.length) meta.innerInstructions.push({ index, instructions: list.map((ix) => parsedIx(ix, ix.stackHeight)) });
    });
    const message = {
      accountKeys: keys.map((pubkey, i) => ({ pubkey, signer: isSigner(p, i), source: 'transaction', writable: isWritable(p, i) })),
      instructions: p.instructions.map((ix) => parsedIx(ix, null)),
      recentBlockhash: p.recentBlockhash,
    };
    if (version === 0) message.addressTableLookups = p.lookups;
    return { blockTime: record.blockTime, meta, slot: record.slot, transaction: { message, signatures: p.signatures }, version };
  }

  // ---- fixtures ----

  // A transfer signed by a server-held key but not sent: a transaction built
  // by an independent implementation, for tests that submit it themselves.
  signedTransfer({ from, to, lamports, blockhash }) {
    const payer = this.signer(from);
    const tx = new web3.Transaction({ feePayer: payer.publicKey, recentBlockhash: blockhash ?? this.svm.latestBlockhash() });
    tx.add(web3.SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: new web3.PublicKey(to), lamports: BigInt(lamports) }));
    tx.sign(payer);
    const wire = tx.serialize();
    return { transaction: Buffer.from(wire).toString('base64'), signature: bs58.encode(tx.signature) };
  }

  airdrop(address, lamports) {
    const ix = web3.SystemProgram.transfer({ fromPubkey: this.faucet.publicKey, toPubkey: new web3.PublicKey(address), lamports: BigInt(lamports) });
    return this.run([ix], [this.faucet]).signature;
  }

  // extensions (Token-2022 only): names of MINT_EXTENSIONS; the authorities
  // and programs they name are new keys, the metadata points at the mint.
  createMint({ decimals = 6, program = 'token', authority, freezeAuthority = null, extensions = [] }) {
    const programId = new web3.PublicKey(program === 'token-2022' ? TOKEN_2022_PROGRAM : TOKEN_PROGRAM);
    if (extensions.length && program !== 'token-2022') throw new RpcError(-32602, 'extensions need program "token-2022"');
    const mint = this.newKeypair();
    const mintAuthority = authority ? this.signer(authority) : this.faucet;
    const exts = extensions.map((name) => {
      const ext = MINT_EXTENSIONS[name];
      if (!ext) throw new RpcError(-32602, `unknown mint extension ${name}`);
      return ext;
    });
    const fixed = exts.filter((e) => e.type !== undefined);
    const space = fixed.length ? spl.getMintLen(fixed.map((e) => e.type)) : spl.MINT_SIZE;
    // Variable-length metadata is written after the mint exists and needs its rent up front.
    const extra = exts.reduce((n, e) => n + (e.extraBytes ?? 0), 0);
    const lamports = this.svm.minimumBalanceForRentExemption(BigInt(space + extra));
    const key = mint.publicKey;
    const other = () => web3.Keypair.generate().publicKey;
    this.run([
      web3.SystemProgram.createAccount({ fromPubkey: this.faucet.publicKey, newAccountPubkey: key, lamports: Number(lamports), space, programId }),
      ...fixed.map((e) => e.init(key, other, programId)),
      spl.createInitializeMint2Instruction(key, decimals, mintAuthority.publicKey, freezeAuthority ? new web3.PublicKey(freezeAuthority) : null, programId),
      ...exts.filter((e) => e.after).map((e) => e.after(key, mintAuthority.publicKey, programId)),
    ], mintAuthority === this.faucet ? [this.faucet, mint] : [this.faucet, mint, mintAuthority]);
    return { mint: key.toBase58(), program: programId.toBase58() };
  }

  tokenProgramOf(mint) {
    const a = this.account(mint);
    if (!a || (a.owner !== TOKEN_PROGRAM && a.owner !== TOKEN_2022_PROGRAM)) throw new RpcError(-32602, `${mint} is not a mint`);
    return new web3.PublicKey(a.owner);
  }

  createTokenAccount({ mint, owner }) {
    const programId = this.tokenProgramOf(mint);
    const mintKey = new web3.PublicKey(mint);
    const ownerKey = new web3.PublicKey(owner);
    const ata = spl.getAssociatedTokenAddressSync(mintKey, ownerKey, true, programId);
    this.run([spl.createAssociatedTokenAccountIdempotentInstruction(this.faucet.publicKey, ata, ownerKey, mintKey, programId)], [this.faucet]);
    return { account: ata.toBase58() };
  }

  mintTo({ mint, owner, amount }) {
    const programId = this.tokenProgramOf(mint);
    const { account } = this.createTokenAccount({ mint, owner });
    const authority = this.mintAuthority(mint);
    const record = this.run([spl.createMintToInstruction(new web3.PublicKey(mint), new web3.PublicKey(account), authority.publicKey, BigInt(amount), [], programId)],
      authority === this.faucet ? [this.faucet] : [this.faucet, authority]);
    return { account, signature: record.signature };
  }

  mintAuthority(mint) {
    const a = this.account(mint);
    const authority = a.data[0] ? bs58.encode(a.data.subarray(4, 36)) : null;
    if (!authority) throw new RpcError(-32602, `${mint} has no mint authority`);
    return this.signer(authority);
  }

  transferTokens({ mint, from, to, amount }) {
    const programId = this.tokenProgramOf(mint);
    const owner = this.signer(from);
    const mintKey = new web3.PublicKey(mint);
    const source = spl.getAssociatedTokenAddressSync(mintKey, owner.publicKey, true, programId);
    const toKey = new web3.PublicKey(to);
    const destination = spl.getAssociatedTokenAddressSync(mintKey, toKey, true, programId);
    const record = this.run([
      spl.createAssociatedTokenAccountIdempotentInstruction(this.faucet.publicKey, destination, toKey, mintKey, programId),
      spl.createTransferCheckedInstruction(source, mintKey, destination, owner.publicKey, BigInt(amount), this.decimalsOf(mint), [], programId),
    ], [this.faucet, owner]);
    return { source: source.toBase58(), destination: destination.toBase58(), signature: record.signature };
  }

  addValidator({ commission = 5, activatedStake = 0, delinquent = false } = {}) {
    const node = this.newKeypair();
    const vote = this.newKeypair();
    const lamports = Number(this.svm.minimumBalanceForRentExemption(BigInt(web3.VoteProgram.space)));
    const tx = web3.VoteProgram.createAccount({
      fromPubkey: this.faucet.publicKey,
      votePubkey: vote.publicKey,
      voteInit: new web3.VoteInit(node.publicKey, node.publicKey, node.publicKey, commission),
      lamports,
    });
    this.run(tx.instructions, [this.faucet, vote, node]);
    const entry = { nodePubkey: node.publicKey.toBase58(), commission, activatedStake: BigInt(activatedStake), delinquent };
    this.validators.set(vote.publicKey.toBase58(), entry);
    return { votePubkey: vote.publicKey.toBase58(), nodePubkey: entry.nodePubkey };
  }

  createStake({ owner, lamports, voter }) {
    const authority = this.signer(owner);
    const stake = this.newKeypair();
    const tx = web3.StakeProgram.createAccount({
      fromPubkey: this.faucet.publicKey,
      stakePubkey: stake.publicKey,
      authorized: new web3.Authorized(authority.publicKey, authority.publicKey),
      lamports: Number(lamports),
    });
    const instructions = [...tx.instructions];
    if (voter) {
      instructions.push(...web3.StakeProgram.delegate({ stakePubkey: stake.publicKey, authorizedPubkey: authority.publicKey, votePubkey: new web3.PublicKey(voter) }).instructions);
    }
    const record = this.run(instructions, voter ? [this.faucet, stake, authority] : [this.faucet, stake]);
    return { address: stake.publicKey.toBase58(), signature: record.signature };
  }

  createNonce({ authority }) {
    const nonce = this.newKeypair();
    const lamports = Number(this.svm.minimumBalanceForRentExemption(BigInt(web3.NONCE_ACCOUNT_LENGTH)));
    const tx = web3.SystemProgram.createNonceAccount({
      fromPubkey: this.faucet.publicKey,
      noncePubkey: nonce.publicKey,
      authorizedPubkey: new web3.PublicKey(authority),
      lamports,
    });
    this.run(tx.instructions, [this.faucet, nonce]);
    const data = this.account(nonce.publicKey.toBase58()).data;
    return { address: nonce.publicKey.toBase58(), blockhash: bs58.encode(data.subarray(40, 72)) };
  }

  // Per recent slot that holds transactions, the lowest compute-unit price
  // paid there; with accounts, only by transactions that lock one of them
  // writably (0 when none does). Oldest slot first.
  recentPrioritizationFees(accounts = []) {
    const oldest = this.slot() > PRIORITY_FEE_SLOTS ? this.slot() - PRIORITY_FEE_SLOTS : 0n;
    const bySlot = new Map();
    for (const r of this.history.values()) {
      if (r.slot < oldest) continue;
      const p = r.parsed;
      const counts = accounts.length === 0 || p.accountKeys.some((k, i) => accounts.includes(k) && isWritable(p, i));
      const fee = counts ? r.priorityFee : null;
      const prev = bySlot.get(r.slot);
      if (prev === undefined || (fee !== null && (prev === null || fee < prev))) bySlot.set(r.slot, fee);
    }
    return [...bySlot.entries()]
      .sort((a, b) => (a[0] < b[0] ? -1 : 1))
      .map(([slot, fee]) => ({ prioritizationFee: fee ?? 0n, slot }));
  }

  voteAccounts() {
    const current = [];
    const delinquent = [];
    for (const [votePubkey, v] of this.validators) {
      if (!this.account(votePubkey)) continue;
      const entry = {
        activatedStake: v.activatedStake,
        commission: v.commission,
        epochCredits: [],
        epochVoteAccount: true,
        lastVote: v.delinquent ? 0 : Number(this.slot()),
        nodePubkey: v.nodePubkey,
        rootSlot: v.delinquent ? 0 : Math.max(0, Number(this.slot()) - 32),
        votePubkey,
      };
      (v.delinquent ? delinquent : current).push(entry);
    }
    return { current, delinquent };
  }
}

export { WireError, VOTE_PROGRAM, keyOf };
