// Reduces a published Anchor IDL to what the wallet compiles in: "address",
// "metadata" (name, version, spec) and "instructions" with only "name",
// "discriminator" and "accounts" (name, writable, signer; groups keep their
// nesting). An IDL in the older format is converted on the way: names become
// snake case and each discriminator is sha256("global:" + name)[0..8].
//   node idl/reduce.mjs <program id> <published idl.json> <out.json>
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [programId, input, output] = process.argv.slice(2);
const src = JSON.parse(readFileSync(input, 'utf8'));
const current = Array.isArray(src.instructions) && src.instructions.some((i) => Array.isArray(i.discriminator));

function snakeCase(name) {
  const chars = [...name];
  const isUpper = (c) => c !== undefined && c !== c.toLowerCase() && c === c.toUpperCase();
  const isLower = (c) => c !== undefined && c !== c.toUpperCase() && c === c.toLowerCase();
  const isDigit = (c) => c !== undefined && c >= '0' && c <= '9';
  let out = '';
  chars.forEach((c, i) => {
    if (isUpper(c)) {
      const prev = chars[i - 1];
      if (i > 0 && (isLower(prev) || isDigit(prev) || (isUpper(prev) && isLower(chars[i + 1])))) out += '_';
      out += c.toLowerCase();
    } else {
      out += c;
    }
  });
  return out;
}

const sighash = (name) => [...createHash('sha256').update(`global:${name}`).digest().subarray(0, 8)];

function account(a) {
  if (Array.isArray(a.accounts)) {
    return { name: current ? a.name : snakeCase(a.name), accounts: a.accounts.map(account) };
  }
  if (current) return { name: a.name, writable: a.writable === true, signer: a.signer === true };
  return { name: snakeCase(a.name), writable: a.isMut === true, signer: a.isSigner === true };
}

function instruction(ix) {
  const name = current ? ix.name : snakeCase(ix.name);
  return {
    name,
    discriminator: current ? ix.discriminator : sighash(name),
    accounts: (ix.accounts ?? []).map(account),
  };
}

const metadata = current
  ? { name: src.metadata.name, version: src.metadata.version, spec: src.metadata.spec }
  : { name: src.name, version: src.version, spec: '0.1.0' };
if (current && src.address !== programId) throw new Error(`address ${src.address} is not ${programId}`);
const reduced = { address: programId, metadata, instructions: src.instructions.map(instruction) };
// One instruction per line keeps the files small and their diffs readable.
const lines = reduced.instructions.map((ix) => '  ' + JSON.stringify(ix));
const text = `{"address":${JSON.stringify(programId)},"metadata":${JSON.stringify(metadata)},"instructions":[\n${lines.join(',\n')}\n]}\n`;
writeFileSync(output, text);
