// Drives a line-by-line test program: one JSON request a line in, one JSON
// answer a line out.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

export const hex = (b) => Buffer.from(b).toString('hex');

// The runner of the named program in the test tools folder.
export function probeRunner(name) {
  const probe = path.join(process.env.TARN_TEST_TOOLS, name);
  return (requests) => {
    const input = requests.map((r) => JSON.stringify(r)).join('\n') + '\n';
    const out = execFileSync(probe, { input, maxBuffer: 64 << 20 }).toString();
    const lines = out.split('\n').filter((l) => l.length > 0).map((l) => JSON.parse(l));
    assert.equal(lines.length, requests.length);
    return lines;
  };
}
