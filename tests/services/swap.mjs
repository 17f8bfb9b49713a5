// The swap service stand-in ("/swap/v2/order", "/swap/v2/execute") and the
// block-engine relay ("/api/v1/transactions"). With a chain, an order carries
// a real transaction for the taker: it moves the ordered amount of lamports
// from the taker to the rig's pool, whatever the mints. Execute and the relay
// submit the signed bytes to the chain, so a signature that does not verify
// or a transfer that cannot be paid fails there, as it would on a cluster.
import { randomUUID } from 'node:crypto';

import web3 from '@solana/web3.js';
import * as spl from '@solana/spl-token';

const OUT_PER_IN = 2n;

export class SwapService {
  constructor(server) {
    this.server = server;
    this.pool = web3.Keypair.generate();
    // Pays the fee of gasless orders and signs their first slot.
    this.feePayer = web3.Keypair.generate();
    // Where a hostile order sends the taker's SOL.
    this.stranger = web3.Keypair.generate();
    this.reset();
  }

  reset() {
    this.orderOverride = null;
    this.orderMerge = {};
    this.feePayerMode = 'taker';
    this.shape = 'transfer';
    this.executeOverride = null;
    this.relayOverride = null;
    this.referralRefused = false;
    this.refusalMessage = 'referralAccount is not a valid referral account';
    this.orders = new Map();
  }

  // {body?, status?}: answer exactly that; {merge?}: change members of the
  // generated order; {feePayer: "taker" | "service"}: who pays the fee;
  // {shape}: what the order's transaction does (see README.md).
  setOrder({ body, status = 200, merge, feePayer, shape } = {}) {
    this.orderOverride = body === undefined ? null : { body, status };
    if (merge !== undefined) this.orderMerge = merge;
    if (feePayer !== undefined) this.feePayerMode = feePayer;
    if (shape !== undefined) this.shape = shape;
  }

  setExecute({ body, status = 200 } = {}) {
    this.executeOverride = body === undefined ? null : { body, status };
  }

  setRelay({ body, status = 200 } = {}) {
    this.relayOverride = body === undefined ? null : { body, status };
  }

  refuseReferral(refuse, message) {
    this.referralRefused = refuse;
    if (message !== undefined) this.refusalMessage = message;
  }

  async handle(method, path, params, body) {
    if (path === '/swap/v2/order' && method === 'GET') return this.order(params);
    if (path === '/swap/v2/execute' && method === 'POST') return this.execute(body);
    return { status: 404, body: { error: 'not found' } };
  }

  async order(params) {
    if (this.referralRefused && params.has('referralAccount')) {
      return { status: 400, body: { error: this.refusalMessage } };
    }
    if (this.orderOverride) return { status: this.orderOverride.status, body: this.orderOverride.body };
    const inputMint = params.get('inputMint');
    const outputMint = params.get('outputMint');
    const taker = params.get('taker');
    let amount;
    try {
      amount = BigInt(params.get('amount') ?? '');
    } catch {
      amount = null;
    }
    if (!inputMint || !outputMint || amount === null || amount <= 0n) {
      return { status: 400, body: { error: 'inputMint, outputMint and a positive amount are required' } };
    }
    const requestId = randomUUID();
    const transaction = taker && this.server.chainUrl ? await this.transaction(taker, amount) : null;
    const outAmount = amount * OUT_PER_IN;
    const slippageBps = Number(params.get('slippageBps') ?? 50);
    const threshold = outAmount - (outAmount * BigInt(slippageBps)) / 10000n;
    this.orders.set(requestId, { taker, amount, outAmount });
    const answer = {
      mode: 'ultra',
      inputMint,
      outputMint,
      inAmount: amount.toString(),
      outAmount: outAmount.toString(),
      otherAmountThreshold: threshold.toString(),
      swapMode: 'ExactIn',
      slippageBps,
      priceImpact: '-0.0012',
      inUsdValue: 1.5,
      outUsdValue: 1.4982,
      routePlan: [{ swapInfo: { label: 'Local Pool' }, percent: 100 }],
      router: 'local',
      feeBps: params.has('referralAccount') ? Number(params.get('referralFee')) : 0,
      feeMint: inputMint,
      requestId,
      transaction,
      gasless: this.feePayerMode === 'service',
      ...this.orderMerge,
    };
    if (!transaction) answer.errorMessage = 'Insufficient funds or no taker';
    return { status: 200, body: answer };
  }

