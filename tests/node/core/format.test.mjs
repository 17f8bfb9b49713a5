// The display forms of SOL and USD against JavaScript's own decimal rendering
// of the same doubles (Number.prototype.toFixed rounds the exact binary value).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const probe = path.join(process.env.TARN_TEST_TOOLS, 'format_probe');

function run(lines) {
  const out = execFileSync(probe, { input: lines.join('\n') + '\n' }).toString();
  return out.split('\n').slice(0, lines.length);
}

// A small deterministic generator, so a failure can be replayed.
function* lcg(seed) {
  let x = BigInt(seed);
  for (;;) {
    x = (x * 6364136223846793005n + 1442695040888963407n) & ((1n << 64n) - 1n);
    yield x;
  }
}

function trimSol(s) {
  return s.replace(/0+$/, '').replace(/\.+$/, '') || '0';
}

test('format_sol matches toFixed(9) of lamports / 1e9, above 2^53 too', () => {
  const values = [0n, 1n, 10n, 999999999n, 1000000000n, 1500000000n, (1n << 53n) - 1n,
    (1n << 53n) + 1n, (1n << 64n) - 1n];
  const gen = lcg(7);
  for (let i = 0; i < 300; i++) {
    const r = gen.next().value;
    values.push(r >> BigInt(i % 64));
  }
  const got = run(values.map((v) => `sol ${v}`));
  values.forEach((v, i) => {
    const want = trimSol((Number(v) / 1e9).toFixed(9));
    assert.equal(got[i], want, `lamports ${v}`);
  });
});

test('format_usd matches toFixed with its two cut-offs', () => {
  const values = [0, -3, 0.01, 0.0099, 0.005, 0.0049999, 1234.5, 2.675, 1e-7, 99999.995,
    1.005, 0.015, 123456789.126];
  const gen = lcg(11);
  for (let i = 0; i < 200; i++) {
    const r = Number(gen.next().value >> 11n) / 2 ** 53;
    values.push(r * 10 ** ((i % 12) - 4));
  }
  const got = run(values.map((v) => `usd ${v.toPrecision(17)}`));
  values.forEach((v, i) => {
    let want;
    if (v <= 0) want = '$0.00';
    else if (v < 0.01) want = '$' + v.toFixed(6);
    else want = '$' + v.toFixed(2);
    assert.equal(got[i], want, `usd ${v}`);
  });
});
