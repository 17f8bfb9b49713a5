// The Ledger and Trezor drivers against independent implementations:
// @ledgerhq/hw-app-solana replayed through @ledgerhq/hw-transport-mocker (our
// APDUs must be the ones it sends), the HID framing of @ledgerhq/devices,
// @trezor/protobuf's message encoding, and tweetnacl for the signatures the
// device models return, checked against the address the driver read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { randomBytes } from 'node:crypto';
import nacl from 'tweetnacl';
import bs58 from 'bs58';
import bip39 from 'bip39';
import { derivePath } from 'ed25519-hd-key';
import { Keypair } from '@solana/web3.js';
import { encodeMessage, decodeMessage, parseConfigure } from '@trezor/protobuf';
import { hex, probeRunner } from './probe.mjs';

const require = createRequire(import.meta.url);
const Solana = require('@ledgerhq/hw-app-solana').default;
const { openTransportReplayer, RecordStore } = require('@ledgerhq/hw-transport-mocker');
const createHIDframing = require('ledger-hid-framing/lib/hid-framing').default;
const trezorMessages = parseConfigure(require('@trezor/protobuf/messages.json'));

const run = probeRunner('hw_probe');

// The device models hold the seed of this phrase.
const seed = bip39.mnemonicToSeedSync('abandon '.repeat(11) + 'about').toString('hex');
const oracleAddress = (p) => Keypair.fromSeed(derivePath(p, seed).key).publicKey.toBase58();

const messages = [0, 1, 241, 242, 600, 1232].map((n) => randomBytes(n));

test('Ledger commands equal hw-app-solana byte for byte, replayed', async () => {
  for (const [ourPath, appPath] of [["m/44'/501'/0'", "44'/501'/0'"], ["m/44'/501'/7'/0'", "44'/501'/7'/0'"]]) {
    for (const display of [false, true]) {
      const requests = messages.map((m) => ({ op: 'ledger', path: ourPath, message: hex(m), display }));
      const answers = run(requests);
      for (const [i, got] of answers.entries()) {
        assert.equal(got.error, undefined, got.error);
        // Our exchanges become the record; the library must send exactly them.
        const store = RecordStore.fromString(got.exchanges.map((e) => `=> ${e.apdu}\n<= ${e.reply}`).join('\n'));
        const transport = await openTransportReplayer(store);
        const app = new Solana(transport);
        const { address } = await app.getAddress(appPath, display);
        assert.equal(bs58.encode(address), got.address);
        const { signature } = await app.signTransaction(appPath, messages[i]);
        assert.equal(hex(signature), got.signature);
        store.ensureQueueEmpty();

        assert.equal(got.address, oracleAddress(ourPath));
        assert.ok(nacl.sign.detached.verify(messages[i], Buffer.from(got.signature, 'hex'), bs58.decode(got.address)),
          `signature of a ${messages[i].length}-byte message`);
      }
      // 0 and 241 bytes fit one command; 242 needs two, 600 three.
      assert.deepEqual(answers.slice(0, 5).map((a) => a.exchanges.length - 1), [1, 1, ourPath.split('/').length === 4 ? 1 : 2, 2, 3]);
    }
  }
});

test('Ledger HID reports equal the @ledgerhq/devices framing', () => {
  const framing = createHIDframing(0x0101, 64);
  const [got] = run([{ op: 'ledger', path: "m/44'/501'/0'", message: hex(messages[4]) }]);
  // Every command we wrote, as the library frames it.
  const expected = got.exchanges.flatMap((e) => framing.makeBlocks(Buffer.from(e.apdu, 'hex')).map(hex));
  assert.deepEqual(got.framesIn, expected);
  // The model's replies, joined by the library, are the replies we read.
  let at = 0;
  for (const e of got.exchanges) {
    let acc = null;
    let reply;
    while (!reply) {
      acc = framing.reduceResponse(acc, Buffer.from(got.framesOut[at++], 'hex'));
      reply = framing.getReducedResult(acc);
    }
    assert.equal(hex(reply), e.reply);
  }

  const lengths = [2, 5, 56, 57, 58, 59, 116, 117, 118, 255, 260, 1000];
  const blobs = lengths.map((n) => randomBytes(n));
  const packed = run(blobs.map((b) => ({ op: 'ledger-pack', apdu: hex(b) })));
  const unpacked = run(blobs.map((b) => ({ op: 'ledger-unpack', frames: framing.makeBlocks(b).map(hex) })));
  for (const [i, b] of blobs.entries()) {
    assert.deepEqual(packed[i].frames, framing.makeBlocks(b).map(hex), `${b.length} bytes`);
    assert.equal(unpacked[i].reply, hex(b));
  }
});

