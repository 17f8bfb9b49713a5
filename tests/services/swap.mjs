// The swap service stand-in ("/swap/v2/order", "/swap/v2/execute") and the
// block-engine relay ("/api/v1/transactions"). With a chain, an order carries
// a real transaction for the taker, of the shape set (see README.md): by
// default it moves the ordered amount of lamports from the taker to the rig's
// pool, whatever the mints; a "swap" pays the input to the pool and the pool
// pays the output back. Execute signs what the service signs last (a gasless
// order's fee payer, an RFQ maker), then it and the relay submit the signed
// bytes to the chain, so a signature that does not verify or a transfer that
// cannot be paid fails there, as it would on a cluster.
import { createPrivateKey, randomBytes, randomUUID, sign } from 'node:crypto';

import bs58 from 'bs58';
import web3 from '@solana/web3.js';
import * as spl from '@solana/spl-token';

const OUT_PER_IN = 2n;
// The fee the "fee" shape declares and pays, in basis points of the input.
const FEE_BPS = 50n;
// What the "take" shape keeps back of a SOL output, below the least it states.
const TAKE_LAMPORTS = 80_000n;
const NATIVE = spl.NATIVE_MINT.toBase58();
// The swap service's routers, by the names its quotes give them.
const ROUTERS = {
  metis: new web3.PublicKey('JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4'),
  jupiterz: new web3.PublicKey('61DFfeTKM7trxYcPQCM78bJ794ddZprZpAwAnLiwTpYH'),
  dflow: new web3.PublicKey('DF1ow4tspfHX9JwWJsAb9epbkA8hmpSEAtxXy1V27QBH'),
  okx: new web3.PublicKey('6m2CDdhRgxpH4WjvdzxAYbGxwdGUz5MziiL5jek2kBma'),
};
// A keypair's ed25519 signature over bytes, as a wallet signs a message.
const PKCS8_ED25519 = Buffer.from('302e020100300506032b657004220420', 'hex');
const signBytes = (keypair, bytes) =>
  sign(null, bytes, createPrivateKey({ key: Buffer.concat([PKCS8_ED25519, Buffer.from(keypair.secretKey.slice(0, 32))]), format: 'der', type: 'pkcs8' }));
// A program whose code the local chain already holds. No program can be
// built for it here, so the route shapes run this code at the router's
// address or a foreign one: it needs the taker's signature and moves nothing,
// so a trial run of it is clean.
const ROUTE_CODE = 'MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr';
const isSol = (mint) => mint === NATIVE || ['sol', 'native', ''].includes(String(mint).toLowerCase());

export class SwapService {
  constructor(server) {
    this.server = server;
    this.pool = web3.Keypair.generate();
    // Pays the fee of gasless orders and signs their first slot.
    this.feePayer = web3.Keypair.generate();
    // Where a hostile order sends the taker's SOL.
    this.stranger = web3.Keypair.generate();
    // Where the "fee" shape pays the service's declared fee.
    this.feeAccount = web3.Keypair.generate();
    // The program of the "foreign-route" shape, which the wallet does not know.
    this.foreignProgram = web3.Keypair.generate().publicKey;
    this.reset();
  }

  reset() {
    this.orderOverride = null;
    this.orderMerge = {};
    this.feePayerMode = 'taker';
    this.shape = 'transfer';
    this.router = 'metis';
    this.stake = null;
    this.unitPrice = 1_000;
    this.executeOverride = null;
    this.madeUpSignature = false;
    this.lostAfterLanding = null;
    this.claimWithoutSending = false;
    this.errorAfterLanding = false;
    this.hold = false;
    this.held = [];
    this.relayOverride = null;
    this.referralRefused = false;
    this.refusalMessage = 'referralAccount is not a valid referral account';
    this.orders = new Map();
  }

