// The wire of tarn-mcp over plain pipes, byte for byte, for what the MCP
// client hides: blank and broken lines, batches, notifications, odd ids,
// over-long lines, and the admin entry that reads no input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import readline from 'node:readline';

import { binary, freshHome, serverEnv, transcript } from './mcp_home.mjs';

const PARSE_ERROR = '{"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}';
const pingLine = (id) => `{"id":${id},"jsonrpc":"2.0","result":{}}`;

test('each line gets exactly the reply it should, and nothing else reaches standard output', async () => {
  const home = freshHome({ rpcUrl: 'http://127.0.0.1:9' });
  const exchanges = [
    ['', null],
    [' \t  ', null],
    ['not json', PARSE_ERROR],
    ['{"jsonrpc":"2.0","id":7,"method":"ping"}', pingLine(7)],
    ['[]', '{"error":{"code":-32601,"message":"unknown method "},"id":null,"jsonrpc":"2.0"}'],
    ['[{"jsonrpc":"2.0","id":1,"method":"ping"}]', '{"error":{"code":-32601,"message":"unknown method "},"id":null,"jsonrpc":"2.0"}'],
    ['42', '{"error":{"code":-32601,"message":"unknown method "},"id":null,"jsonrpc":"2.0"}'],
    // Notifications are never answered, whatever their method.
    ['{"jsonrpc":"2.0","method":"notifications/initialized"}', null],
    ['{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3,"reason":"x"}}', null],
    ['{"jsonrpc":"2.0","method":"ping"}', null],
    ['{"jsonrpc":"2.0","method":"tools/call","params":{"name":"wallet_ping"}}', null],
    ['{"jsonrpc":"2.0","id":"a","method":"nope"}', '{"error":{"code":-32601,"message":"unknown method nope"},"id":"a","jsonrpc":"2.0"}'],
    ['{"jsonrpc":"2.0","id":9,"method":"notifications/progress"}', '{"error":{"code":-32601,"message":"unknown method notifications/progress"},"id":9,"jsonrpc":"2.0"}'],
    ['{"id":10,"method":5}', '{"error":{"code":-32601,"message":"unknown method "},"id":10,"jsonrpc":"2.0"}'],
    ['{"id":{"z":[1,{"b":2,"a":1}]},"method":"ping"}', '{"id":{"z":[1,{"a":1,"b":2}]},"jsonrpc":"2.0","result":{}}'],
    ['{"id":null,"method":"ping"}', '{"id":null,"jsonrpc":"2.0","result":{}}'],
    ['{"id":-1.5,"method":"ping"}', '{"id":-1.5,"jsonrpc":"2.0","result":{}}'],
    // Ids come back exactly as written, also numbers that no double holds.
    ['{"id":123456789012345678901234567890,"method":"ping"}', pingLine('123456789012345678901234567890')],
    ['{"id":1e2,"method":"nope"}', '{"error":{"code":-32601,"message":"unknown method nope"},"id":1e2,"jsonrpc":"2.0"}'],
    ['  {"method":"ping","id":"sp ace"}  ', '{"id":"sp ace","jsonrpc":"2.0","result":{}}'],
    ['{"id":3,"method":"initialize","params":{"protocolVersion":"1999-01-01"}}',
      '{"id":3,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"tarn-mcp","version":"1.9.0"}}}'],
    ['{"id":4,"method":"tools/call"}', '{"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"unknown tool ","type":"text"}],"isError":true}}'],
    ['{"id":5,"method":"tools/call","params":{"name":"wallet_ping"}}',
      '{"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"{\\"name\\":\\"tarn-mcp\\",\\"ok\\":true}","type":"text"}],"isError":false}}'],
    ['{"id":6,"method":"tools/call","params":{"name":"wallet_encode_base58","arguments":{"hex":"00ff"}}}',
      '{"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"{\\"base58\\":\\"15Q\\"}","type":"text"}],"isError":false}}'],
    // Arguments that are not an object read as an object without keys.
    ['{"id":14,"method":"tools/call","params":{"name":"wallet_encode_base58","arguments":"00ff"}}',
      '{"id":14,"jsonrpc":"2.0","result":{"content":[{"text":"{\\"base58\\":\\"\\"}","type":"text"}],"isError":false}}'],
    ['{"id":15,"method":"tools/call","params":{"name":"wallet_decode_base58","arguments":[1,2]}}',
      '{"id":15,"jsonrpc":"2.0","result":{"content":[{"text":"{\\"hex\\":\\"\\",\\"len\\":0}","type":"text"}],"isError":false}}'],
    ['{"id":16,"method":"tools/call","params":[]}', '{"id":16,"jsonrpc":"2.0","result":{"content":[{"text":"unknown tool ","type":"text"}],"isError":true}}'],
    ['{"id":8,"method":"ping"}\r', pingLine(8)],
    ['{"id":11,"method":"ping"', PARSE_ERROR],
    [`{"id":12,"method":"ping","x":${'['.repeat(200)}${']'.repeat(200)}}`,
      '{"error":{"code":-32600,"message":"message nested too deeply"},"id":null,"jsonrpc":"2.0"}'],
    [`{"id":13,"method":"ping","x":${'['.repeat(100)}${']'.repeat(100)}}`, pingLine(13)],
  ];
  const input = exchanges.map(([line]) => `${line}\n`).join('');
  const want = exchanges.filter(([, reply]) => reply !== null).map(([, reply]) => `${reply}\n`).join('');
  const r = await transcript(home, input);
  assert.equal(r.status, 0);
  assert.equal(r.stdout, want);
  assert.equal(r.stderr, '');
});

