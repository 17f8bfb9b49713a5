// Local stand-ins for the wallet's outside services, over HTTP on 127.0.0.1:
// the swap service ("/swap/v2"), the block-engine relay ("/api/v1/transactions"),
// the market-data service ("/api/v3") and an icon host ("/icons/<name>").
//
//   node tests/services/server.mjs [--port N] [--chain URL] [--exit-with-stdin]
//
// prints "tarn-services listening on http://127.0.0.1:PORT". With --chain (the
// local chain of tests/chain), orders carry real transactions for the taker
// and execute and the relay submit the signed bytes to that chain. Every
// request is recorded; faults and latency are set through POST /control.
// README.md beside this file lists the control API.

import { SwapService } from './swap.mjs';
import { MarketService } from './market.mjs';
import { LoopbackServer, DEFAULT_HANG_MS, serveWhenRun, takeRule } from '../support/loopback.mjs';

const FAULT_KINDS = new Set(['status', 'body', 'hang', 'drop', 'stall']);

// Which service a path belongs to.
export function serviceOf(path) {
  if (path.startsWith('/swap/v2/')) return 'swap';
  if (path === '/api/v1/transactions') return 'relay';
  if (path.startsWith('/api/v3/')) return 'market';
  if (path.startsWith('/icons/')) return 'icons';
  return 'other';
}

export class ServicesServer extends LoopbackServer {
  constructor({ chain = null } = {}) {
    super((req, res, body) => {
      this.route(req, res, body).catch((e) => {
        if (!res.headersSent) this.send(res, 500, { error: `rig failure: ${e.message}` });
      });
    });
    this.chainUrl = chain;
    this.swap = new SwapService(this);
    this.market = new MarketService(this);
    this.log = [];
    this.faults = [];
    this.latency = {};
  }

  // One JSON-RPC request to the local chain (a node path or "/control").
  async chainCall(method, params, path = '') {
    if (!this.chainUrl) throw new Error('no chain: start with --chain URL');
    const res = await fetch(this.chainUrl + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
    });
    return res.json();
  }

  send(res, status, value, contentType = 'application/json') {
    const body = Buffer.isBuffer(value) || typeof value === 'string' ? value : JSON.stringify(value);
    res.writeHead(status, { 'Content-Type': contentType }).end(body);
  }

  takeFault(service, path) {
    return takeRule(this.faults, (f) => (f.service === undefined || f.service === service) && (f.path === undefined || path.startsWith(f.path)));
  }

  async route(req, res, body) {
    const url = new URL(req.url, 'http://localhost');
    const path = url.pathname;
    if (path === '/control') {
      if (req.method !== 'POST') return this.send(res, 405, { error: 'POST only' });
      return this.control(res, body);
    }
    const service = serviceOf(path);
    const rawQuery = req.url.includes('?') ? req.url.slice(req.url.indexOf('?') + 1) : '';
    this.log.push({
      service,
      method: req.method,
      path,
      query: rawQuery,
      params: Object.fromEntries(url.searchParams),
      headers: { ...req.headers },
      body,
    });

    const delay = this.latency[service] ?? this.latency.all ?? 0;
    if (delay > 0) await this.sleep(delay);

    const fault = this.takeFault(service, path);
    if (fault) {
      switch (fault.kind) {
        case 'status':
          return this.send(res, fault.status, fault.body ?? '');
        case 'body':
          return this.send(res, fault.status ?? 200, fault.size ? Buffer.alloc(fault.size, 0x78) : fault.body);
        case 'drop':
          req.socket.destroy();
          return;
        case 'hang': {
          await this.sleep(fault.ms ?? DEFAULT_HANG_MS);
          req.socket.destroy();
          return;
        }
        case 'stall': {
          // Half of a promised body, then nothing until released: the client
          // holds what it got.
          res.writeHead(fault.status ?? 200, { 'Content-Length': String(fault.size * 2) });
          res.write(Buffer.alloc(fault.size, 0x78));
          this.stalled ??= new Set();
          this.stalled.add(req.socket);
          await Promise.race([this.sleep(fault.ms ?? DEFAULT_HANG_MS), new Promise((r) => req.socket.once('close', r))]);
          this.stalled.delete(req.socket);
          req.socket.destroy();
          return;
        }
      }
    }

    let answer;
    if (service === 'swap') answer = await this.swap.handle(req.method, path, url.searchParams, body);
    else if (service === 'relay') answer = await this.swap.relay(req.method, body);
    else if (service === 'market') answer = this.market.handle(req.method, path, url.searchParams);
    else if (service === 'icons') answer = this.market.icon(path.slice('/icons/'.length));
    else answer = { status: 404, body: { error: 'not found' } };
    // An answer lost on its way back: the connection is reset.
    if (answer.reset) {
      req.socket.destroy();
      return;
    }
    return this.send(res, answer.status, answer.body, answer.contentType);
  }

  control(res, body) {
    this.answerControl(CONTROL, body, (status, value) => this.send(res, status, value));
  }
}

// The control API: POST /control with {"jsonrpc":"2.0","id":1,"method":M,"params":{...}}.
export const CONTROL = {
  info: (s) => ({ url: s.url, chain: s.chainUrl, pool: s.swap.pool.publicKey.toBase58(), feePayer: s.swap.feePayer.publicKey.toBase58(), stranger: s.swap.stranger.publicKey.toBase58(), feeAccount: s.swap.feeAccount.publicKey.toBase58(), foreignProgram: s.swap.foreignProgram.toBase58() }),
  reset: (s) => {
    s.log = [];
    s.faults = [];
    s.latency = {};
    s.swap.reset();
    s.market.reset();
  },
  log: (s, { service, path, method } = {}) =>
    s.log.filter((e) => (service === undefined || e.service === service) && (path === undefined || e.path.startsWith(path)) && (method === undefined || e.method === method)),
  clearLog: (s) => {
    s.log = [];
  },
  fault: (s, rule) => {
    if (!FAULT_KINDS.has(rule.kind)) throw new Error(`unknown fault kind ${rule.kind}`);
    s.faults.push({ times: -1, ...rule });
  },
  clearFaults: (s) => {
    s.faults = [];
  },
  // Ends every answer held by a "stall" fault.
  releaseStalls: (s) => {
    for (const socket of s.stalled ?? []) socket.destroy();
    const released = s.stalled?.size ?? 0;
    s.stalled?.clear();
    return released;
  },
  // {ms, service?}: every request of that service (or of all) waits ms first.
  setLatency: (s, { ms = 0, service = 'all' }) => {
    s.latency[service] = ms;
  },
  setOrder: (s, params) => s.swap.setOrder(params),
  setExecute: (s, params) => s.swap.setExecute(params),
  // Sends what execute held ({hold: true}): [{signature, error?}].
  releaseHeld: (s) => s.swap.releaseHeld(),
  setRelay: (s, params) => s.swap.setRelay(params),
  refuseReferral: (s, { refuse = true, message } = {}) => s.swap.refuseReferral(refuse, message),
  setMarkets: (s, params) => s.market.setMarkets(params),
  setContract: (s, params) => s.market.setContract(params),
  setPrice: (s, params) => s.market.setPrice(params),
  setIcon: (s, params) => s.market.setIcon(params),
};

export async function startServer({ port = 0, chain = null } = {}) {
  const server = new ServicesServer({ chain });
  await server.listen(port);
  return server;
}

serveWhenRun(import.meta.url, 'tarn-services', (opt) => startServer({ port: Number(opt('--port') ?? 0), chain: opt('--chain') ?? null }));
