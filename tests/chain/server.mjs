// A Solana JSON-RPC 2.0 server over HTTP on 127.0.0.1, backed by litesvm, with
// per-node fault injection and a control API for tests.
//
//   node tests/chain/server.mjs [--port N] [--genesis HASH] [--exit-with-stdin]
//
// prints "tarn-chain listening on http://127.0.0.1:PORT" and serves until
// killed. See README.md beside this file for the nodes, faults and control API.

import { Chain, RpcError, DEFAULT_GENESIS } from './chain.mjs';
import { METHODS } from './methods.mjs';
import { LoopbackServer, DEFAULT_HANG_MS, serveWhenRun, takeRule } from '../support/loopback.mjs';
const BIG = '\u0000big:';

// JSON with u64 values (BigInt) written as plain numbers, as a node writes them.
export function stringify(value) {
  const text = JSON.stringify(value, (k, v) => (typeof v === 'bigint' ? `${BIG}${v}` : v));
  return text.replace(/"\\u0000big:(-?\d+)"/g, '$1');
}

// What rpc() gives for a request that is never answered.
const HUNG = Symbol('hung');
const FAULT_KINDS = new Set(['status', 'rpcError', 'hang', 'drop', 'body']);

export class ChainServer extends LoopbackServer {
  constructor({ genesis = DEFAULT_GENESIS, stakeMinimum = 1_000_000_000 } = {}) {
    super((req, res, body) => this.handle(req, res, body));
    this.chain = new Chain();
    this.genesis = genesis;
    this.stakeMinimum = stakeMinimum;
    this.nodes = new Map();
    this.log = [];
    this.latencyMs = 0;
    // The deepest round trip answered since the log was cleared: a request
    // arriving now waits on at most that many answers before it.
    this.answeredWave = 0;
  }

  node(name) {
    if (!this.nodes.has(name)) this.nodes.set(name, { name, genesis: null, faults: [], server: this });
    return this.nodes.get(name);
  }

  handle(req, res, body) {
    const path = new URL(req.url, 'http://localhost').pathname;
    if (req.method !== 'POST') return this.reply(res, 405, { error: 'POST only' });
    if (path === '/control') return this.control(res, body);
    const m = path.match(/^\/(?:node\/([A-Za-z0-9_-]+)\/?)?$/);
    if (!m) return this.reply(res, 404, { error: 'no such node' });
    const node = this.node(m[1] ?? 'main');
    const wave = this.answeredWave + 1;
    const serve = () => {
      if (this.rpc(req, res, node, body, wave) !== HUNG) this.answeredWave = Math.max(this.answeredWave, wave);
    };
    if (this.latencyMs > 0) return this.later(this.latencyMs, serve);
    return serve();
  }

  reply(res, status, value) {
    const text = typeof value === 'string' ? value : stringify(value);
    res.writeHead(status, { 'Content-Type': 'application/json' }).end(text);
  }

  takeFault(node, method) {
    return takeRule(node.faults, (f) => f.method === undefined || f.method === method);
  }

  rpc(req, res, node, body, wave) {
    let msg;
    try {
      msg = JSON.parse(body);
    } catch {
      return this.reply(res, 200, { error: { code: -32700, message: 'Parse error' }, id: null, jsonrpc: '2.0' });
    }
    if (!msg || typeof msg !== 'object' || Array.isArray(msg) || msg.jsonrpc !== '2.0' || typeof msg.method !== 'string') {
      return this.reply(res, 200, { error: { code: -32600, message: 'Invalid request' }, id: null, jsonrpc: '2.0' });
    }
    const id = msg.id ?? null;
    const params = msg.params ?? [];
    this.log.push({ node: node.name, method: msg.method, params, wave });

    const fault = this.takeFault(node, msg.method);
    const answer = () => this.answer(node, msg.method, params, id);
    if (fault) {
      switch (fault.kind) {
        case 'status':
          return this.reply(res, fault.status, fault.body ?? '');
        case 'rpcError':
          return this.reply(res, 200, { error: { code: fault.code, message: fault.message ?? 'injected error' }, id, jsonrpc: '2.0' });
        case 'body':
          return this.reply(res, fault.status ?? 200, fault.size ? 'x'.repeat(fault.size) : fault.body);
        case 'drop':
          if (fault.process) answer();
          req.socket.destroy();
          return;
        case 'hang': {
          this.later(fault.ms ?? DEFAULT_HANG_MS, () => req.socket.destroy());
          return HUNG;
        }
      }
    }
    const out = answer();
    return this.reply(res, 200, out);
  }

