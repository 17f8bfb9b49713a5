// What the Anchor IDL tests share: the anchor_idl_tool runner, the demo IDL
// with every argument type and its Borsh coder, and IDL accounts packed as
// Anchor packs them.
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const anchor = require('@coral-xyz/anchor');
const pako = require('pako');

const tool = join(process.env.TARN_TEST_TOOLS, 'anchor_idl_tool');
export const allTypes = JSON.parse(readFileSync(new URL('../fixtures/anchor_idl/all_types.json', import.meta.url)));
export const coder = new anchor.BorshCoder(allTypes);

export function run(cmd, input, args = []) {
  return execFileSync(tool, [cmd, ...args], { input, encoding: 'utf8' });
}
export const runJson = (cmd, input) => JSON.parse(run(cmd, typeof input === 'string' ? input : JSON.stringify(input)));

// The Anchor IDL account: discriminator, authority, u32 length, zlib stream,
// then `pad` spare bytes.
export function idlAccount(idlJson, { length, disc, pad = 16 } = {}) {
  const packed = Buffer.from(pako.deflate(Buffer.from(typeof idlJson === 'string' ? idlJson : JSON.stringify(idlJson))));
  const head = Buffer.alloc(44);
  (disc ?? createHash('sha256').update('internal:IdlAccount').digest().subarray(0, 8)).copy(head, 0);
  randomBytes(32).copy(head, 8);
  head.writeUInt32LE(length ?? packed.length, 40);
  return Buffer.concat([head, packed, Buffer.alloc(pad)]);
}