  // {body?, status?}: answer exactly that; {merge?}: change members of the
  // generated order; {feePayer: "taker" | "service"}: who pays the fee;
  // {shape}: what the order's transaction does (see README.md); {router}:
  // whose route instruction the route shapes carry; {stake}: the taker's
  // stake account the stake shapes take; {unitPrice}: the compute-unit price,
  // in micro-lamports, of the swap shapes.
  setOrder({ body, status = 200, merge, feePayer, shape, router, stake, unitPrice } = {}) {
    this.orderOverride = body === undefined ? null : { body, status };
    if (merge !== undefined) this.orderMerge = merge;
    if (feePayer !== undefined) this.feePayerMode = feePayer;
    if (shape !== undefined) this.shape = shape;
    if (router !== undefined) {
      if (!ROUTERS[router]) throw new Error(`no router ${router}`);
      this.router = router;
    }
    if (stake !== undefined) this.stake = stake;
    if (unitPrice !== undefined) this.unitPrice = unitPrice;
  }

  // {body}: answer exactly that (nothing is sent); {madeUp: true}: land
  // nothing and answer success with a signature that is not the
  // transaction's; {claimWithoutSending: true}: send nothing and answer
  // success with the transaction's own first signature; {lostAfterLanding:
  // 502 | "reset"}: land it, then answer that status or reset the
  // connection; {errorAfterLanding: true}: land it, then answer an error;
  // {hold: true}: keep the signed bytes instead of sending them (releaseHeld
  // sends them), and answer as if they had landed.
  setExecute({ body, status = 200, madeUp, claimWithoutSending, lostAfterLanding, errorAfterLanding, hold } = {}) {
    this.executeOverride = body === undefined || body === null ? null : { body, status };
    if (madeUp !== undefined) this.madeUpSignature = Boolean(madeUp);
    if (claimWithoutSending !== undefined) this.claimWithoutSending = Boolean(claimWithoutSending);
    if (lostAfterLanding !== undefined) this.lostAfterLanding = lostAfterLanding ?? null;
    if (errorAfterLanding !== undefined) this.errorAfterLanding = Boolean(errorAfterLanding);
    if (hold !== undefined) this.hold = Boolean(hold);
  }

  // Sends the transactions execute held, oldest first, as a service that
  // broadcasts late, without a trial run (one that fails lands all the same
  // and pays its fee): [{signature, error?}], the node's message when it
  // refused one (an expired blockhash: "Blockhash not found").
  async releaseHeld() {
    const held = this.held;
    this.held = [];
    const out = [];
    for (const wire of held) {
      const sent = await this.server.chainCall('sendTransaction', [wire.toString('base64'), { encoding: 'base64', skipPreflight: true }]);
      const signature = bs58.encode(wire.subarray(1, 65));
      out.push(sent.error ? { signature, error: sent.error.message } : { signature });
    }
    return out;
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
    const outAmount = amount * OUT_PER_IN;
    const fee = this.shape === 'fee' ? (amount * FEE_BPS) / 10000n || 1n : 0n;
    const slippageBps = Number(params.get('slippageBps') ?? 50);
    const zeroLeast = this.shape === 'zero-least';
    const threshold = zeroLeast ? 0n : outAmount - (outAmount * BigInt(slippageBps)) / 10000n;
    const transaction = taker && this.server.chainUrl
      ? await this.transaction(taker, amount, { inputMint, outputMint, outAmount, threshold, fee })
      : null;
    this.orders.set(requestId, { taker, amount, outAmount, signers: this.signsAtExecute ?? [] });
    const answer = {
      mode: 'ultra',
      inputMint,
      outputMint,
      inAmount: amount.toString(),
      outAmount: outAmount.toString(),
      ...(zeroLeast ? {} : { otherAmountThreshold: threshold.toString() }),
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
      ...(fee > 0n ? { feeMint: inputMint, platformFee: { amount: fee.toString(), feeBps: Number(FEE_BPS) } } : {}),
      ...this.orderMerge,
    };
    if (!transaction) answer.errorMessage = 'Insufficient funds or no taker';
    return { status: 200, body: answer };
  }

  async account(address) {
    const answer = await this.server.chainCall('getAccountInfo', [address, { encoding: 'base64' }]);
    return answer.result?.value ?? null;
  }

  async setAccount(address, lamports, owner, data, executable = false) {
    await this.server.chainCall('setAccount', { address: address.toBase58(), lamports, owner: owner.toBase58(), data: data.toString('base64'), executable }, '/control');
  }