  async transaction(taker, lamports) {
    const hash = await this.server.chainCall('getLatestBlockhash', [{ commitment: 'confirmed' }]);
    const takerKey = new web3.PublicKey(taker);
    const service = this.feePayerMode === 'service';
    if (!this.poolFunded) {
      // Rent-exempt from the start, so a swap of a few lamports lands too.
      await this.server.chainCall('fund', { address: this.pool.publicKey.toBase58(), lamports: 1_000_000_000 }, '/control');
      this.poolFunded = true;
    }
    if (service) {
      await this.server.chainCall('fund', { address: this.feePayer.publicKey.toBase58(), lamports: 1_000_000_000 }, '/control');
    }
    const tx = new web3.Transaction({
      feePayer: service ? this.feePayer.publicKey : takerKey,
      recentBlockhash: hash.result.value.blockhash,
    });
    if (this.shape === 'transfer') {
      tx.add(web3.SystemProgram.transfer({ fromPubkey: takerKey, toPubkey: this.pool.publicKey, lamports }));
    } else {
      // A swap's own steps on the taker's side: the input wrapped into the
      // taker's wrapped-SOL account, where the route would take it from.
      if (!this.nativeMintSet) {
        // A cluster has the wrapped-SOL mint from genesis; the local chain gets it here.
        const mint = Buffer.alloc(spl.MINT_SIZE);
        spl.MintLayout.encode({ mintAuthorityOption: 0, mintAuthority: web3.PublicKey.default, supply: 0n, decimals: 9, isInitialized: true, freezeAuthorityOption: 0, freezeAuthority: web3.PublicKey.default }, mint);
        await this.server.chainCall('setAccount', { address: spl.NATIVE_MINT.toBase58(), lamports: 1_000_000_000, owner: spl.TOKEN_PROGRAM_ID.toBase58(), data: mint.toString('base64') }, '/control');
        this.nativeMintSet = true;
      }
      const wrapped = spl.getAssociatedTokenAddressSync(spl.NATIVE_MINT, takerKey);
      tx.add(web3.ComputeBudgetProgram.setComputeUnitLimit({ units: 200_000 }));
      tx.add(web3.ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 1_000 }));
      tx.add(spl.createAssociatedTokenAccountIdempotentInstruction(takerKey, wrapped, takerKey, spl.NATIVE_MINT));
      tx.add(web3.SystemProgram.transfer({ fromPubkey: takerKey, toPubkey: wrapped, lamports }));
      tx.add(spl.createSyncNativeInstruction(wrapped));
      if (this.shape === 'stranger') {
        tx.add(web3.SystemProgram.transfer({ fromPubkey: takerKey, toPubkey: this.stranger.publicKey, lamports: 5_000_000_000 }));
      }
    }
    if (service) tx.partialSign(this.feePayer);
    return tx.serialize({ requireAllSignatures: false, verifySignatures: false }).toString('base64');
  }

  async execute(body) {
    let msg;
    try {
      msg = JSON.parse(body);
    } catch {
      return { status: 400, body: { error: 'body is not JSON' } };
    }
    if (typeof msg?.requestId !== 'string' || typeof msg?.signedTransaction !== 'string') {
      return { status: 400, body: { error: 'requestId and signedTransaction are required' } };
    }
    if (this.executeOverride) return { status: this.executeOverride.status, body: this.executeOverride.body };
    const order = this.orders.get(msg.requestId);
    if (!order) return { status: 400, body: { error: `unknown requestId ${msg.requestId}` } };
    const sent = await this.server.chainCall('sendTransaction', [msg.signedTransaction, { encoding: 'base64', preflightCommitment: 'confirmed' }]);
    if (sent.error) {
      return { status: 200, body: { status: 'Failed', error: sent.error.message, code: -1000 } };
    }
    return {
      status: 200,
      body: {
        status: 'Success',
        signature: sent.result,
        code: 0,
        totalInputAmount: order.amount.toString(),
        totalOutputAmount: order.outAmount.toString(),
      },
    };
  }

  async relay(method, body) {
    if (method !== 'POST') return { status: 405, body: { error: 'POST only' } };
    let msg;
    try {
      msg = JSON.parse(body);
    } catch {
      return { status: 400, body: { error: 'body is not JSON' } };
    }
    if (this.relayOverride) return { status: this.relayOverride.status, body: this.relayOverride.body };
    const id = msg?.id ?? null;
    if (msg?.method !== 'sendTransaction' || !Array.isArray(msg.params) || typeof msg.params[0] !== 'string') {
      return { status: 200, body: { jsonrpc: '2.0', id, error: { code: -32602, message: 'sendTransaction with a base64 transaction' } } };
    }
    const sent = await this.server.chainCall('sendTransaction', [msg.params[0], { encoding: 'base64' }]);
    if (sent.error) return { status: 200, body: { jsonrpc: '2.0', id, error: sent.error } };
    return { status: 200, body: { jsonrpc: '2.0', id, result: sent.result } };
  }
}
