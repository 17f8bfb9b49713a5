// The window program as a user starts it: one instance per session bus, the
// screenshot hook and the missing-theme notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { Keypair } from '@solana/web3.js';
import { freshHome, launch, startBus, startDisplay, stop, vault, waitForLine, windowEnv } from './desktop.mjs';

const firstFrame = /^tarn-vault: first frame$/;

function addWatchWallet(home) {
  const r = spawnSync(vault, ['--add-watch'], {
    input: JSON.stringify({ name: 'Watch', address: Keypair.generate().publicKey.toBase58() }),
    env: windowEnv(home, ''),
  });
  assert.equal(r.status, 0, r.stdout.toString() + r.stderr.toString());
}

test('a second launch hands over to the first; a create window opens beside it', async () => {
  const display = await startDisplay();
  const bus = await startBus();
  const home = freshHome();
  addWatchWallet(home);
  const env = windowEnv(home, display, { DBUS_SESSION_BUS_ADDRESS: bus });

  const first = launch(env);
  await waitForLine(first, firstFrame);

  const second = launch(env);
  const { code } = await second.exited;
  assert.equal(code, 0, second.stderrText);
  assert.doesNotMatch(second.stderrText, /first frame/);
  assert.equal(first.exitCode, null, 'the first window stays open');

  // Flags that are not exactly "1", "true", "TRUE" or "yes" leave the program single-instance.
  for (const value of ['True', 'on', ' 1']) {
    const again = launch({ ...env, TARN_SIGNER: value });
    assert.equal((await again.exited).code, 0, again.stderrText);
    assert.doesNotMatch(again.stderrText, /first frame/, value);
  }

  const create = launch({ ...env, TARN_CREATE: '1' });
  await waitForLine(create, firstFrame);
  assert.equal(create.exitCode, null);
  assert.equal(first.exitCode, null);
  await stop(create);
  await stop(first);
});

test('the screenshot hook reports a failed write and still closes the window', async () => {
  const display = await startDisplay();
  const home = freshHome();
  const shot = path.join(home, 'missing-folder', 'shot.png');
  const child = launch(windowEnv(home, display, { DBUS_SESSION_BUS_ADDRESS: 'disabled:', TARN_SCREENSHOT: shot }));
  const { code } = await child.exited;
  assert.equal(code, 0, child.stderrText);
  assert.match(child.stderrText, /^tarn-vault: screenshot failed: png write: Failed to save the texture as png$/m);
});

test('without its style sheet the window still opens and names the path it tried', async () => {
  const display = await startDisplay();
  const home = freshHome();
  const data = path.join(home, 'no-data');
  const child = launch(windowEnv(home, display, { DBUS_SESSION_BUS_ADDRESS: 'disabled:', TARN_DATA_DIR: data,
    TARN_SCREENSHOT: path.join(home, 'shot.png') }));
  const { code } = await child.exited;
  assert.equal(code, 0, child.stderrText);
  assert.match(child.stderrText, new RegExp(`^tarn-vault: theme CSS missing at ${data}/css/tarn\\.css \\(set TARN_DATA_DIR\\)$`, 'm'));
  assert.match(child.stderrText, /^tarn-vault: wrote screenshot /m);
});
