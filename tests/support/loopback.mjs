// What the Node test servers (tests/chain, tests/services) share: an HTTP
// server on 127.0.0.1 that reads each body under a cap, keeps its sockets and
// timers so that close() ends at once, answers its control API and counts the
// uses of its fault rules, and a launcher for tests that start a server as a
// child process and talk to its control API.
import http from 'node:http';
import { spawn } from 'node:child_process';
import readline from 'node:readline';
import { pathToFileURL } from 'node:url';

export const MAX_REQUEST_BYTES = 4 * 1024 * 1024;
export const DEFAULT_HANG_MS = 120_000;

export class LoopbackServer {
  // onBody(req, res, body) gets every request whose body fits the cap.
  constructor(onBody) {
    this.sockets = new Set();
    this.timers = new Set();
    this.http = http.createServer((req, res) => this.#read(req, res, onBody));
    // Idle keep-alive sockets are closed by the clients, never here: a test
    // whose event loop sits in a synchronous child for longer than a server
    // timeout would otherwise reuse a socket this side already closed
    // ("other side closed").
    this.http.keepAliveTimeout = 0;
    this.http.on('connection', (s) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
  }

  #read(req, res, onBody) {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_REQUEST_BYTES) {
        res.writeHead(413).end();
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => {
      if (size > MAX_REQUEST_BYTES) return;
      onBody(req, res, Buffer.concat(chunks).toString('utf8'));
    });
  }

  // Runs fn after ms unless the server closes first.
  later(ms, fn) {
    const t = setTimeout(() => {
      this.timers.delete(t);
      fn();
    }, ms);
    this.timers.add(t);
  }

  sleep(ms) {
    return new Promise((resolve) => this.later(ms, resolve));
  }

  // Answers one control request, {"jsonrpc":"2.0","id":1,"method":M,"params":{...}},
  // with table[M](this, params), which may return a promise. send(status, value)
  // writes the answer; a failure carries the JSON-RPC code codeOf(error).
  answerControl(table, body, send, codeOf = () => -32603) {
    let msg;
    try {
      msg = JSON.parse(body);
    } catch {
      return send(400, { error: { code: -32700, message: 'Parse error' } });
    }
    const op = table[msg?.method];
    const id = msg?.id ?? null;
    if (!op) return send(200, { error: { code: -32601, message: `unknown control method ${msg?.method}` }, id, jsonrpc: '2.0' });
    Promise.resolve()
      .then(() => op(this, msg.params ?? {}))
      .then((result) => send(200, { id, jsonrpc: '2.0', result: result ?? null }))
      .catch((e) => send(200, { error: { code: codeOf(e), message: e.message }, id, jsonrpc: '2.0' }));
  }

  listen(port = 0) {
    return new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(port, '127.0.0.1', () => {
        this.port = this.http.address().port;
        this.url = `http://127.0.0.1:${this.port}`;
        resolve(this.url);
      });
    });
  }

  close() {
    for (const t of this.timers) clearTimeout(t);
    for (const s of this.sockets) s.destroy();
    return new Promise((resolve) => this.http.close(() => resolve()));
  }
}

// The first fault rule that matches and has uses left; a rule with a positive
// `times` uses one up, a negative one never runs out. A rule with `skip` lets
// that many of its requests pass untouched first (the second send of a run).
export function takeRule(rules, matches) {
  const rule = rules.find((r) => r.times !== 0 && matches(r));
  if (rule && rule.skip > 0) {
    rule.skip -= 1;
    return null;
  }
  if (rule && rule.times > 0) rule.times -= 1;
  return rule ?? null;
}

// Starts `script` with node and waits for its "listening on URL" line. The
// server exits when our end of its stdin closes, and it does not keep this
// process alive: a test that fails before it stops the server still exits,
// and the server goes with it.
export async function spawnServer(script, args, label) {
  const child = spawn(process.execPath, [script, '--exit-with-stdin', ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  let url;
  try {
    url = await new Promise((resolve, reject) => {
      const lines = readline.createInterface({ input: child.stdout });
      lines.once('line', (line) => {
        const m = line.match(/listening on (http:\/\/\S+)/);
        if (m) resolve(m[1]);
        else reject(new Error(`unexpected first line from the ${label}: ${line}`));
      });
      child.once('exit', (code) => reject(new Error(`${label} exited with ${code}`)));
    });
  } catch (e) {
    child.kill('SIGKILL');
    throw e;
  }
  child.unref();
  child.stdin.unref();
  child.stdout.unref();
  let id = 0;
  const post = async (target, method, params) => {
    const res = await fetch(target, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: ++id, method, params }),
    });
    return res.json();
  };
  const control = async (method, params = {}) => {
    const body = await post(`${url}/control`, method, params);
    if (body.error) throw new Error(`control ${method}: ${body.error.message}`);
    return body.result;
  };
  return {
    url,
    post,
    control,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      // Waiting for the exit needs the child counted again.
      child.ref();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    }),
  };
}

// The command-line entry of a server module: when `moduleUrl` is the script
// node was started with, start(opt) (opt reads "--name value" arguments) and
// print "<label> listening on URL". With --exit-with-stdin the server stops
// when its stdin ends: a test that dies without killing it closes that pipe.
export function serveWhenRun(moduleUrl, label, start) {
  if (moduleUrl !== pathToFileURL(process.argv[1] ?? '').href) return;
  const main = async () => {
    const args = process.argv.slice(2);
    const opt = (name) => {
      const i = args.indexOf(name);
      return i >= 0 ? args[i + 1] : undefined;
    };
    const server = await start(opt);
    process.stdout.write(`${label} listening on ${server.url}\n`);
    const stop = () => server.close().then(() => process.exit(0));
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
    if (args.includes('--exit-with-stdin')) {
      process.stdin.on('end', stop);
      process.stdin.resume();
    }
  };
  main().catch((e) => {
    process.stderr.write(`${label}: ${e.stack ?? e}\n`);
    process.exit(1);
  });
}