  // The route shapes' program at `address`, as the chain may have been reset
  // since the last order.
  async routeProgram(address) {
    const code = await this.account(ROUTE_CODE);
    await this.setAccount(address, code.lamports, new web3.PublicKey(code.owner), Buffer.from(code.data[0], 'base64'), true);
  }

  // The token program of a mint; a mint the chain lacks is made there (as a
  // cluster would have it), without authorities.
  async mintProgram(mint) {
    const found = await this.account(mint);
    if (found) return new web3.PublicKey(found.owner);
    const data = Buffer.alloc(spl.MINT_SIZE);
    spl.MintLayout.encode({ mintAuthorityOption: 0, mintAuthority: web3.PublicKey.default, supply: 0n, decimals: mint === NATIVE ? 9 : 6, isInitialized: true, freezeAuthorityOption: 0, freezeAuthority: web3.PublicKey.default }, data);
    await this.setAccount(new web3.PublicKey(mint), 1_000_000_000, spl.TOKEN_PROGRAM_ID, data);
    return spl.TOKEN_PROGRAM_ID;
  }

  // An owner's associated account of a mint, written onto the chain holding
  // `amount` more than it held; its address.
  async holding(owner, mint, programId, amount) {
    const mintKey = new web3.PublicKey(mint);
    const address = spl.getAssociatedTokenAddressSync(mintKey, owner, true, programId);
    const found = await this.account(address.toBase58());
    const held = found ? spl.AccountLayout.decode(Buffer.from(found.data[0], 'base64')).amount : 0n;
    const native = mint === NATIVE;
    const rent = 2_039_280;
    const data = Buffer.alloc(spl.ACCOUNT_SIZE);
    spl.AccountLayout.encode({ mint: mintKey, owner, amount: held + amount, delegateOption: 0, delegate: web3.PublicKey.default, state: 1, isNativeOption: native ? 1 : 0, isNative: native ? BigInt(rent) : 0n, delegatedAmount: 0n, closeAuthorityOption: 0, closeAuthority: web3.PublicKey.default }, data);
    await this.setAccount(address, rent + (native ? Number(held + amount) : 0), programId, data);
    return address;
  }