const addressN = (p) => p.replace(/^m\//, '').split('/').map((s) => (parseInt(s, 10) | 0x80000000) >>> 0);

test('Trezor payloads equal @trezor/protobuf encoding', () => {
  const paths = ["m/44'/501'/0'/0'", "m/44'/501'/0'", "m/44'/501'/2147483647'/1'", 'm/1/2/3/4/5/6/7/8/9/10'];
  const requests = [];
  for (const p of paths) for (const m of messages) requests.push({ op: 'trezor-encode', path: p, message: hex(m) });
  const answers = run(requests);
  let k = 0;
  for (const p of paths) {
    for (const m of messages) {
      const got = answers[k++];
      const n = addressN(p);
      assert.equal(got.getAddress, hex(encodeMessage(trezorMessages, 'SolanaGetAddress', { address_n: n }).message));
      assert.equal(got.getAddressShown,
        hex(encodeMessage(trezorMessages, 'SolanaGetAddress', { address_n: n, show_display: true }).message));
      assert.equal(got.signTx,
        hex(encodeMessage(trezorMessages, 'SolanaSignTx', { address_n: n, serialized_tx: hex(m) }).message));
      assert.equal(got.ackOnDevice, hex(encodeMessage(trezorMessages, 'PassphraseAck', { on_device: true }).message));
      assert.equal(got.ackEmpty, hex(encodeMessage(trezorMessages, 'PassphraseAck', { passphrase: '' }).message));
    }
  }
});

test('Trezor replies encoded by @trezor/protobuf parse as the device meant them', () => {
  const enc = (name, fields) => hex(encodeMessage(trezorMessages, name, fields).message);
  const sig = randomBytes(64);
  const address = oracleAddress("m/44'/501'/0'/0'");
  const cases = [
    [{ kind: 'address', payload: enc('SolanaAddress', { address }) }, address],
    [{ kind: 'address', payload: enc('SolanaAddress', { address, mac: 'aabb' }) }, address],
    [{ kind: 'signature', payload: enc('SolanaTxSignature', { signature: hex(sig) }) }, hex(sig)],
    [{ kind: 'failure', payload: enc('Failure', { code: 'Failure_ActionCancelled' }) }, 'Rejected on the Trezor'],
    [{ kind: 'failure', payload: enc('Failure', { code: 'Failure_PinExpected' }) }, 'Unlock the Trezor — enter PIN on the device'],
    [{ kind: 'failure', payload: enc('Failure', { code: 'Failure_NotInitialized' }) }, 'Trezor has no seed — set it up in Trezor Suite first'],
    [{ kind: 'failure', payload: enc('Failure', { code: 'Failure_Busy' }) }, 'Trezor is busy — quit Trezor Suite and try again'],
    [{ kind: 'failure', payload: enc('Failure', { code: 'Failure_DataError', message: 'Invalid path' }) }, 'Trezor: Invalid path'],
    [{ kind: 'failure', payload: enc('Failure', { code: 'Failure_FirmwareError' }) }, 'Trezor error 99'],
  ];
  const answers = run(cases.map(([r]) => ({ op: 'trezor-parse', ...r })));
  for (const [i, [, want]] of cases.entries()) assert.equal(answers[i].value, want, JSON.stringify(cases[i][0]));
});

test('Trezor model over hidraw and usbfs: addresses from the seed, signatures tweetnacl accepts', () => {
  const requests = [];
  for (const usb of [false, true]) {
    for (const m of [messages[0], messages[4], messages[5]]) {
      requests.push({ op: 'trezor', path: "m/44'/501'/0'/0'", message: hex(m), usb });
    }
  }
  const answers = run(requests);
  for (const [i, got] of answers.entries()) {
    assert.equal(got.error, undefined, got.error);
    const m = Buffer.from(requests[i].message, 'hex');
    assert.equal(got.address, oracleAddress("m/44'/501'/0'/0'"));
    assert.ok(nacl.sign.detached.verify(m, Buffer.from(got.signature, 'hex'), bs58.decode(got.address)));
    // What the device received decodes, with the library, to the request we meant.
    const sent = got.received.find((r) => r.type === 904);
    const decoded = decodeMessage(trezorMessages, 'SolanaSignTx', Buffer.from(sent.payload, 'hex'));
    assert.deepEqual(decoded.message.address_n, addressN("m/44'/501'/0'/0'"));
    assert.equal(decoded.message.serialized_tx, requests[i].message);
    const shown = got.received.find((r) => r.type === 902);
    const ask = decodeMessage(trezorMessages, 'SolanaGetAddress', Buffer.from(shown.payload, 'hex'));
    assert.equal(ask.message.show_display, true);
  }
});
