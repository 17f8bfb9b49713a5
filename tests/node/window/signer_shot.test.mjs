// The screenshot hook in a signer window: it sees the first frame, writes the
// sheet at the window's default size and closes the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freshHome, launch, startDisplay, windowEnv } from './desktop.mjs';

// A PNG's size from its header chunk.
function pngSize(file) {
  const bytes = fs.readFileSync(file);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

// A signer window with a SOL send whose screenshot goes to `shot`.
function launchSendSheet(home, display, shot) {
  return launch(windowEnv(home, display, {
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    TARN_SIGNER: '1',
    TARN_SEND_AMOUNT: '0.25',
    TARN_SEND_DEST: '9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM',
    TARN_SCREENSHOT: shot,
  }));
}

test('a signer window writes its screenshot and closes', async () => {
  const display = await startDisplay();
  const home = freshHome();
  const shot = path.join(home, 'signer.png');
  const child = launchSendSheet(home, display, shot);
  const { code } = await child.exited;
  assert.equal(code, 0, child.stderrText);
  assert.match(child.stderrText, new RegExp(`^tarn-vault: wrote screenshot ${shot}$`, 'm'));
  // The confirm window at its default size, not grown by its sheet.
  const { width, height } = pngSize(shot);
  assert.ok(width >= 320 && width <= 340, `width ${width}`);
  assert.ok(height >= 420 && height <= 440, `height ${height}`);
});

// The hook's path may name any file: the wallet's own, directly or through a
// link, is refused, keeps its bytes, and the window still closes.
test('a screenshot aimed at the vault is refused and the vault keeps its bytes', async () => {
  const display = await startDisplay();
  const home = freshHome();
  const data = path.join(home, '.local', 'share', 'tarn-wallet');
  fs.mkdirSync(data, { recursive: true });
  const vaultFile = path.join(data, 'wallets.json');
  const vaultText = '{"active_id":"","version":1,"wallets":[]}';
  fs.writeFileSync(vaultFile, vaultText);
  fs.symlinkSync(data, path.join(home, 'pictures'));
  fs.symlinkSync(vaultFile, path.join(home, 'shot.png'));
  const cases = [
    [vaultFile, "it is inside the wallet's own folders"],
    [path.join(home, 'pictures', 'wallets.json'), "it is inside the wallet's own folders"],
    [path.join(home, 'shot.png'), 'it is a symbolic link'],
  ];
  for (const [shot, why] of cases) {
    const child = launchSendSheet(home, display, shot);
    const { code } = await child.exited;
    assert.equal(code, 0, child.stderrText);
    assert.ok(child.stderrText.includes(`tarn-vault: screenshot failed: The screenshot cannot go to ${shot}: ${why}\n`),
      child.stderrText);
    assert.equal(fs.readFileSync(vaultFile, 'utf8'), vaultText, shot);
    assert.deepEqual(fs.readdirSync(data), ['wallets.json'], shot);
  }
});