  async transaction(taker, lamports, { inputMint, outputMint, outAmount, threshold, fee }) {
    const hash = await this.server.chainCall('getLatestBlockhash', [{ commitment: 'confirmed' }]);
    const takerKey = new web3.PublicKey(taker);
    const service = this.feePayerMode === 'service';
    if (this.shape !== 'transfer') {
      // The pool pays the output: rich enough for SOL swaps, for each order,
      // as the chain may have been reset since the last.
      await this.server.chainCall('fund', { address: this.pool.publicKey.toBase58(), lamports: 100_000_000_000 }, '/control');
    } else if (!this.poolFunded) {
      // Rent-exempt from the start, so a swap of a few lamports lands too.
      await this.server.chainCall('fund', { address: this.pool.publicKey.toBase58(), lamports: 1_000_000_000 }, '/control');
      this.poolFunded = true;
    }
    if (service) {
      await this.server.chainCall('fund', { address: this.feePayer.publicKey.toBase58(), lamports: 1_000_000_000 }, '/control');
    }
    // The keys that sign after the taker, at execute.
    this.signsAtExecute = service ? [this.feePayer] : [];
    const tx = new web3.Transaction({
      feePayer: service ? this.feePayer.publicKey : takerKey,
      recentBlockhash: hash.result.value.blockhash,
    });
    if (this.shape === 'nonce') {
      // The service's own durable nonce, advanced first: signed, the order
      // never expires, and the service may land it whenever it likes.
      const nonce = await this.server.chainCall('createNonce', { authority: this.feePayer.publicKey.toBase58() }, '/control');
      // The local chain's blockhash never moves on, and a nonce advances only
      // past its own: it stores an older one, as a nonce made earlier would.
      const noncePubkey = new web3.PublicKey(nonce.result.address);
      const found = await this.account(nonce.result.address);
      const data = Buffer.from(found.data[0], 'base64');
      const older = web3.Keypair.generate().publicKey;
      older.toBuffer().copy(data, 40);
      await this.setAccount(noncePubkey, found.lamports, web3.SystemProgram.programId, data);
      tx.recentBlockhash = older.toBase58();
      tx.add(web3.SystemProgram.nonceAdvance({ noncePubkey, authorizedPubkey: this.feePayer.publicKey }));
    }
    if (this.shape === 'transfer') {
      tx.add(web3.SystemProgram.transfer({ fromPubkey: takerKey, toPubkey: this.pool.publicKey, lamports }));
    } else {
      // A swap's own steps on the taker's side: the input paid to the pool
      // from the taker's own account of it (SOL wrapped into the taker's
      // wrapped-SOL account first), the output paid back by the pool. A
      // route program would make the pool's side; the pool signs it here.
      tx.add(web3.ComputeBudgetProgram.setComputeUnitLimit({ units: 200_000 }));
      tx.add(web3.ComputeBudgetProgram.setComputeUnitPrice({ microLamports: this.unitPrice }));
      const inMint = isSol(inputMint) ? NATIVE : inputMint;
      const inProgram = await this.mintProgram(inMint);
      const source = spl.getAssociatedTokenAddressSync(new web3.PublicKey(inMint), takerKey, false, inProgram);
      const poolIn = await this.holding(this.pool.publicKey, inMint, inProgram, 0n);
      if (inMint === NATIVE) {
        tx.add(spl.createAssociatedTokenAccountIdempotentInstruction(takerKey, source, takerKey, spl.NATIVE_MINT));
        tx.add(web3.SystemProgram.transfer({ fromPubkey: takerKey, toPubkey: source, lamports: lamports + fee }));
        tx.add(spl.createSyncNativeInstruction(source));
      }
      tx.add(spl.createTransferInstruction(source, poolIn, takerKey, lamports, [], inProgram));
      if (fee > 0n) {
        const feeTo = await this.holding(this.feeAccount.publicKey, inMint, inProgram, 0n);
        tx.add(spl.createTransferInstruction(source, feeTo, takerKey, fee, [], inProgram));
      }
      if (this.shape === 'zero-least') {
        // The route takes the input and pays nothing: the order holds the output to nothing.
      } else if (isSol(outputMint)) {
        // "take" keeps back a little of the output, less than a swap's fees
        // were once allowed to hide.
        const paid = this.shape === 'take' ? threshold - TAKE_LAMPORTS : outAmount;
        tx.add(web3.SystemProgram.transfer({ fromPubkey: this.pool.publicKey, toPubkey: takerKey, lamports: paid }));
      } else {
        const outProgram = await this.mintProgram(outputMint);
        const outKey = new web3.PublicKey(outputMint);
        const poolOut = await this.holding(this.pool.publicKey, outputMint, outProgram, outAmount);
        const dest = spl.getAssociatedTokenAddressSync(outKey, takerKey, false, outProgram);
        tx.add(spl.createAssociatedTokenAccountIdempotentInstruction(takerKey, dest, takerKey, outKey, outProgram));
        tx.add(spl.createTransferInstruction(poolOut, dest, this.pool.publicKey, outAmount, [], outProgram));
      }
      if (this.shape === 'router' || this.shape === 'foreign-route' || this.shape === 'rfq') {
        // The route instruction, which holds the taker's signature; an RFQ
        // order's engine holds the maker's too.
        const programId = this.shape === 'foreign-route' ? this.foreignProgram : this.shape === 'rfq' ? ROUTERS.jupiterz : ROUTERS[this.router];
        await this.routeProgram(programId);
        const keys = [{ pubkey: takerKey, isSigner: true, isWritable: true }];
        if (this.shape === 'rfq') keys.push({ pubkey: this.pool.publicKey, isSigner: true, isWritable: true });
        tx.add(new web3.TransactionInstruction({ programId, keys, data: Buffer.from('route') }));
      }
      if (this.shape === 'extra-accounts') {
        // The taker's own accounts of four mints the service picked, their rent paid by the taker.
        for (let i = 0; i < 4; i += 1) {
          const mint = web3.Keypair.generate().publicKey.toBase58();
          const program = await this.mintProgram(mint);
          const account = spl.getAssociatedTokenAddressSync(new web3.PublicKey(mint), takerKey, false, program);
          tx.add(spl.createAssociatedTokenAccountIdempotentInstruction(takerKey, account, takerKey, new web3.PublicKey(mint), program));
        }
      }
      if (this.shape === 'stranger') {
        tx.add(web3.SystemProgram.transfer({ fromPubkey: takerKey, toPubkey: this.stranger.publicKey, lamports: 5_000_000_000 }));
      }
      if (this.shape === 'stake-withdraw') {
        const stake = await this.account(this.stake);
        tx.add(web3.StakeProgram.withdraw({ stakePubkey: new web3.PublicKey(this.stake), authorizedPubkey: takerKey, toPubkey: this.stranger.publicKey, lamports: stake?.lamports ?? 0 }));
      }
      if (this.shape === 'stake-authorize') {
        for (const kind of [web3.StakeAuthorizationLayout.Staker, web3.StakeAuthorizationLayout.Withdrawer]) {
          tx.add(web3.StakeProgram.authorize({ stakePubkey: new web3.PublicKey(this.stake), authorizedPubkey: takerKey, newAuthorizedPubkey: this.stranger.publicKey, stakeAuthorizationType: kind }));
        }
      }
      if (this.shape === 'signer') {
        // A second signer the service leaves unsigned, to sign later or never.
        tx.add(web3.SystemProgram.transfer({ fromPubkey: this.stranger.publicKey, toPubkey: this.pool.publicKey, lamports: 0 }));
      }
      // The RFQ maker (the pool) signs at execute, after the taker.
      if (this.shape === 'rfq') this.signsAtExecute.push(this.pool);
      else if (this.shape !== 'zero-least') tx.partialSign(this.pool);  // a route that pays nothing needs no pool
      if (this.shape === 'nonce') tx.partialSign(this.feePayer);
    }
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
    if (this.madeUpSignature) {
      return { status: 200, body: { status: 'Success', code: 0, signature: bs58.encode(randomBytes(64)), totalInputAmount: order.amount.toString(), totalOutputAmount: order.outAmount.toString() } };
    }
    const signed = this.signLast(Buffer.from(msg.signedTransaction, 'base64'), order.signers);
    if (this.claimWithoutSending) {
      const own = bs58.encode(signed.subarray(1, 65));
      return { status: 200, body: { status: 'Success', code: 0, signature: own, totalInputAmount: order.amount.toString(), totalOutputAmount: order.outAmount.toString() } };
    }
    let sent;
    if (this.hold) {
      this.held.push(signed);
      sent = { result: bs58.encode(signed.subarray(1, 65)) };
    } else {
      sent = await this.server.chainCall('sendTransaction', [signed.toString('base64'), { encoding: 'base64', preflightCommitment: 'confirmed' }]);
    }
    if (sent.error) {
      return { status: 200, body: { status: 'Failed', error: sent.error.message, code: -1000 } };
    }
    if (this.lostAfterLanding === 'reset') return { reset: true };
    if (this.lostAfterLanding !== null) return { status: Number(this.lostAfterLanding), body: 'bad gateway' };
    if (this.errorAfterLanding) {
      return { status: 200, body: { status: 'Failed', error: 'Transaction expired before it landed', code: -1001 } };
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

  // The signed bytes with the slots of `signers` filled over their message;
  // nothing else is touched.
  signLast(wire, signers) {
    if (signers.length === 0 || wire.length < 1 || wire[0] >= 0x80) return wire;
    const count = wire[0];
    const message = wire.subarray(1 + 64 * count);
    const required = message[message[0] & 0x80 ? 1 : 0];
    const keysAt = (message[0] & 0x80 ? 4 : 3) + 1;  // past the header and a one-byte key count
    const out = Buffer.from(wire);
    for (const keypair of signers) {
      for (let i = 0; i < Math.min(required, count); i += 1) {
        if (!message.subarray(keysAt + 32 * i, keysAt + 32 * (i + 1)).equals(keypair.publicKey.toBuffer())) continue;
        signBytes(keypair, message).copy(out, 1 + 64 * i);
      }
    }
    return out;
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
