// The command line's hardware commands as a child process: scans of a fake
// sysfs tree whose device nodes lead to the device models of hw_device, the
// addresses they read against the bip39 + ed25519-hd-key oracle, and the
// hardware accounts the adds store.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import {
  freshHome, run, ok, fails, oracleAddress, readWallets, walletsPath,
} from './vault_cli.mjs';

const phrase = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const seedAddress = (p) => oracleAddress(phrase, '', p);
const addr = '9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin';

// A device model behind a pseudo-terminal; stop() answers how many commands
// or messages it received.
async function startDevice(kind, mode) {
  const child = spawn(path.join(process.env.TARN_TEST_TOOLS, 'hw_device'), mode ? [kind, mode] : [kind],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  while (!out.includes('\n')) {
    await Promise.race([once(child.stdout, 'data'), once(child, 'exit').then(() => { throw new Error('hw_device ended'); })]);
  }
  // A model left running by a failed test ends with this process's pipe.
  for (const handle of [child, child.stdin, child.stdout]) handle.unref();
  return {
    node: out.split('\n')[0],
    async stop() {
      for (const handle of [child, child.stdin, child.stdout]) handle.ref();
      child.stdin.end();
      if (child.exitCode === null) await once(child, 'exit');
      return JSON.parse(out.split('\n')[1]).requests;
    },
  };
}

// A fake sysfs tree and /dev inside a fresh home.
function rig() {
  const home = freshHome();
  const sys = path.join(home, 'sys');
  const dev = path.join(home, 'dev');
  fs.mkdirSync(path.join(sys, 'class', 'hidraw'), { recursive: true });
  fs.mkdirSync(path.join(sys, 'bus', 'usb', 'devices'), { recursive: true });
  fs.mkdirSync(dev, { recursive: true });
  const env = { TARN_TEST_SYSFS_ROOT: sys, TARN_TEST_DEV_ROOT: dev };
  return {
    home, dev, env,
    hidraw(name, uevent, target) {
      fs.mkdirSync(path.join(sys, 'class', 'hidraw', name, 'device'), { recursive: true });
      fs.writeFileSync(path.join(sys, 'class', 'hidraw', name, 'device', 'uevent'), uevent);
      if (target) fs.symlinkSync(target, path.join(dev, name));
      return path.join(dev, name);
    },
    usb(name, files) {
      const dir = path.join(sys, 'bus', 'usb', 'devices', name);
      fs.mkdirSync(dir, { recursive: true });
      for (const [k, v] of Object.entries(files)) fs.writeFileSync(path.join(dir, k), v);
    },
  };
}

const byPath = (a, b) => (a.path < b.path ? -1 : 1);

test('Ledger scan: devices, the address of the one asked for, and no device chosen in place of a missing one', async () => {
  const r = rig();
  const one = await startDevice('ledger');
  const two = await startDevice('ledger');
  const devs = { 'L-ONE': one, 'L-TWO': two };
  try {
    const n1 = r.hidraw('hidraw1', 'HID_ID=0003:00002C97:00005011\nHID_NAME=Ledger Nano S Plus\nHID_UNIQ=L-ONE\n', one.node);
    const n4 = r.hidraw('hidraw4', 'HID_ID=0003:00002C97:00000004\nHID_NAME=\nHID_UNIQ=L-TWO\n', two.node);
    r.hidraw('hidraw2', 'HID_ID=0003:0000046D:0000C52B\nHID_NAME=Logitech USB Receiver\n');
    const listed = [
      { hidraw: n1, model: 'Nano S Plus', path: n1, serial: 'L-ONE' },
      { hidraw: n4, model: 'Nano X', path: n4, serial: 'L-TWO' },
    ];

    const asked = { 'L-ONE': 0, 'L-TWO': 0 };
    // Neither request asks a device; a malformed or non-boolean one is an empty one.
    for (const input of ['', '{"display": tr', { display: 'true', path: " m/44'/501'/1' " }]) {
      const reply = ok(r.home, ['--scan-ledger'], input, r.env);
      assert.deepEqual({ ...reply, devices: [...reply.devices].sort(byPath) }, {
        address: '', devices: listed, ok: true, path: typeof input === 'object' ? " m/44'/501'/1' " : "m/44'/501'/0'",
      });
    }
    const first = ok(r.home, ['--scan-ledger'], '', r.env).devices[0].serial;

    const cases = [
      [{ confirm: true, device_id: 'L-TWO' }, 'L-TWO', "m/44'/501'/0'"],
      [{ display: true, device_id: n1, path: "m/44'/501'/3'" }, 'L-ONE', "m/44'/501'/3'"],
      [{ display: true, path: "m/44'/501'/0'/0'" }, first, "m/44'/501'/0'/0'"],
    ];
    for (const [input, serial, p] of cases) {
      const reply = ok(r.home, ['--scan-ledger'], input, r.env);
      assert.equal(reply.address, seedAddress(p), JSON.stringify(input));
      assert.equal(reply.path, p);
      assert.equal(reply.devices.length, 2);
      asked[serial] += 1;
    }
    fails(r.home, ['--scan-ledger'], { confirm: true, device_id: 'L-GONE' }, 'No connected Ledger matches L-GONE', r.env);
    fails(r.home, ['--scan-ledger'], { display: true, device_id: ' L-ONE' }, 'No connected Ledger matches  L-ONE', r.env);
    fails(r.home, ['--scan-ledger'], { display: true, path: 'm/' }, 'Ledger derivation path must have 1–10 segments', r.env);
    // Scans never write the wallets file.
    assert.equal(fs.existsSync(walletsPath(r.home)), false);
    for (const [serial, dev] of Object.entries(devs)) {
      assert.equal(await dev.stop(), asked[serial], serial);
    }
  } finally {
    await Promise.allSettled([one.stop(), two.stop()]);
  }
});

test('device refusals come back as the failure reply', async () => {
  const cases = [
    ['ledger', 'reject', '--scan-ledger', 'HID_ID=0003:00002C97:00005011\n', 'Rejected on the Ledger'],
    ['ledger', 'locked', '--scan-ledger', 'HID_ID=0003:00002C97:00005011\n', 'Ledger is locked'],
    ['trezor', 'pin', '--scan-trezor', 'HID_ID=0003:0000534C:00000001\n',
      'Enter PIN on the Trezor. Trezor One PIN matrix is not in this build — use a Safe 3 / T, or unlock in Trezor Suite first.'],
    ['trezor', 'reject', '--scan-trezor', 'HID_ID=0003:0000534C:00000001\n', 'Rejected on the Trezor'],
  ];
  for (const [kind, mode, flag, uevent, message] of cases) {
    const r = rig();
    const device = await startDevice(kind, mode);
    try {
      r.hidraw('hidraw0', uevent, device.node);
      fails(r.home, [flag], { display: true }, message, r.env);
    } finally {
      await device.stop();
    }
  }
});

test('Trezor scan: hidraw and usbfs devices, the address of the one asked for', async () => {
  const r = rig();
  const one = await startDevice('trezor');
  try {
    const hid = r.hidraw('hidraw3', 'HID_ID=0003:0000534C:00000001\nHID_NAME=SatoshiLabs TREZOR\nHID_UNIQ=T-ONE\n', one.node);
    r.usb('1-2', { idVendor: '1209\n', idProduct: '53c1\n', busnum: '1\n', devnum: '7\n', product: 'TREZOR Safe 3\n', serial: 'SAFE\n' });
    // The usbfs node is a plain file here: claiming its interface fails as on a device another program holds.
    const usbNode = path.join(r.dev, 'bus', 'usb', '001', '007');
    fs.mkdirSync(path.dirname(usbNode), { recursive: true });
    fs.writeFileSync(usbNode, '');
    const listed = [
      { hidraw: usbNode, model: 'Trezor Safe 3', path: usbNode, plugin: 'trezor', serial: 'SAFE', transport: 'webusb' },
      { hidraw: hid, model: 'Trezor One', path: hid, plugin: 'trezor', serial: 'T-ONE', transport: 'hid' },
    ];

    const quiet = ok(r.home, ['--scan-trezor'], '', r.env);
    assert.deepEqual(quiet, { address: '', devices: listed.slice().reverse(), ok: true, path: "m/44'/501'/0'/0'" });

    const shown = ok(r.home, ['--scan-trezor'], { confirm: true, device_id: 'T-ONE', path: "m/44'/501'/5'/0'" }, r.env);
    assert.equal(shown.address, seedAddress("m/44'/501'/5'/0'"));
    assert.deepEqual([...shown.devices].sort(byPath), listed);

    fails(r.home, ['--scan-trezor'], { display: true, device_id: 'SAFE' },
      'Trezor is in use — quit Trezor Suite / Bridge and try again', r.env);
    fails(r.home, ['--scan-trezor'], { display: true, device_id: 'T-TWO' }, 'No connected Trezor matches T-TWO', r.env);
    // Initialize, then the address request and its button.
    assert.equal(await one.stop(), 3);
  } finally {
    await one.stop();
  }

  // Nothing connected: an empty list, even when an address is asked for.
  const empty = rig();
  for (const flag of ['--scan-trezor', '--scan-ledger']) {
    const reply = ok(empty.home, [flag], { display: true }, empty.env);
    assert.deepEqual(reply.devices, []);
    assert.equal(reply.address, '');
  }
  fails(empty.home, ['--scan-trezor'], { display: true, device_id: 'T-ONE' }, 'No connected Trezor matches T-ONE', empty.env);
});

test('adds store hardware accounts with the family default path; bad requests leave the file as it was', () => {
  const home = freshHome();
  const ledger = ok(home, ['--add-ledger'], { name: ' Cold ', address: ` ${addr} `, device_id: ' /dev/hidraw2 ', path: '' });
  assert.deepEqual({ ...ledger, id: undefined }, {
    address: addr, hw_device_id: '/dev/hidraw2', id: undefined, key_type: 'ledger', name: 'Cold', ok: true, path: "m/44'/501'/0'",
  });
  const trezor = ok(home, ['--add-trezor'], { name: 'T', address: addr });
  assert.equal(trezor.path, "m/44'/501'/0'/0'");
  assert.equal(trezor.key_type, 'trezor');
  const custom = ok(home, ['--add-trezor'], { name: 'T2', address: addr, device_id: 'SAFE', path: " m/44'/501'/2'/0' " });
  assert.equal(custom.path, "m/44'/501'/2'/0'");

  const stored = readWallets(home);
  assert.equal(stored.active_id, custom.id);
  assert.deepEqual(stored.wallets.map((w) => [w.key_type, w.hw_plugin, w.hw_device_id, w.derivation_path]), [
    ['ledger', 'ledger', '/dev/hidraw2', "m/44'/501'/0'"],
    ['trezor', 'trezor', undefined, "m/44'/501'/0'/0'"],
    ['trezor', 'trezor', 'SAFE', "m/44'/501'/2'/0'"],
  ]);

  const before = fs.readFileSync(walletsPath(home));
  const cases = [
    ['--add-ledger', '', 'Invalid payload'],
    ['--add-trezor', '{"name": "x", ', 'Invalid payload'],
    ['--add-ledger', { address: addr }, 'Name this wallet'],
    ['--add-trezor', { name: '  ', address: addr }, 'Name this wallet'],
    ['--add-ledger', { name: 'x', address: addr.slice(0, 31) }, 'invalid address'],
    ['--add-trezor', { name: 'x', address: '' }, 'invalid address'],
  ];
  for (const [flag, input, message] of cases) {
    fails(home, [flag], input, message);
    assert.deepEqual(fs.readFileSync(walletsPath(home)), before, `${flag} ${JSON.stringify(input)}`);
  }
  const r = run(home, ['--add-ledger'], Buffer.from([0x7b, 0xff, 0x7d]));
  assert.deepEqual(r.reply, { error: 'stream did not contain valid UTF-8', ok: false });
});
