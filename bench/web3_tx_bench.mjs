// web3.js doing the two jobs of tx_bench on the same bytes (bench/data/tx_bench.json):
// compile + sign a 3-transfer legacy transaction, and parse + resolve a
// 64-account v0 transaction with two lookup tables.
//   node bench/web3_tx_bench.mjs                 time both jobs
//   node bench/web3_tx_bench.mjs --write-fixture write a fresh fixture
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';

const require = createRequire(new URL('../tests/package.json', import.meta.url));
const {
  AddressLookupTableAccount, Keypair, PublicKey, SystemProgram, TransactionMessage,
  VersionedTransaction,
} = require('@solana/web3.js');
const bs58 = require('bs58').default;
const fixturePath = new URL('./data/tx_bench.json', import.meta.url);

if (process.argv.includes('--write-fixture')) {
  const { buildV0, tableData } = await import('../tests/node/tx/v0tx.mjs');
  const payer = Keypair.generate();
  const blockhash = Keypair.generate().publicKey.toBase58();
  const v0 = buildV0({ payer, n: 31, blockhash });
  v0.tx.sign([payer]);
  const tables = {};
  for (const t of v0.tables) {
    tables[t.key.toBase58()] = { owner: v0.owner.toBase58(), data: tableData(t.state.addresses, payer.publicKey).toString('base64') };
  }
  const fixture = {
    transfer: {
      payer_secret: bs58.encode(payer.secretKey), blockhash, lamports: 1000,
      to: [0, 1, 2].map(() => Keypair.generate().publicKey.toBase58()),
    },
    v0: { wire: Buffer.from(v0.tx.serialize()).toString('base64'), tables },
  };
  writeFileSync(fixturePath, JSON.stringify(fixture, null, 2) + '\n');
  process.exit(0);
}

const fixture = JSON.parse(readFileSync(fixturePath, 'utf8'));

function time(name, fn) {
  for (let i = 0; i < 200; i++) fn();  // warm up the JIT
  let iterations = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < 2_000_000_000n) {
    for (let i = 0; i < 100; i++) fn();
    iterations += 100;
    elapsed = process.hrtime.bigint() - start;
  }
  const us = Number(elapsed) / iterations / 1000;
  console.log(`${name.padEnd(40)} ${us.toFixed(2)} µs/op  (${iterations} iterations)`);
}

const t = fixture.transfer;
const payer = Keypair.fromSecretKey(bs58.decode(t.payer_secret));
const recipients = t.to.map((a) => new PublicKey(a));
time('web3.js compile+sign 3 transfers', () => {
  const instructions = recipients.map((to) => SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: to, lamports: t.lamports }));
  const msg = new TransactionMessage({ payerKey: payer.publicKey, recentBlockhash: t.blockhash, instructions }).compileToLegacyMessage();
  const tx = new VersionedTransaction(msg);
  tx.sign([payer]);
  return tx.serialize();
});

const wire = Buffer.from(fixture.v0.wire, 'base64');
const tableEntries = Object.entries(fixture.v0.tables).map(([key, v]) => [new PublicKey(key), Buffer.from(v.data, 'base64')]);
time('web3.js parse+resolve v0, 64 accounts', () => {
  const tx = VersionedTransaction.deserialize(wire);
  const addressLookupTableAccounts = tableEntries.map(([key, data]) =>
    new AddressLookupTableAccount({ key, state: AddressLookupTableAccount.deserialize(data) }));
  return TransactionMessage.decompile(tx.message, { addressLookupTableAccounts });
});