  answer(node, method, params, id) {
    const fn = METHODS[method];
    if (!fn) return { error: { code: -32601, message: 'Method not found' }, id, jsonrpc: '2.0' };
    if (!Array.isArray(params)) return { error: { code: -32602, message: 'Invalid params: expected an array' }, id, jsonrpc: '2.0' };
    try {
      const view = { name: node.name, genesis: node.genesis ?? this.genesis, server: this };
      return { id, jsonrpc: '2.0', result: fn(this.chain, params, view) };
    } catch (e) {
      if (e instanceof RpcError) {
        const error = { code: e.code, message: e.message };
        if (e.data !== undefined) error.data = e.data;
        return { error, id, jsonrpc: '2.0' };
      }
      return { error: { code: -32603, message: `Internal error: ${e.message}` }, id, jsonrpc: '2.0' };
    }
  }

  control(res, body) {
    this.answerControl(CONTROL, body, (status, value) => this.reply(res, status, value),
      (e) => (e instanceof RpcError ? e.code : -32603));
  }
}

// The control API: POST /control with {"jsonrpc":"2.0","id":1,"method":M,"params":{...}}.
export const CONTROL = {
  info: (s) => ({ url: s.url, genesis: s.genesis, faucet: s.chain.faucet.publicKey.toBase58(), slot: Number(s.chain.slot()) }),
  reset: (s) => {
    s.chain.clearStatuses();
    s.chain.setExpiry(false);
    s.nodes.clear();
    s.log = [];
    s.answeredWave = 0;
    s.latencyMs = 0;
  },
  // Every JSON-RPC answer waits this long (benchmarks of overlapping requests).
  setLatency: (s, { ms = 0 } = {}) => {
    s.latencyMs = ms;
  },
  fault: (s, { node = 'main', ...rule }) => {
    if (!FAULT_KINDS.has(rule.kind)) throw new RpcError(-32602, `unknown fault kind ${rule.kind}`);
    s.node(node).faults.push({ times: -1, ...rule });
  },
  clearFaults: (s, { node } = {}) => {
    for (const n of s.nodes.values()) if (node === undefined || n.name === node) n.faults = [];
  },
  setNode: (s, { node = 'main', genesis }) => {
    s.node(node).genesis = genesis ?? null;
  },
  log: (s, { node, method } = {}) => s.log.filter((e) => (node === undefined || e.node === node) && (method === undefined || e.method === method)),
  clearLog: (s) => {
    s.log = [];
    s.answeredWave = 0;
  },
  keypair: (s) => ({ address: s.chain.newKeypair().publicKey.toBase58() }),
  fund: (s, { address, lamports }) => {
    const a = s.chain.account(address);
    s.chain.setAccount({ address, lamports, owner: a?.owner, data: a?.data ?? '', executable: a?.executable ?? false });
  },
  setAccount: (s, params) => s.chain.setAccount(params),
  airdrop: (s, { address, lamports }) => ({ signature: s.chain.airdrop(address, lamports) }),
  // {address, count, lamports?}: `count` transfers from the faucet, one slot
  // each, the lamports rising by one so no two are the same transaction.
  airdrops: (s, { address, count, lamports = 1 }) => {
    for (let i = 0; i < count; ++i) s.chain.airdrop(address, lamports + i);
    return Number(s.chain.slot());
  },
  createMint: (s, params) => s.chain.createMint(params),
  createTokenAccount: (s, params) => s.chain.createTokenAccount(params),
  mintTo: (s, params) => s.chain.mintTo(params),
  transferTokens: (s, params) => s.chain.transferTokens(params),
  addValidator: (s, params) => s.chain.addValidator(params),
  createStake: (s, params) => s.chain.createStake(params),
  createNonce: (s, params) => s.chain.createNonce(params),
  signedTransfer: (s, params) => s.chain.signedTransfer(params),
  submit: (s, { transaction, preflight = false }) => {
    const record = s.chain.submit(new Uint8Array(Buffer.from(transaction, 'base64')), { preflight });
    return { signature: record.signature, err: record.err };
  },
  transactionCount: (s) => s.chain.history.size,
  // {on?}: every slot a blockhash of its own, refused once older than its lifetime.
  setExpiry: (s, { on = true } = {}) => {
    s.chain.setExpiry(on);
  },
  // {signature | all: true, status, forever?}: the status a landed transaction is reported at.
  setStatus: (s, params) => s.chain.setStatus(params),
  warp: (s, { slots = 1, epochs = 0 } = {}) => {
    s.chain.warp({ slots, epochs });
    return Number(s.chain.slot());
  },
};

export async function startServer({ port = 0, genesis } = {}) {
  const server = new ChainServer({ genesis });
  await server.listen(port);
  return server;
}

serveWhenRun(import.meta.url, 'tarn-chain', (opt) => startServer({ port: Number(opt('--port') ?? 0), genesis: opt('--genesis') }));
