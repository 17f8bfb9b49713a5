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

test('a signer window writes its screenshot and closes', async () => {
  const display = await startDisplay();
  const home = freshHome();
  const shot = path.join(home, 'signer.png');
  const child = launch(windowEnv(home, display, {
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    TARN_SIGNER: '1',
    TARN_SEND_AMOUNT: '0.25',
    TARN_SEND_DEST: '9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM',
    TARN_SCREENSHOT: shot,
  }));
  const { code } = await child.exited;
  assert.equal(code, 0, child.stderrText);
  assert.match(child.stderrText, new RegExp(`^tarn-vault: wrote screenshot ${shot}$`, 'm'));
  // The confirm window at its default size, not grown by its sheet.
  const { width, height } = pngSize(shot);
  assert.ok(width >= 320 && width <= 340, `width ${width}`);
  assert.ok(height >= 420 && height <= 440, `height ${height}`);
});
