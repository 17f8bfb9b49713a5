// Independent check of revealed keys: the address a base58 secret key gives
// (tweetnacl) and the address a phrase gives at m/44'/501'/0'/0' (bip39 +
// ed25519-hd-key). Prints {"from_key", "from_phrase"}.
import nacl from 'tweetnacl';
import bs58 from 'bs58';
import bip39 from 'bip39';
import { derivePath } from 'ed25519-hd-key';

const [key, phrase] = process.argv.slice(2);
const fromKey = bs58.encode(nacl.sign.keyPair.fromSecretKey(bs58.decode(key)).publicKey);
let fromPhrase = '';
if (phrase) {
  const seed = bip39.mnemonicToSeedSync(phrase).toString('hex');
  const derived = derivePath("m/44'/501'/0'/0'", seed).key;
  fromPhrase = bs58.encode(nacl.sign.keyPair.fromSeed(derived).publicKey);
}
process.stdout.write(JSON.stringify({ from_key: fromKey, from_phrase: fromPhrase }));