test('tools/list is one line of 37 tools with sorted keys', async () => {
  const r = await transcript(freshHome(), '{"id":1,"method":"tools/list"}\n');
  assert.ok(r.stdout.endsWith('\n') && r.stdout.indexOf('\n') === r.stdout.length - 1);
  const reply = JSON.parse(r.stdout);
  assert.equal(reply.result.tools.length, 37);
  const sorted = (v) => (Array.isArray(v) ? v.map(sorted) : v && typeof v === 'object'
    ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v);
  assert.equal(r.stdout, `${JSON.stringify(sorted(reply))}\n`);
});

test('bytes that are not UTF-8, an over-long line and a missing final newline do not end the session', async () => {
  const home = freshHome();
  const input = Buffer.concat([
    Buffer.from([0xff, 0xfe, 0x7b, 0x0a]),
    Buffer.from('{"id":1,"method":"ping","s":"\xe9"}\n', 'latin1'),
    Buffer.from(`{"id":2,"method":"ping","pad":"${'x'.repeat(5 << 20)}"}\n`),
    Buffer.from(`${' '.repeat(4 << 20)}{"id":3,"method":"ping"}\n`),
    Buffer.from('{"id":4,"method":"ping"}'),
  ]);
  const r = await transcript(home, input);
  assert.equal(r.status, 0);
  const tooLong = '{"error":{"code":-32600,"message":"request line is over 4 MiB"},"id":null,"jsonrpc":"2.0"}';
  assert.equal(r.stdout, [PARSE_ERROR, PARSE_ERROR, tooLong, tooLong, pingLine(4)].map((l) => `${l}\n`).join(''));
});

test('a line of exactly 4 MiB is still read', async () => {
  const head = '{"id":1,"method":"ping","pad":"';
  const line = head + 'y'.repeat((4 << 20) - head.length - 2) + '"}';
  assert.equal(Buffer.byteLength(line), 4 << 20);
  const r = await transcript(freshHome(), `${line}\n`);
  assert.equal(r.stdout, `${pingLine(1)}\n`);
});

test('with "admin" first, no standard input is read', async () => {
  const r = await transcript(freshHome(), '{"id":1,"method":"ping"}\n', {}, ['admin', 'list']);
  assert.equal(r.stdout.includes('"result"'), false);
  assert.equal(r.stdout.split('\n').length, 2);
  assert.deepEqual(Object.keys(JSON.parse(r.stdout)), ['agents', 'tasks', 'tools', 'wallets']);
});

test('the protocol keeps its channels to itself: descriptor 0 reads nothing, descriptor 1 is standard error', async () => {
  // Node hands a child its standard streams as socket pairs.
  const child = spawn(binary, [], { env: serverEnv(freshHome()), stdio: ['pipe', 'pipe', 'pipe'] });
  const closed = new Promise((resolve) => child.on('close', resolve));
  const lines = readline.createInterface({ input: child.stdout });
  const next = () => new Promise((resolve) => lines.once('line', resolve));
  try {
    child.stdin.write('{"id":1,"method":"ping"}\n');
    assert.equal(await next(), pingLine(1));
    const link = (n) => fs.readlinkSync(`/proc/${child.pid}/fd/${n}`);
    assert.equal(link(0), '/dev/null');
    assert.equal(link(1), link(2));
    // The copies that carry the protocol are not inherited by programs it starts.
    const copies = fs.readdirSync(`/proc/${child.pid}/fd`).filter((n) => Number(n) > 2 && link(n).startsWith('socket:'));
    assert.equal(copies.length, 2);
    for (const n of copies) {
      const flags = parseInt(/flags:\s+(\d+)/.exec(fs.readFileSync(`/proc/${child.pid}/fdinfo/${n}`, 'utf8'))[1], 8);
      assert.ok(flags & 0o2000000, `descriptor ${n} is close-on-exec`);
    }
    child.stdin.write('{"id":2,"method":"ping"}\n');
    assert.equal(await next(), pingLine(2));
  } finally {
    child.stdin.end();
  }
  assert.equal(await closed, 0);
});

test('a host that stops reading loses the replies, not the server', async () => {
  const child = spawn(binary, [], { env: serverEnv(freshHome()), stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', (status, signal) => resolve({ status, signal })));
  child.stdout.destroy();
  child.stdin.on('error', () => {});
  child.stdin.end('{"id":1,"method":"ping"}\n'.repeat(50));
  assert.deepEqual(await exited, { status: 0, signal: null });
});
