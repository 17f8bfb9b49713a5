// Independent side of the create and import sheet tests.
//   derive <phrase>  -> the address of m/44'/501'/0'/0' (bip39 + ed25519-hd-key)
//   fresh            -> {"phrase24", "phrase24_address", "secret_b58", "secret_json", "secret_address"}
//   seed <phrase or base58 key> -> {"seed_hex", "address"}: the 32-byte seed of the key it imports as
import nacl from 'tweetnacl';
import bs58 from 'bs58';
import bip39 from 'bip39';
import { derivePath } from 'ed25519-hd-key';

function derivedSeed(phrase) {
  return derivePath("m/44'/501'/0'/0'", bip39.mnemonicToSeedSync(phrase).toString('hex')).key;
}

function derive(phrase) {
  return bs58.encode(nacl.sign.keyPair.fromSeed(derivedSeed(phrase)).publicKey);
}

const [cmd, ...args] = process.argv.slice(2);
if (cmd === 'derive') {
  process.stdout.write(derive(args.join(' ')));
} else if (cmd === 'fresh') {
  const phrase24 = bip39.generateMnemonic(256);
  const pair = nacl.sign.keyPair();
  process.stdout.write(JSON.stringify({
    phrase24,
    phrase24_address: derive(phrase24),
    secret_b58: bs58.encode(pair.secretKey),
    secret_json: JSON.stringify(Array.from(pair.secretKey)),
    secret_address: bs58.encode(pair.publicKey),
  }));
} else if (cmd === 'seed') {
  const input = args.join(' ');
  const seed = input.includes(' ') ? derivedSeed(input) : bs58.decode(input).slice(0, 32);
  process.stdout.write(JSON.stringify({
    seed_hex: Buffer.from(seed).toString('hex'),
    address: bs58.encode(nacl.sign.keyPair.fromSeed(seed).publicKey),
  }));
} else {
  process.stderr.write(`unknown command ${cmd}\n`);
  process.exit(2);
}
