// Independent side of the dApp request tests.
//   tx <payer> <recipient>  -> {"message_b64", "wire_b64", "wire_b58"} of a web3.js transfer
//   verify <message_b64> <signature_b64> <pubkey_b58> -> "ok" or "bad"
import web3 from '@solana/web3.js';
import nacl from 'tweetnacl';
import bs58 from 'bs58';

const [cmd, ...args] = process.argv.slice(2);
if (cmd === 'tx') {
  const payer = new web3.PublicKey(args[0]);
  const tx = new web3.Transaction({
    feePayer: payer,
    recentBlockhash: '11111111111111111111111111111111',
  }).add(web3.SystemProgram.transfer({ fromPubkey: payer, toPubkey: new web3.PublicKey(args[1]), lamports: 5000 }));
  const message = tx.serializeMessage();
  const wire = tx.serialize({ requireAllSignatures: false, verifySignatures: false });
  process.stdout.write(JSON.stringify({
    message_b64: message.toString('base64'),
    wire_b64: wire.toString('base64'),
    wire_b58: bs58.encode(wire),
  }));
} else if (cmd === 'verify') {
  const ok = nacl.sign.detached.verify(
    Buffer.from(args[0], 'base64'), Buffer.from(args[1], 'base64'), bs58.decode(args[2]));
  process.stdout.write(ok ? 'ok' : 'bad');
} else {
  process.stderr.write(`unknown command ${cmd}\n`);
  process.exit(2);
}
